// Reading only regular files; writing as a whole, through a temporary file renamed over the name.
#include "core/text_file.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/errors.hpp"
#include "support/work_dir.hpp"
#include "support/write_faults.hpp"

namespace kesmor {
namespace {

namespace fs = std::filesystem;
using testing_support::WorkDir;

// Gives the message of the RunError, or "no error" when readTextFile returns, be it with text or
// with nullopt. Another type of exception passes through and fails the calling test.
std::string readError(const std::string& name) {
    try {
        readTextFile(name);
    } catch (const RunError& e) {
        return e.what();
    }
    return "no error";
}

// The names in the working directory: a writer must leave no temporary file behind.
std::vector<std::string> names(const WorkDir& dir) {
    std::vector<std::string> all;
    // The iterator lists hidden names too, so a temporary file would show up here. Its order is
    // unspecified, hence the sort before a comparison with a fixed list.
    for (const auto& e : fs::directory_iterator(dir.path())) all.push_back(e.path().filename());
    std::sort(all.begin(), all.end());
    return all;
}

// The name gets its new content at close(), not at write(). When either throws, the error goes on
// to the caller and unwinding destroys the writer, which must then clean up after itself.
void writeWhole(const std::string& name, const std::string& text) {
    TextFileWriter out(name);
    out.write(text);
    out.close();
}

TEST(ReadTextFile, ReadsRegularFilesAlsoThroughALinkAndRefusesEverythingElse) {
    WorkDir dir;
    dir.write("real.txt", "1 2\n");
    fs::create_symlink(dir.path() / "real.txt", "link.txt");
    EXPECT_EQ(readTextFile("link.txt"), "1 2\n");
    EXPECT_EQ(readTextFile("missing.txt"), std::nullopt);
    // A link that points nowhere counts as a missing file, which is nullopt and not an error.
    fs::create_symlink(dir.path() / "nowhere", "dangling.txt");
    EXPECT_EQ(readTextFile("dangling.txt"), std::nullopt);

    // No process writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    // /dev/zero has no end: the kind of file must be found out before reading. Going through a
    // link also shows that the target's kind is what counts.
    fs::create_symlink("/dev/zero", "device.txt");
    fs::create_directory("dir.txt");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The relative name keeps the address short; sun_path is a small fixed array that the full
    // path of the working directory might not fit. bind() creates the socket's entry in the
    // directory.
    std::strcpy(address.sun_path, "socket.txt");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::pair<const char*, const char*> refused[] = {{"fifo.txt", "a FIFO"},
                                                           {"device.txt", "a device"},
                                                           {"dir.txt", "a directory"},
                                                           {"socket.txt", "a socket"}};
    for (const auto& [name, kind] : refused)
        EXPECT_EQ(readError(name), std::string(name) + " is " + kind +
                                       ", not a regular file: the run reads its inputs from "
                                       "regular files only.");
    close(sock);
}

// Whole at every size around the reading's blocks, and also where the size the file claims is
// short of what it holds (a file of /proc says 0, as one that grows after its size was taken).
TEST(ReadTextFile, ReadsTheWholeFileWhateverItsSizeSays) {
    WorkDir dir;
    // 65536 is tried with one byte less and one more, and 300001 is four times 65536 plus 37857,
    // so the last piece is a partial one. Size 0 must give an empty string, not nullopt.
    for (const std::size_t size : {0, 1, 4095, 65535, 65536, 65537, 300001}) {
        std::string text(size, 'x');
        // The digits repeat every 10 bytes, which does not divide 4096 or 65536, so neighbouring
        // blocks of such a size begin with different digits and a swap or a repeat shows.
        for (std::size_t k = 0; k < size; ++k) text[k] = static_cast<char>('0' + k % 10);
        dir.write("sized.txt", text);
        EXPECT_EQ(readTextFile("sized.txt"), text) << size;
    }
    fs::create_symlink("/proc/self/status", "proc.txt");
    const std::optional<std::string> status = readTextFile("proc.txt");
    ASSERT_TRUE(status);
    // rfind from position 0 can match at the very start only. "Pid:" stands on a later line, so
    // finding both shows that reading went past the claimed size of 0.
    EXPECT_EQ(status->rfind("Name:", 0), 0u) << *status;
    EXPECT_NE(status->find("\nPid:"), std::string::npos) << *status;
}

TEST(TextFileWriter, ReplacesALinkInsteadOfWritingWhereItPoints) {
    WorkDir dir;
    WorkDir outside;  // made current last; go back into the first one
    fs::current_path(dir.path());
    outside.write("target.txt", "keep me");
    // One link has an existing target and the other has none: writing through them would change
    // the first file or create the second.
    fs::create_symlink(outside.path() / "target.txt", "Time.txt");
    fs::create_symlink(outside.path() / "not-there.txt", "Data.txt");
    writeWhole("Time.txt", "0.000000\n");
    writeWhole("Data.txt", "1.000000\t\n");
    EXPECT_EQ(outside.read("target.txt"), "keep me");
    EXPECT_FALSE(outside.exists("not-there.txt"));
    // symlink_status looks at the name itself. Plain status would follow a link that was left in
    // place and call it a regular file.
    for (const char* name : {"Time.txt", "Data.txt"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    EXPECT_EQ(dir.read("Time.txt"), "0.000000\n");
    EXPECT_EQ(names(dir), (std::vector<std::string>{"Data.txt", "Time.txt"}));
}

TEST(TextFileWriter, NewFilesGetTheUsualPermissions) {
    WorkDir dir;
    // The mask belongs to the whole process, so it is fixed for this one write and put back before
    // the check. 0666 without 022 is 0644, wider than the 0600 that mkstemp gives a file.
    const mode_t previous = umask(022);
    writeWhole("Time.txt", "x");
    umask(previous);
    EXPECT_EQ(fs::status("Time.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read);
}

TEST(TextFileWriter, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryOne) {
    // Short texts fail in close(), long ones (over the 1 MiB buffer) in write().
    const std::string shortText(100, 'x'), longText((3 << 20) + 5, 'y');
    // The text is held by reference, so both strings must outlive the cases. failAfter is the file
    // size limit in bytes.
    struct Case {
        const char* name;
        const std::string& text;
        rlim_t failAfter;
    };
    // The short text has 100 bytes, so a limit of 99 loses just the last one. The long one has 3
    // MiB and 5 bytes against a limit of 2 MiB, so much of it is written before the error.
    const Case cases[] = {{"nothing fits", shortText, 0},
                          {"cut in the middle", shortText, 50},
                          {"one byte short", shortText, 99},
                          {"in a later block", longText, 2 << 20}};
    for (const Case& c : cases) {
        WorkDir dir;
        dir.write("Data.txt", "old");
        std::string message = "no error";
        {
            // The guard's life ends with the inner block, ahead of the checks below; message is
            // declared outside so that it outlasts the block.
            testing_support::FileSizeLimit limit(c.failAfter);
            try {
                writeWhole("Data.txt", c.text);
            } catch (const RunError& e) {
                message = e.what();
            }
        }
        EXPECT_EQ(message, "Data.txt cannot be written: File too large.") << c.name;
        EXPECT_EQ(dir.read("Data.txt"), "old") << c.name;
        EXPECT_EQ(names(dir), std::vector<std::string>{"Data.txt"}) << c.name;
    }
    WorkDir dir;  // the limit exactly met is no failure
    {
        testing_support::FileSizeLimit limit(shortText.size());
        writeWhole("Data.txt", shortText);
    }
    EXPECT_EQ(dir.read("Data.txt"), shortText);
}

TEST(TextFileWriter, AFullFileSystemIsAWriteErrorNamingTheFile) {
    WorkDir dir;
    testing_support::SmallTmpfs tmpfs(dir.path() / "small", 64);
    // Mounting usually needs privileges, so a refusal skips the test and gives the reason.
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why;
    // The writer is given a relative name, so the small file system must be the current directory
    // for the write to land on it.
    fs::current_path(dir.path() / "small");
    std::string message = "no error";
    try {
        writeWhole("Data.txt", std::string(1 << 20, 'z'));
    } catch (const RunError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Data.txt cannot be written: No space left on device.");
    // Empty means that neither a partial Data.txt nor a temporary file was left.
    EXPECT_TRUE(fs::is_empty(dir.path() / "small"));
    // Step out before tmpfs is destroyed: a file system that holds the current directory is busy
    // and cannot be unmounted normally.
    fs::current_path(dir.path());
}

TEST(TextFileWriter, AWriterLeftUnclosedLeavesTheNameAsItWas) {
    WorkDir dir;
    dir.write("Time.txt", "old");
    {
        // Without close() the end of the block drops the new text together with its temporary
        // file.
        TextFileWriter out("Time.txt");
        out.write("new");
    }
    EXPECT_EQ(dir.read("Time.txt"), "old");
    EXPECT_EQ(names(dir), std::vector<std::string>{"Time.txt"});
}

TEST(TextFileSet, PutsNoFileInPlaceBeforeEveryFileIsWritten) {
    WorkDir dir;
    dir.write("Time.txt", "old time");
    dir.write("Data.txt", "old data");
    TextFileSet files;
    files.write("Time.txt", [](TextFileWriter& out) { out.write("new time"); });
    // This callback runs when the first file is fully written, and still finds the old text under
    // its name.
    files.write("Data.txt", [&](TextFileWriter& out) {
        EXPECT_EQ(dir.read("Time.txt"), "old time");
        out.write("new data");
    });
    EXPECT_EQ(dir.read("Time.txt"), "old time");
    EXPECT_EQ(dir.read("Data.txt"), "old data");
    // Both names change here, not in write(), so a failure while writing a later file would leave
    // the earlier names as they were.
    files.close();
    EXPECT_EQ(dir.read("Time.txt"), "new time");
    EXPECT_EQ(dir.read("Data.txt"), "new data");
    EXPECT_EQ(names(dir), (std::vector<std::string>{"Data.txt", "Time.txt"}));
}

TEST(RemoveStaleTemporaryFiles, RemovesOnlyTheMkstempNamesOfTheNamesGiven) {
    WorkDir dir;
    // The pattern is a point, a given name, a point and six letters or digits, with both cases and
    // digits at the ends of their ranges among the samples.
    const std::vector<std::string> stale = {".Data.txt.AbC123", ".Time.txt.zzzzzz",
                                            ".ReturnMsg.txt.09AZaz"};
    const std::vector<std::string> kept = {".Data.txt.AbC12",       // five characters
                                           ".Data.txt.AbC1234",     // seven
                                           ".Data.txt.Ab-123",      // not a letter or digit
                                           "Data.txt.AbC123",       // not hidden
                                           ".Data.txtxAbC123",      // no point before the six
                                           ".Settings.txt.AbC123",  // not a name given
                                           ".Data.txt",             // no six at all
                                           "Data.txt"};
    for (const auto& name : stale) dir.write(name, "cut");
    for (const auto& name : kept) dir.write(name, "keep");
    // The name fits the pattern and LD.txt is among the names given, so its being a directory is
    // all that spares it.
    fs::create_directory(".LD.txt.AbC123");              // not a file the writer makes
    fs::create_symlink("Data.txt", ".Temp.txt.AbC123");  // nor a link
    removeStaleTemporaryFiles({"Data.txt", "Time.txt", "LD.txt", "Temp.txt", "ReturnMsg.txt"});
    std::vector<std::string> left = kept;
    left.push_back(".LD.txt.AbC123");
    left.push_back(".Temp.txt.AbC123");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(dir), left);
}

}  // namespace
}  // namespace kesmor
