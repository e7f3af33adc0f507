// The program against every class of bad input or environment: the message and where it
// appears, the exit status, and the files the run leaves behind.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_binary.hpp"
#include "support/work_dir.hpp"
#include "support/write_faults.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::WorkDir;

const fs::path kExample = fs::path(KESMOR_SOURCE_DIR) / "examples" / "entrained";

// Name -> what it is: the content of a regular file, else its kind (a link as its target), so
// that a FIFO or device is never opened.
std::map<std::string, std::string> entries(const fs::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) {
        const fs::file_status s = fs::symlink_status(e.path());
        std::string& what = all[e.path().filename()];
        if (fs::is_symlink(s))
            what = "<link to " + fs::read_symlink(e.path()).string() + ">";
        else if (fs::is_fifo(s))
            what = "<fifo>";
        else if (fs::is_directory(s))
            what = "<directory>";
        else if (fs::is_regular_file(s))
            what = WorkDir::readFile(e.path());
        else
            what = "<other>";
    }
    return all;
}

std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

void fileSizeLimit(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A real run of the program that holds the directory's lock: started on a long span, and
// stopped once Settings.txt is gone (a run locks before it touches any file), so that it holds
// the lock, and changes nothing, until it is killed.
class LockingRun {
public:
    LockingRun() : pid_(fork()) {
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(KESMOR_BINARY, KESMOR_BINARY, "model", "1e7", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int wait = 0; wait < 20000 && fs::exists("Settings.txt"); ++wait) usleep(500);
        kill(pid_, SIGSTOP);
    }
    ~LockingRun() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    LockingRun(const LockingRun&) = delete;
    LockingRun& operator=(const LockingRun&) = delete;

private:
    pid_t pid_;
};

// Every name the run left that was not there before is one of `results`, or hidden.
void newNamesHiddenBut(const WorkDir& dir, const std::map<std::string, std::string>& before,
                       const std::vector<std::string>& results) {
    for (const auto& [name, what] : entries(dir.path())) {
        if (before.count(name) || name[0] == '.') continue;
        EXPECT_TRUE(std::find(results.begin(), results.end(), name) != results.end())
            << "a new visible file " << name;
    }
}

constexpr const char* kInProgress =
    "kesmor: Another kesmor run is in progress in this working directory; this run stopped "
    "before touching any file.\n";

struct Case {
    const char* name;
    std::function<void(WorkDir&)> setup;  ///< after the example's files are copied in
    std::function<void()> inChild;        ///< limits of the program's process
    int status;                           ///< exit status; -1: ended by `signal`
    int signal;
    std::string returnMsg;  ///< ReturnMsg.txt afterwards; "-" for none
    std::string stderrText;
    std::function<void(const WorkDir&, const std::map<std::string, std::string>& before)> leaves;
};

// The run's six input files are deleted once read; the model files stay.
void readAndDeleted(const WorkDir& dir, std::vector<std::string> gone) {
    for (const std::string& f : gone) EXPECT_FALSE(dir.exists(f)) << f << " is still there";
    EXPECT_TRUE(dir.exists("model.ops"));
}

void noResults(const WorkDir& dir) {
    for (const char* f : {"Time.txt", "Data.txt"}) EXPECT_FALSE(dir.exists(f)) << f;
}

void unchanged(const WorkDir& dir, const std::map<std::string, std::string>& before) {
    EXPECT_EQ(entries(dir.path()), before);
}

// Time.txt as a complete file: at least the 51 planned rows of 24 h, the last line ended.
std::size_t completeTime(const WorkDir& dir) {
    const std::string text = dir.read("Time.txt");
    EXPECT_GE(lines(text), 51u);
    EXPECT_EQ(text.back(), '\n');
    return lines(text);
}

// Every result file a regular one, all with the same number of complete lines.
void completeResults(const WorkDir& dir) {
    const std::size_t rows = completeTime(dir);
    for (const char* f : {"Time.txt", "Data.txt", "LD.txt", "Temp.txt"}) {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / f))) << f;
        const std::string text = dir.read(f);
        EXPECT_EQ(lines(text), rows) << f;
        EXPECT_EQ(text.back(), '\n') << f;
    }
}

