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

#include "run/result_files.hpp"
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
    // The map orders names, so two snapshots compare equal whatever order the directory is listed
    // in.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) {
        // symlink_status looks at the link itself; status would follow it and report the kind of
        // its target.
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
    // Soft and hard limit are both lowered. The cases pass this on to run in the program's
    // process, so that the test's own files stay unlimited.
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A real run of the program that holds the directory's lock: started on a long span, and
// stopped once Settings.txt is gone (a run locks before it touches any file), so that it holds
// the lock, and changes nothing, until it is killed.
class LockingRun {
public:
    // The child inherits the current directory, which must already be the case's working
    // directory: the wait below looks for Settings.txt by a relative name.
    LockingRun() : pid_(fork()) {
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(KESMOR_BINARY, KESMOR_BINARY, "model", "1e7", static_cast<char*>(nullptr));
            // _exit leaves the child without running the exit handlers or flushing the stream
            // buffers it inherited from the test process.
            _exit(127);
        }
        // The wait polls every half millisecond, 20000 times at most, so about 10 s.
        for (int wait = 0; wait < 20000 && fs::exists("Settings.txt"); ++wait) usleep(500);
        // A stopped process stays alive and keeps its lock but writes nothing, so a snapshot taken
        // afterwards changes only if the second run touches the directory.
        kill(pid_, SIGSTOP);
    }
    // SIGKILL also ends a stopped process; waitpid then collects it, so no zombie remains.
    ~LockingRun() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and wait for the same process a second time.
    LockingRun(const LockingRun&) = delete;
    LockingRun& operator=(const LockingRun&) = delete;

private:
    pid_t pid_;
};

// This text is expected on stderr with no ReturnMsg.txt, because writing that file would already
// change the directory of the run in progress.
constexpr const char* kInProgress =
    "kesmor: Another kesmor run is in progress in this working directory; this run stopped "
    "before touching any file.\n";

