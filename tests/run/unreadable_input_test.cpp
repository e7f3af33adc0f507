// Input files that exist but cannot be read: each is an error that names the file, never taken
// for a missing file, and the files after it in the reading order stay untouched.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/example_dir.hpp"
#include "support/run_binary.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ExampleDir;

// Every input file in the order the run reads them.
const std::vector<std::string> kReadingOrder = {"Settings.txt", "model.ops",  "Params.txt",
                                                "States.txt",   "LD.txt",     "Temp.txt",
                                                "Vern.txt",     "model.pmpt", "model.stpt"};

// The example's inputs with a Vern.txt and both perturbation files, so that every file is read.
void layAll(const ExampleDir& run) {
    run.settings();
    run.dir.write("Vern.txt", "v1\n");
    run.dir.write("model.pmpt", "1 5 7 2 f\n");
    run.dir.write("model.stpt", "4 10 2 f\n");
}

enum class Spoil { Directory, LinkLoop, NoReadPermission };

void spoil(const ExampleDir& run, const std::string& name, Spoil how) {
    const fs::path path = run.dir.path() / name;
    switch (how) {
        case Spoil::Directory:
            fs::remove(path);
            fs::create_directory(path);
            break;
        case Spoil::LinkLoop:
            fs::remove(path);
            fs::create_symlink(name, path);
            break;
        case Spoil::NoReadPermission: fs::permissions(path, fs::perms::none); break;
    }
}

// `asUser` runs the program as another user (in the child, before it starts); none: as this one.
void expectErrorNaming(const ExampleDir& run, std::size_t bad, const std::string& what,
                       const std::function<void()>& asUser = {},
                       const std::string& program = KESMOR_BINARY) {
    const std::string& name = kReadingOrder[bad];
    EXPECT_EQ(testing_support::runProgram(program, {"model", "24"}, asUser).status, 1) << what;
    const std::string msg = run.returnMsg();
    EXPECT_NE(msg.find(name), std::string::npos) << what << ": " << msg;
    EXPECT_NE(msg, "File not found.") << what;
    EXPECT_FALSE(run.dir.exists("Time.txt")) << what;
    for (std::size_t later = bad + 1; later < kReadingOrder.size(); ++later)
        EXPECT_TRUE(run.dir.exists(kReadingOrder[later])) << what << ": " << kReadingOrder[later];
}

TEST(UnreadableInput, EachFileIsAnErrorThatNamesIt) {
    for (std::size_t bad = 0; bad < kReadingOrder.size(); ++bad)
        for (const auto& [how, kind] : {std::pair{Spoil::Directory, "a directory"},
                                        std::pair{Spoil::LinkLoop, "a link loop"}}) {
            ExampleDir run;
            layAll(run);
            spoil(run, kReadingOrder[bad], how);
            expectErrorNaming(run, bad, kReadingOrder[bad] + " as " + kind);
        }
}

// Root reads files whatever their permission bits say, so as root (as CI runs) the program runs
// as the unprivileged user "nobody", in a directory that user owns.
constexpr uid_t kNobody = 65534;

void becomeNobody() {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
}

// A copy of the program in a fresh folder open to every user: the build tree may lie below a
// folder closed to other users (a home directory, a clone made by root).
class ProgramCopy {
public:
    ProgramCopy() {
        std::string pattern = (fs::temp_directory_path() / "kesmor-program-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(KESMOR_BINARY, path());
        fs::permissions(path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }
    ~ProgramCopy() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    fs::path path() const { return dir_ / "kesmor"; }

private:
    fs::path dir_;
};

TEST(UnreadableInput, FileWithoutReadPermissionIsAnErrorThatNamesIt) {
    const bool root = geteuid() == 0;
    std::function<void()> asUser;
    const ProgramCopy program;
    if (root) {
        asUser = becomeNobody;
        const auto probe = testing_support::runProgram(program.path(), {"--version"}, asUser);
        if (probe.status != 0)
            GTEST_SKIP() << "the program cannot run as nobody here (status " << probe.status
                         << "): the temporary folder is closed to other users";
    }
    for (std::size_t bad = 0; bad < kReadingOrder.size(); ++bad) {
        ExampleDir run;
        layAll(run);
        spoil(run, kReadingOrder[bad], Spoil::NoReadPermission);
        if (root) {
            ASSERT_EQ(chown(run.dir.path().c_str(), kNobody, kNobody), 0);
        }
        expectErrorNaming(run, bad, kReadingOrder[bad] + " without read permission", asUser,
                          program.path());
    }
}

// Two bad files: the run stops at the one it reads first.
TEST(UnreadableInput, FirstBadFileInReadingOrderIsNamed) {
    for (std::size_t first = 0; first + 1 < kReadingOrder.size(); ++first) {
        ExampleDir run;
        layAll(run);
        spoil(run, kReadingOrder[first], Spoil::Directory);
        spoil(run, kReadingOrder[first + 1], Spoil::LinkLoop);
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 1);
        const std::string msg = run.returnMsg();
        EXPECT_EQ(msg.rfind(kReadingOrder[first], 0), 0u) << msg;
        EXPECT_EQ(msg.find(kReadingOrder[first + 1]), std::string::npos) << msg;
    }
}

}  // namespace