TEST(BadInputs, EachClassEndsWithItsMessageStatusAndFiles) {
    WorkDir outside;  // the far side of links out of the working directory
    std::unique_ptr<LockingRun> holder;
    outside.write("target.txt", "not to be touched\n");
    const std::vector<Case> cases = {
        {"missing Settings.txt",
         [](WorkDir&) { fs::remove("Settings.txt"); },
         {},
         1,
         0,
         "File not found.",
         "",
         [](const WorkDir& dir, auto&) {
             EXPECT_TRUE(dir.exists("Params.txt"));
             noResults(dir);
         }},
        {"empty Params.txt",
         [](WorkDir& dir) { dir.write("Params.txt", ""); },
         {},
         1,
         0,
         "The parameter vector has 0 entries; the model reads 86 (Params.txt).",
         "",
         [](const WorkDir& dir, auto&) {
             readAndDeleted(dir,
                            {"Settings.txt", "Params.txt", "States.txt", "LD.txt", "Temp.txt"});
             noResults(dir);
         }},
        {"malformed .pmpt",
         [](WorkDir& dir) { dir.write("model.pmpt", "5 1 x 0.5 a\n"); },
         {},
         1,
         0,
         "model.pmpt line 1, field 3 (%f): \"x\" is not a number.",
         "",
         [](const WorkDir& dir, auto&) {
             EXPECT_TRUE(dir.exists("model.pmpt"));
             noResults(dir);
         }},
        {"huge refine",
         [](WorkDir& dir) {
             dir.write("Settings.txt", dir.read("Settings.txt") + "refine=1e19\n");
         },
         {},
         1,
         0,
         "refine=1e+19 asks for more output points per step than the sample tables can hold: "
         "refine is at most 1000000.",
         "",
         [](const WorkDir& dir, auto&) { noResults(dir); }},
        {"huge NMax",
         [](WorkDir& dir) {
             dir.write("Settings.txt", dir.read("Settings.txt") + "solver=bvp4c\nNMax=1e20\n");
         },
         {},
         1,
         0,
         "NMax \"1e20\" does not fit the mesh-point count, a whole number below 2^64 (about "
         "1.8e19).",
         "",
         [](const WorkDir& dir, auto&) { noResults(dir); }},
        {"non-finite number",
         [](WorkDir& dir) { dir.write("model.stpt", "2 1e999 0.5 a\n"); },
         {},
         1,
         0,
         "model.stpt line 1, field 2 (%f): \"1e999\" is beyond the range of numbers (about "
         "1.8e308 in magnitude).",
         "",
         [](const WorkDir& dir, auto&) { noResults(dir); }},
        {"FIFO as Settings.txt",
         [](WorkDir&) {
             fs::remove("Settings.txt");
             mkfifo("Settings.txt", 0600);
         },
         {},
         1,
         0,
         "Settings.txt is a FIFO, not a regular file: the run reads its inputs from regular files "
         "only.",
         "",
         [](const WorkDir& dir, auto&) {
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.path() / "Settings.txt")));
             EXPECT_TRUE(dir.exists("Params.txt"));
         }},
        {"device as Params.txt",
         [](WorkDir&) {
             fs::remove("Params.txt");
             fs::create_symlink("/dev/zero", "Params.txt");
         },
         {},
         1,
         0,
         "Params.txt is a device, not a regular file: the run reads its inputs from regular "
         "files only.",
         "",
         [](const WorkDir& dir, auto&) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "Params.txt")));
             EXPECT_TRUE(dir.exists("States.txt"));
         }},
        {"directory as States.txt",
         [](WorkDir&) {
             fs::remove("States.txt");
             fs::create_directory("States.txt");
         },
         {},
         1,
         0,
         "States.txt is a directory, not a regular file: the run reads its inputs from regular "
         "files only.",
         "",
         [](const WorkDir& dir, auto&) {
             readAndDeleted(dir, {"Settings.txt", "Params.txt"});
         }},
        {"result files linked out of the directory",
         [&](WorkDir&) {
             fs::create_symlink(outside.path() / "target.txt", "Time.txt");
             fs::create_symlink(outside.path() / "nowhere.txt", "Data.txt");
         },
         {},
         0,
         0,
         "-",
         "",
         [&](const WorkDir& dir, auto&) {
             EXPECT_EQ(outside.read("target.txt"), "not to be touched\n");
             EXPECT_FALSE(outside.exists("nowhere.txt"));
             completeResults(dir);
         }},
        {"failing write (file-size limit)",
         {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             fileSizeLimit(20000);
         },
         1,
         0,
         "Data.txt cannot be written: File too large.",
         "",
         [](const WorkDir& dir, auto&) {
             completeTime(dir);
             EXPECT_FALSE(dir.exists("Data.txt"));
             for (const auto& [name, what] : entries(dir.path())) EXPECT_NE(name[0], '.') << name;
         }},
        {"failing write with stats=1",
         [](WorkDir& dir) { dir.write("Settings.txt", dir.read("Settings.txt") + "stats=1\n"); },
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             fileSizeLimit(20000);
         },
         1, 0, "Data.txt cannot be written: File too large.", "",
         [](const WorkDir& dir, auto&) { EXPECT_FALSE(dir.exists("Stats.txt")); }},
        {"killed while writing (SIGXFSZ)",
         {},
         [] {
             std::signal(SIGXFSZ, SIG_DFL);
             fileSizeLimit(20000);
         },
         -1,
         SIGXFSZ,
         "-",
         "",
         [](const WorkDir& dir, const auto& before) {
             // Time.txt is complete; Data.txt never appeared; the cut temporary file is hidden.
             completeTime(dir);
             EXPECT_FALSE(dir.exists("Data.txt"));
             newNamesHiddenBut(dir, before, {"Time.txt"});
         }},
        {"concurrent run (another run holds the directory)",
         [&](WorkDir&) { holder = std::make_unique<LockingRun>(); },
         {},
         1,
         0,
         "-",
         kInProgress,
         [&](const WorkDir& dir, const auto& before) {
             unchanged(dir, before);
             holder.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.copyFrom(kExample);
        if (c.setup) c.setup(dir);
        const auto before = entries(dir.path());
        const auto result =
            testing_support::runProgram(KESMOR_BINARY, {"model", "24"}, c.inChild, 10);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.stderrText, c.stderrText);
        if (c.returnMsg == "-")
            EXPECT_FALSE(dir.exists("ReturnMsg.txt"));
        else
            EXPECT_EQ(dir.read("ReturnMsg.txt"), c.returnMsg);
        c.leaves(dir, before);
    }
}

