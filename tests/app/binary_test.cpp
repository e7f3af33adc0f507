// The program itself, for the paths that end before any integration.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kesmor.hpp"
#include "core/errors.hpp"
#include "minimal_inputs.hpp"
#include "support/dir_snapshot.hpp"
#include "support/run_binary.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::runProgram;
using testing_support::snapshot;
using testing_support::WorkDir;
// With a status file of an earlier process, to show which paths leave it alone.
const Files kInputs = [] {
    // Works on a copy because kInputs is const and serves twice: it is what prepared() lays down
    // and what the snapshots of the untouched directories are compared with.
    Files files = kMinimalInputs;
    files["ReturnMsg.txt"] = "from an earlier process";
    return files;
}();

// Fills the directory in place and returns the same reference, which callers may ignore. It has to
// run before runProgram, since a later snapshot is compared with all of kInputs.
WorkDir& prepared(WorkDir& dir) {
    writeAll(dir, kInputs);
    return dir;
}

TEST(Binary, MoreThanThreeWordsShowTheMessageAndTouchNothing) {
    // The last case has a valid mode and an empty fourth word: an empty word still counts, so four
    // words are refused whatever they hold.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"m", "240", "run", "1"}, {"a", "b", "c", "d", "e"}, {"m", "240", "final", ""}}) {
        // Each case gets a directory of its own, so that a file changed by one run cannot fail or
        // hide the result of the next.
        WorkDir dir;
        prepared(dir);
        const auto result = runProgram(KESMOR_BINARY, words);
        EXPECT_EQ(result.status, kExitTooManyInputs);
        EXPECT_EQ(result.stderrText, std::string(kTooManyInputs) + "\n");
        EXPECT_EQ(snapshot(dir.path()), kInputs);
    }
}

TEST(Binary, FinalAndUnknownModesTouchNothing) {
    // "Run" differs from the mode "run" only in its capital, which shows that modes are matched by
    // case; an unknown mode ends silently with the completed status, just as "final" does.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"m", "240", "final"}, {"m", "240", "Run"}, {"m", "240", "x"}}) {
        WorkDir dir;
        prepared(dir);
        const auto result = runProgram(KESMOR_BINARY, words);
        EXPECT_EQ(result.status, kExitCompleted) << words[2];
        EXPECT_EQ(result.stderrText, "");
        EXPECT_EQ(snapshot(dir.path()), kInputs) << words[2];
    }
}

TEST(Binary, HelpAndVersionAsTheOneWordPrintOnStdoutAndTouchNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"--help", usageText()},
        {"-h", usageText()},
        {"--version", std::string("kesmor ") + KESMOR_VERSION + "\n"},
    };
    for (const auto& [word, text] : cases) {
        WorkDir dir;
        prepared(dir);
        const auto result = runProgram(KESMOR_BINARY, {word});
        EXPECT_EQ(result.status, kExitCompleted) << word;
        EXPECT_EQ(result.stdoutText, text) << word;
        EXPECT_EQ(result.stderrText, "") << word;
        EXPECT_EQ(snapshot(dir.path()), kInputs) << word;
    }
    // The loop above has shown that the program prints exactly this text, so its parts can be
    // looked up here without another run. The spaces around each digit keep it from matching
    // inside a number such as 240.
    const std::string usage = usageText();
    for (const char* part : {"kesmor modelname tmax [mode]", "man kesmor", "README.md", "  0  ",
                             "  1  ", "  2  ", "  3  "})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

TEST(Binary, HelpAndVersionBesideOtherWordsAreModelNames) {
    {
        WorkDir dir;
        prepared(dir);
        const auto result = runProgram(KESMOR_BINARY, {"--help", "24"});
        EXPECT_EQ(result.status, kExitFailed);
        EXPECT_EQ(result.stdoutText, "");
        // The subscript yields an empty string if the file is missing, so that case fails the
        // comparison instead of throwing.
        EXPECT_EQ(snapshot(dir.path())["ReturnMsg.txt"], "File not found.");  // no --help.ops
    }
    // Here the third word ends the run before the model's files are looked for, so the absent
    // --version.ops and -h.ops cause no failure and the old ReturnMsg.txt stays.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--version", "24", "final"}, {"-h", "24", "x"}}) {
        WorkDir dir;
        prepared(dir);
        const auto result = runProgram(KESMOR_BINARY, words);
        EXPECT_EQ(result.status, kExitCompleted) << words[0];
        EXPECT_EQ(result.stdoutText, "") << words[0];
        EXPECT_EQ(snapshot(dir.path()), kInputs) << words[0];
    }
}