// Time.txt and Data.txt of 24 h of the example with the 19 state variables as outputs, and the
// example's inputs again, as a limit-cycle search starts from them.
void seedSearch(WorkDir& dir) {
    // These are the outputs that equal the state vector, in its order, so each row of Data.txt is
    // a complete state the search can start from.
    dir.write("model.ops", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 43 47 51\n");
    // The run consumes its inputs, which is why they are copied again below. LD.txt and Temp.txt
    // exist again as results by then, hence the overwriting.
    testing_support::runProgram(KESMOR_BINARY, {"model", "24"});
    for (const char* f : {"Settings.txt", "Params.txt", "States.txt", "LD.txt", "Temp.txt"})
        fs::copy_file(kExample / f, dir.path() / f, fs::copy_options::overwrite_existing);
}

const std::string kBom = "\xEF\xBB\xBF";
// The text starts with a space because the file's name is put in front of it.
const std::string kBomRefused =
    " starts with a UTF-8 byte-order mark: the run reads plain text, so the file must be saved "
    "without one.";

struct Case {
    std::string name;
    // Both setup and inChild may be left empty, for a case that needs the example unchanged or no
    // limits.
    std::function<void(WorkDir&)> setup;  ///< after the example's files are copied in
    std::function<void()> inChild;        ///< limits of the program's process
    int status;                           ///< exit status; -1: ended by `signal`
    int signal;
    // The mark "-" demands that the file is absent, which is different from an empty message.
    std::string returnMsg;  ///< ReturnMsg.txt afterwards; "-" for none
    std::string stderrText;
    // The snapshot it receives is taken after setup and before the run, so it includes whatever
    // the case itself prepared.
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
    // The row count is returned so that callers can hold the other result files against it.
    const std::string text = dir.read("Time.txt");
    EXPECT_GE(lines(text), 51u);
    EXPECT_EQ(text.back(), '\n');
    return lines(text);
}

// The file that failed is not there, the one before it is whole, and no temporary file is left.
void failedAtData(const WorkDir& dir) {
    // Time.txt is written before Data.txt, so a failure at Data.txt must leave the first complete.
    // Temporary files have names that start with a dot, such as .Data.txt.Xy12Z9, and none may
    // remain.
    completeTime(dir);
    EXPECT_FALSE(dir.exists("Data.txt"));
    for (const auto& [name, what] : entries(dir.path())) EXPECT_NE(name[0], '.') << name;
}

// Every result file a regular one, all with the same number of complete lines.
void completeResults(const WorkDir& dir) {
    // LD.txt and Temp.txt are inputs that the run replaces with results, one line per row of
    // Time.txt. Checking the kind without following links shows that a link was replaced and not
    // written through.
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
    // The setup of the concurrent case fills this and its check empties it, so the lock is held
    // while the program runs. The lambdas capture it and the outside directory by reference, so
    // both are declared before the table.
    std::unique_ptr<LockingRun> holder;
    outside.write("target.txt", "not to be touched\n");
    std::vector<Case> cases = {
        {"missing Settings.txt",
         [](WorkDir&) { fs::remove("Settings.txt"); },
         {},
         1,
         0,
         "File not found.",
         "",
         [](const WorkDir& dir, auto&) {
             // Settings.txt is read first, so the run stops before it consumes Params.txt.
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
             // The length of the vector is checked only after all inputs were read, so they are
             // gone although the run failed.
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
         "refine=1e19 asks for more output points per step than the sample tables can hold: "
         "refine is at most 1000000.",
         "",
         [](const WorkDir& dir, auto&) { noResults(dir); }},
        {"huge NMax",
         [](WorkDir& dir) {
             // 1e20 exceeds 2^64, about 1.8e19, so it cannot be held in a 64-bit count.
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
             // Opening a FIFO for reading blocks until a writer appears, and there is none here:
             // the run has to find out the file's kind before it opens it.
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
             // /dev/zero never reaches an end, so reading it would not finish. The message names
             // the kind of the link's target, while the check below expects the link itself to be
             // still there.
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
             // Inputs are deleted one by one as they are read: Settings.txt and Params.txt precede
             // States.txt, so they are gone when the directory is refused.
             readAndDeleted(dir, {"Settings.txt", "Params.txt"});
         }},
        {"result files linked out of the directory",
         [&](WorkDir&) {
             // One link has an existing target and the other dangles. Writing through them would
             // alter target.txt or create nowhere.txt, and the check rules out both.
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
             // With the signal ignored, a write beyond the limit fails with EFBIG, the "File too
             // large" of the message. An ignored signal stays ignored across exec.
             std::signal(SIGXFSZ, SIG_IGN);
             // The limit of 20000 bytes lies between the sizes of the two files: Time.txt fits and
             // Data.txt does not.
             fileSizeLimit(20000);
         },
         1,
         0,
         "Data.txt cannot be written: File too large.",
         "",
         [](const WorkDir& dir, auto&) { failedAtData(dir); }},
        {"failing write with stats=1",
         [](WorkDir& dir) { dir.write("Settings.txt", dir.read("Settings.txt") + "stats=1\n"); },
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             fileSizeLimit(20000);
         },
         1, 0, "Data.txt cannot be written: File too large.", "",
         [](const WorkDir& dir, auto&) { EXPECT_FALSE(dir.exists("Stats.txt")); }},
        {"file-size limit with the signal's default action (SIGXFSZ)",
         {},
         [] {
             // The default action of this signal ends the process. The case still expects exit
             // status 1 and no signal, so the program itself has to turn the signal into a failed
             // write. Setting the default explicitly makes the case independent of what the test
             // process inherited.
             std::signal(SIGXFSZ, SIG_DFL);
             fileSizeLimit(20000);
         },
         1,
         0,
         "Data.txt cannot be written: File too large.",
         "",
         [](const WorkDir& dir, auto&) { failedAtData(dir); }},
        {"temporary files that killed runs left",
         [](WorkDir& dir) {
             // Each name takes the form of a leftover temporary: Time.txt becomes
             // .Time.txt.Xy12Z9.
             for (const std::string& name : kesmor::writtenFileNames())
                 dir.write("." + name + ".Xy12Z9", "cut");
             // The pattern is the same but model.ops is no file a run writes, so this one must
             // survive; clearing by pattern alone would delete it.
             dir.write(".model.ops.Xy12Z9", "not the program's");
         },
         {},
         0,
         0,
         "-",
         "",
         [](const WorkDir& dir, auto&) {
             completeResults(dir);
             std::vector<std::string> hidden;
             for (const auto& [name, what] : entries(dir.path()))
                 if (name[0] == '.') hidden.push_back(name);
             EXPECT_EQ(hidden, std::vector<std::string>{".model.ops.Xy12Z9"});
         }},
        {"concurrent run (another run holds the directory)",
         [&](WorkDir&) { holder = std::make_unique<LockingRun>(); },
         {},
         1,
         0,
         "-",
         kInProgress,
         [&](const WorkDir& dir, const auto& before) {
             // The comparison comes first, then the stopped process is ended; otherwise it would
             // linger until the whole test is over.
             unchanged(dir, before);
             holder.reset();
         }},
        {"byte-order mark in Vern.txt (any text, passed through)",
         [](WorkDir& dir) { dir.write("Vern.txt", kBom + "text\n"); },
         {},
         0,
         0,
         "-",
         "",
         [](const WorkDir& dir, auto&) { EXPECT_EQ(dir.read("Vern.txt"), kBom + "text\n"); }},
        {"byte-order mark in the seed of a search",
         [](WorkDir& dir) {
             // A limit-cycle search takes Time.txt and Data.txt as its seed. The mark sits in the
             // first of them, and both must still be there after the refusal.
             dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n");
             dir.write("Time.txt", kBom + "0\n24\n");
             dir.write("Data.txt", "1\t\n1\t\n");
         },
         {},
         1,
         0,
         "Time.txt" + kBomRefused,
         "",
         [](const WorkDir& dir, auto&) {
             EXPECT_EQ(dir.read("Time.txt"), kBom + "0\n24\n");
             EXPECT_TRUE(dir.exists("Data.txt"));
         }},
    };
    // A number setting the methods refuse is shown as the user wrote it, not as the number (or
    // the NaN) the run made of it.
    for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
             {"maxStep=1e309", "Invalid MaxStep = 1e309: it must be a positive number."},
             {"relt=0x1p-3", "Invalid RelTol = 0x1p-3: it must be a positive number."},
             {"abst=-0.0", "Invalid AbsTol = -0.0: it must be a positive number."},
             {"refine=2.50", "Invalid Refine = 2.50: it must be a positive whole number."},
             {"refine=1e1000", "Invalid Refine = 1e1000: it must be a positive whole number."}}) {
        // Messages repeat the text of the setting: 1e309 overflows a double and would otherwise
        // appear as infinity, and 2.50 would lose its last zero.
        cases.push_back({"number setting " + line,
                         [line = line](WorkDir& dir) {
                             dir.write("Settings.txt", dir.read("Settings.txt") + line + "\n");
                         },
                         {},
                         1,
                         0,
                         message,
                         "",
                         [](const WorkDir& dir, auto&) { noResults(dir); }});
    }
    // A byte-order mark before the first field of every other input: refused, the file kept.
    for (const char* file : {"Settings.txt", "model.ops", "Params.txt", "States.txt", "LD.txt",
                             "Temp.txt", "model.pmpt", "model.stpt"}) {
        // The string is captured by value in the lambdas below, which run after this loop has
        // ended.
        const std::string name = file;
        cases.push_back({"byte-order mark in " + name,
                         [name](WorkDir& dir) {
                             // A file the example does not have gets one line first, so that the
                             // mark always stands before a real field.
                             if (!dir.exists(name)) dir.write(name, "2 10 1 f\n");
                             dir.write(name, kBom + dir.read(name));
                         },
                         {},
                         1,
                         0,
                         name + kBomRefused,
                         "",
                         [name](const WorkDir& dir, auto&) {
                             EXPECT_EQ(dir.read(name).substr(0, 3), kBom);
                             noResults(dir);
                         }});
    }
    // A search whose result could not replace a directory stops before it consumes the seed;
    // a directory under a name the search does not write is no obstacle.
    struct Obstacle {
        const char* name;
        const char* settings;
        // Perturbations decide whether ParamVals.txt is written: the last two obstacles share that
        // name and differ only in this text, so one blocks the search and the other does not.
        const char* pmpt;
        bool blocks;
    };
    for (const Obstacle& o : {Obstacle{"Floquet.txt", "floquet=1\n", "", true},
                              Obstacle{"Stats.txt", "stats=1\n", "", true},
                              Obstacle{"Sensitivity.txt", "sensitivity=1\n", "", true},
                              Obstacle{"ParamVals.txt", "", "44 30 50 1.001 f\n", true},
                              Obstacle{"ParamVals.txt", "", "", false}}) {
        const std::string name = o.name;
        cases.push_back(
            {name + " a non-empty directory, " + (o.blocks ? "written" : "not written") +
                 " by a search",
             [o, name](WorkDir& dir) {
                 // The order matters: the seeding run needs the example's settings and a free
                 // result name, so the search's settings, the perturbations and the directory come
                 // after it.
                 seedSearch(dir);
                 dir.write("Settings.txt", std::string("solver=bvp4c\nNMax=1000\n") + o.settings);
                 if (*o.pmpt) dir.write("model.pmpt", o.pmpt);
                 // The inner directory keeps the outer one non-empty, so a plain remove of it
                 // would fail as well.
                 fs::create_directories(dir.path() / name / "inside");
             },
             {},
             o.blocks ? 1 : 0,
             0,
             o.blocks ? name + " is a directory, which the result of the limit-cycle search cannot "
                               "replace: the search stopped before it consumed its seed (Time.txt "
                               "and Data.txt)."
                      : "Limit cycle found successfully!",
             "",
             [o](const WorkDir& dir, const auto& before) {
                 // A blocked search must leave both seed files byte for byte as they were; one
                 // that is not blocked replaces Data.txt with the cycle it found.
                 if (o.blocks)
                     for (const char* seed : {"Time.txt", "Data.txt"})
                         EXPECT_EQ(dir.read(seed), before.at(seed)) << seed;
                 else
                     EXPECT_NE(dir.read("Data.txt"), before.at("Data.txt"));
             }});
    }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory needs all the address space
    // The outer lambda returns another that holds the limit by value, because it runs later, in
    // the program's process.
    const auto addressSpace = [](rlim_t bytes) {
        return [bytes] {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        };
    };
    cases.push_back({"memory runs out while reading (10 million numbers on an LD.txt line)",
                     [](WorkDir& dir) {
                         // The line has 1 + 2 * 10000000 characters, about 19 MiB. That nearly
                         // fills the limit of 20 MiB before the program itself and the parsed
                         // numbers are counted.
                         std::string line = "0";
                         for (int k = 0; k < 10000000; ++k) line += " 1";
                         dir.write("LD.txt", line + "\n");
                     },
                     addressSpace(20u << 20), 1, 0, "Memory ran out while reading LD.txt.", "",
                     [](const WorkDir& dir, auto&) {
                         EXPECT_TRUE(dir.exists("LD.txt"));
                         noResults(dir);
                     }});
    cases.push_back({"memory runs out for the tables (100000 outputs in the .ops)",
                     [](WorkDir& dir) {
                         // The list takes only 200 kB and is read without trouble; the memory is
                         // needed afterwards, for 50 * 100000 = 5 million output values.
                         std::string ops;
                         for (int k = 0; k < 100000; ++k) ops += "1\n";
                         dir.write("model.ops", ops);
                     },
                     addressSpace(200u << 20), 1, 0,
                     "Memory ran out for the sample tables: 50 rows of 100000 outputs (model.ops), "
                     "1 light values (LD.txt) and 0 perturbed parameters (model.pmpt).",
                     "", [](const WorkDir& dir, auto&) { noResults(dir); }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory with the example, so nothing one case leaves behind
        // reaches the next.
        WorkDir dir;
        dir.copyFrom(kExample);
        if (c.setup) c.setup(dir);
        // Taken after setup, so the comparison shows only what the program changed.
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

// The stale temporary files cleared at the start of a run are those of every file a run can
// write: a forward run with every optional result, then searches with every optional result.
TEST(BadInputs, EveryFileARunWritesHasItsStaleTemporariesCleared) {
    WorkDir dir;
    dir.copyFrom(kExample);
    dir.write("Settings.txt", dir.read("Settings.txt") + "stats=1\n");
    dir.write("Vern.txt", "pass-through\n");
    dir.write("model.pmpt", "44 30 50 1.001 f\n");
    // This is the forward run. It reads the settings, Vern.txt and perturbations written above, so
    // they have to be in place before it; afterwards it restores the example's settings without
    // stats=1.
    seedSearch(dir);
    ASSERT_TRUE(dir.exists("Stats.txt"));
    dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\nstats=1\nfloquet=1\nsensitivity=1\n");
    ASSERT_EQ(testing_support::runProgram(KESMOR_BINARY, {"model", "24"}).status, 0);
    ASSERT_EQ(dir.read("ReturnMsg.txt"), "Limit cycle found successfully!");
    // The phase response belongs to the free-running orbit: a search in constant darkness.
    const auto inDarkness = [&dir](const std::string& settings) {
        // The previous run consumed these inputs, so each further run needs them again. LD.txt is
        // written anew with a single row, light 0 from time 0 on.
        for (const char* f : {"Params.txt", "States.txt", "Temp.txt"})
            fs::copy_file(kExample / f, dir.path() / f, fs::copy_options::overwrite_existing);
        dir.write("LD.txt", "0 0\n");
        dir.write("Settings.txt", settings);
    };
    // A forward run in darkness replaces the seed, so that the free-period search below starts
    // from an orbit without light.
    inDarkness(WorkDir::readFile(kExample / "Settings.txt"));
    ASSERT_EQ(testing_support::runProgram(KESMOR_BINARY, {"model", "24"}).status, 0);
    inDarkness("solver=bvp4c\nNMax=1000\nperiod=free\nprc=1\n");
    ASSERT_EQ(testing_support::runProgram(KESMOR_BINARY, {"model", "24"}).status, 0);
    ASSERT_EQ(dir.read("ReturnMsg.txt"), "Limit cycle found successfully!");
    // Every file there but the kept model files is one the runs wrote, and they wrote them all.
    std::vector<std::string> written, known = kesmor::writtenFileNames();
    for (const auto& [name, what] : entries(dir.path()))
        if (name != "model.ops" && name != "model.pmpt") written.push_back(name);
    // The names from the directory arrive sorted out of the map, so the list is sorted to match.
    // Equality works both ways: a written file missing from the list fails, and so does a listed
    // name that no run wrote.
    std::sort(known.begin(), known.end());
    EXPECT_EQ(written, known);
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
    // Mounting needs privileges. Where it fails, the test falls back to the working directory
    // itself and its permission bits.
    testing_support::SmallTmpfs tmpfs(dir.path() / "ro", 1024);
    const fs::path work = tmpfs.mounted() ? dir.path() / "ro" : dir.path();
    fs::current_path(work);
    // The example is copied while the directory can still be written to; only then is it made
    // read-only.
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
    // Two failures are nested here: Settings.txt cannot be deleted, and the message about it
    // cannot be stored in ReturnMsg.txt, so stderr carries both.
    EXPECT_EQ(result.stderrText, "kesmor: ReturnMsg.txt cannot be written: " + reason +
                                     ". The message was:\n"
                                     "Settings.txt was read but cannot be deleted: " +
                                     reason + ".\n");
    EXPECT_EQ(entries(work), before);
    // A file system is busy while it holds a process's current directory, so the test steps out of
    // the mount before it can be released.
    fs::current_path(dir.path());
    // With its write permission back, the directory can be emptied and removed.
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
        // The block ends this directory's life before the cases create theirs.
        WorkDir example;
        example.copyFrom(kExample);
        std::istringstream states(example.read("States.txt"));
        double value = 0;
        // State numbers count from 1: a third value of 0.5 becomes the line "3 1 0.500000 a".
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
                // The limit of 300 MiB applies to the whole address space, so the growing rows
                // reach it during the integration.
                const rlimit limit{300u << 20, 300u << 20};
                setrlimit(RLIMIT_AS, &limit);
            },
            60);
        // Status 2 sets a run that ended early but kept its rows apart from the refused runs,
        // which end with 1.
        EXPECT_EQ(result.status, 2);
        const std::string message = dir.read("ReturnMsg.txt");
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(message.rfind(
                      "Memory ran out while ode45 integrated the span " + c.span + " after ", 0),
                  0u)
            << message;
        EXPECT_NE(message.find(" rows, at t = "), std::string::npos) << message;
        const std::string written = ": the rows so far are written.";
        const std::size_t end = message.find(written);
        ASSERT_NE(end, std::string::npos) << message;
        // With an empty beforeThat this compares two empty strings and holds trivially, which is
        // why the next check demands that the message ends there.
        EXPECT_EQ(message.substr(end + written.size(), c.beforeThat.size()), c.beforeThat);
        if (c.beforeThat.empty()) {
            EXPECT_EQ(message.size(), end + written.size());
        }
        // The searched text ") after " has 8 characters, so the number starts 8 past its position;
        // stoul stops at the space before "rows".
        const std::size_t rows = std::stoul(message.substr(message.find(") after ") + 8));
        // More rows than the 51 planned for 24 h show that the tiny steps filled the memory.
        EXPECT_GT(rows, 51u);
        // The count in the message must be the number of lines in each of these files, so no row
        // is lost or cut.
        for (const char* f : {"Time.txt", "Data.txt", "LD.txt", "Temp.txt"})
            EXPECT_EQ(lines(dir.read(f)), rows) << f;
        EXPECT_EQ(lines(dir.read("ParamVals.txt")), rows + 1);
    }
}
#endif

}  // namespace