// Each whole-number setting one past its limit: refine above 1000000, NMax at 2^64.
TEST(BadInputs, SettingsJustPastTheirLimitsAreRefused) {
    const struct {
        const char* lines;
        const char* message;
    } cases[] = {
        {"refine=1000001\n",
         "refine=1000001 asks for more output points per step than the sample tables can hold: "
         "refine is at most 1000000."},
        {"solver=bvp4c\nNMax=18446744073709551616\n",
         "NMax \"18446744073709551616\" does not fit the mesh-point count, a whole number below "
         "2^64 (about 1.8e19)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        WorkDir dir;
        dir.copyFrom(kExample);
        dir.write("Settings.txt", dir.read("Settings.txt") + c.lines);
        EXPECT_EQ(testing_support::runProgram(KESMOR_BINARY, {"model", "24"}, {}, 10).status, 1);
        EXPECT_EQ(dir.read("ReturnMsg.txt"), c.message);
        noResults(dir);
    }
}

// A directory the program cannot write to: as root, only a read-only file system refuses.
TEST(BadInputs, UnwritableDirectoryReportsOnStderrAndChangesNothing) {
    WorkDir dir;
    testing_support::SmallTmpfs tmpfs(dir.path() / "ro", 1024);
    const fs::path work = tmpfs.mounted() ? dir.path() / "ro" : dir.path();
    fs::current_path(work);
    for (const auto& e : fs::directory_iterator(kExample))
        fs::copy_file(e.path(), work / e.path().filename());
    bool readOnly = false;
    if (tmpfs.mounted())
        readOnly = mount("tmpfs", work.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    else if (geteuid() != 0)
        readOnly = chmod(work.c_str(), 0555) == 0;
    if (!readOnly) GTEST_SKIP() << "no directory can be made unwritable here: " << tmpfs.why;
    const auto before = entries(work);
    const auto result = testing_support::runProgram(KESMOR_BINARY, {"model", "24"}, {}, 10);
    EXPECT_EQ(result.status, 1);
    const std::string reason = tmpfs.mounted() ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(result.stderrText, "kesmor: ReturnMsg.txt cannot be written: " + reason +
                                     ". The message was:\n"
                                     "Settings.txt was read but cannot be deleted: " +
                                     reason + ".\n");
    EXPECT_EQ(entries(work), before);
    fs::current_path(dir.path());
    if (!tmpfs.mounted()) chmod(work.c_str(), 0755);
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory needs all the address space
TEST(BadInputs, OutOfMemoryWritesTheRowsSoFarAndSaysSo) {
    // Parameter 44 made negative: the orbit blows up and the steps become tiny, row after row.
    const std::string tinySteps = "44 1 50 -5 x\n";
    struct Case {
        const char* name;
        std::string pmpt, stpt;
        std::string span;        ///< the span in which memory ran out
        std::string beforeThat;  ///< the start of the earlier span's message; empty: none
    };
    // The earlier span's method gives up (parameter 25 negative until t = 1); the state is laid
    // anew at t = 1, every variable from States.txt, so that the next span starts sound.
    std::string relaid;
    {
        WorkDir example;
        example.copyFrom(kExample);
        std::istringstream states(example.read("States.txt"));
        double value = 0;
        for (int k = 1; states >> value; ++k)
            relaid += std::to_string(k) + " 1 " + std::to_string(value) + " a\n";
    }
    const Case cases[] = {
        {"one span", tinySteps, "", "(0, 48)", ""},
        {"after a method gave up", "25 0 1 -1000 a\n" + tinySteps, relaid, "(1, 48)",
         "\nBefore that: ode45 did not reach the end of the span (0, 1): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.copyFrom(kExample);
        dir.write("model.pmpt", c.pmpt);
        if (!c.stpt.empty()) dir.write("model.stpt", c.stpt);
        const auto result = testing_support::runProgram(
            KESMOR_BINARY, {"model", "48"},
            [] {
                const rlimit limit{300u << 20, 300u << 20};
                setrlimit(RLIMIT_AS, &limit);
            },
            60);
        EXPECT_EQ(result.status, 2);
        const std::string message = dir.read("ReturnMsg.txt");
        EXPECT_EQ(message.rfind(
                      "Memory ran out while ode45 integrated the span " + c.span + " after ", 0),
                  0u)
            << message;
        EXPECT_NE(message.find(" rows, at t = "), std::string::npos) << message;
        const std::string written = ": the rows so far are written.";
        const std::size_t end = message.find(written);
        ASSERT_NE(end, std::string::npos) << message;
        EXPECT_EQ(message.substr(end + written.size(), c.beforeThat.size()), c.beforeThat);
        if (c.beforeThat.empty()) {
            EXPECT_EQ(message.size(), end + written.size());
        }
        const std::size_t rows = std::stoul(message.substr(message.find(") after ") + 8));
        EXPECT_GT(rows, 51u);
        for (const char* f : {"Time.txt", "Data.txt", "LD.txt", "Temp.txt"})
            EXPECT_EQ(lines(dir.read(f)), rows) << f;
        EXPECT_EQ(lines(dir.read("ParamVals.txt")), rows + 1);
    }
}
#endif

}  // namespace