// One failing run and what it leaves behind. Inputs disappear as the run gets further, so `kept`
// also shows where it stopped: a bad model name keeps all four, a missing States.txt leaves only
// m.ops because Settings.txt and Params.txt are already gone.
struct FailureCase {
    std::vector<std::string> words;
    const char* remove;  // an input removed before the run, or nullptr
    std::string message;
    // Leaves out ReturnMsg.txt, which is checked by its content, and may be listed in any order.
    std::vector<std::string> kept;  // inputs still there afterwards
};

TEST(Binary, FailuresEndWithTheMessageInReturnMsg) {
    const FailureCase cases[] = {
        {{},
         nullptr,
         "Undefined variable 'modelname': kesmor needs the model name as its first word: kesmor "
         "modelname tmax [mode].",
         {"Settings.txt", "Params.txt", "States.txt", "m.ops"}},
        {{"m"},
         nullptr,
         "Undefined variable 'tmax': kesmor needs the duration in hours as its second word: "
         "kesmor modelname tmax [mode].",
         {"Settings.txt", "Params.txt", "States.txt", "m.ops"}},
        {{"../m", "24"},
         nullptr,
         "The model name \"../m\" is not a plain file name: it names the files modelname.ops, "
         "modelname.pmpt and modelname.stpt in the working directory, so it must not be empty, "
         "\".\" or \"..\" and must not contain \"/\" or \"\\\".",
         {"Settings.txt", "Params.txt", "States.txt", "m.ops"}},
        {{"m", "24"}, "Settings.txt", "File not found.", {"Params.txt", "States.txt", "m.ops"}},
        {{"m", "24", "run"}, "m.ops", "File not found.", {"Params.txt", "States.txt"}},
        {{"m", "24"},
         "States.txt",
         "States.txt not found: the run needs the initial state.",
         {"m.ops"}},
        {{"m", "1e999"},
         nullptr,
         "tmax \"1e999\" is not a finite number of hours: the second word of kesmor modelname "
         "tmax [mode] is the duration of the run, such as 240.",
         {"m.ops"}},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        prepared(dir);
        if (c.remove) std::filesystem::remove(dir.path() / c.remove);
        const auto result = runProgram(KESMOR_BINARY, c.words);
        EXPECT_EQ(result.status, kExitFailed) << c.message;
        EXPECT_EQ(result.stderrText, "");
        Files after = snapshot(dir.path());
        EXPECT_EQ(after["ReturnMsg.txt"], c.message);
        // Removed so that only inputs and unexpected files remain; a stray output would then show
        // up in `left` and fail the comparison.
        after.erase("ReturnMsg.txt");
        std::vector<std::string> left;
        for (const auto& f : after) left.push_back(f.first);
        std::vector<std::string> kept = c.kept;
        // `left` follows the snapshot's order by name, where capitals precede small letters:
        // Params.txt, Settings.txt, States.txt, m.ops. The table lists Settings.txt first, so it
        // is sorted to match.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(left, kept) << c.message;
    }
}

TEST(Binary, MissingSettingIsNamedAfterAllInputsAreRead) {
    WorkDir dir;
    prepared(dir);
    // The line "MaxStep=1" does not stand in for "maxStep": the names of settings are matched by
    // case.
    dir.write("Settings.txt", "solver=ode45\nrelt=1\nabst=1\nMaxStep=1\nrefine=1\n");
    const auto result = runProgram(KESMOR_BINARY, {"m", "240"});
    EXPECT_EQ(result.status, kExitFailed);
    // Comparing the whole directory shows that Settings.txt, Params.txt and States.txt were
    // consumed before the error, and that no result file was written.
    EXPECT_EQ(snapshot(dir.path()),
              (Files{{"m.ops", "1\n"},
                     {"ReturnMsg.txt",
                      "Undefined variable 'maxStep': Settings.txt has no \"maxStep\" line."}}));
}

}  // namespace
}  // namespace kesmor
