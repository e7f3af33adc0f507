/*
 * Calls kesmor() inside the test process and checks both the value it returns and the files it
 * leaves. Each case fills its own WorkDir from the shared minimal inputs, makes the call, and
 * compares a snapshot of the directory with the expected map of names to texts. The directory must
 * be filled before the call, because kesmor() is given only the three words and no path.
 */
#include "app/kesmor.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "minimal_inputs.hpp"
#include "support/dir_snapshot.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::snapshot;
using testing_support::WorkDir;
const Files& kInputs = kMinimalInputs;

TEST(Kesmor, ModesOtherThanRunTouchNothing) {
    // The mode is compared exactly: other capitals, a trailing space or an empty word do not start
    // a run. An absent mode does, as the error cases below show.
    for (const char* mode : {"final", "Run", "RUN", "run ", "", "final2", "Final"}) {
        WorkDir dir;
        writeAll(dir, kInputs);
        EXPECT_EQ(kesmor("m", "24", std::string(mode)), kExitCompleted) << mode;
        EXPECT_EQ(snapshot(dir.path()), kInputs) << mode;
    }
}

TEST(Kesmor, FinalWithAbsentWordsTouchesNothing) {
    WorkDir dir;
    writeAll(dir, kInputs);
    // The mode is looked at before the other two words, so their absence is no error here, though
    // it is one with "run".
    EXPECT_EQ(kesmor(std::nullopt, std::nullopt, std::string("final")), kExitCompleted);
    EXPECT_EQ(snapshot(dir.path()), kInputs);
}

struct ErrorCase {
    const char* name;
    std::optional<std::string> modelname, tmax, mode;
    // Only the names matter; the texts of these entries are ignored.
    Files remove;  // inputs removed before the run
    std::string message;
    Files after;  // the working directory after the run, ReturnMsg.txt aside
};

TEST(Kesmor, ErrorsOfARunReachReturnMsgUntouched) {
    // What is left when the duration is refused: by then Settings.txt, Params.txt and States.txt
    // have been read and removed, so a second call would not find them.
    Files consumed = {{"m.ops", "1\n"}};
    const ErrorCase cases[] = {
        {"no words",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         "Undefined variable 'modelname': kesmor needs the model name as its first word: kesmor "
         "modelname tmax [mode].",
         kInputs},
        {"modelname only",
         "m",
         std::nullopt,
         std::nullopt,
         {},
         "Undefined variable 'tmax': kesmor needs the duration in hours as its second word: "
         "kesmor modelname tmax [mode].",
         kInputs},
        {"mode run given",
         std::nullopt,
         std::nullopt,
         "run",
         {},
         "Undefined variable 'modelname': kesmor needs the model name as its first word: kesmor "
         "modelname tmax [mode].",
         kInputs},
        {"no settings",
         "m",
         "24",
         std::nullopt,
         {{"Settings.txt", ""}},
         "File not found.",
         {{"m.ops", "1\n"}, {"Params.txt", "1\n"}, {"States.txt", "1\n"}}},
        {"no model files",
         "other",
         "24",
         "run",
         {},
         "File not found.",
         {{"m.ops", "1\n"}, {"Params.txt", "1\n"}, {"States.txt", "1\n"}}},
        {"tmax text",
         "m",
         "two days",
         "run",
         {},
         "tmax \"two days\" is not a finite number of hours: the second word of kesmor modelname "
         "tmax [mode] is the duration of the run, such as 240.",
         consumed},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        writeAll(dir, kInputs);
        for (const auto& f : c.remove) std::filesystem::remove(dir.path() / f.first);
        EXPECT_EQ(kesmor(c.modelname, c.tmax, c.mode), kExitFailed) << c.name;
        Files after = snapshot(dir.path());
        // The subscript adds an empty entry if the file is missing, so the comparison then fails
        // on the text, and the erase below works either way.
        EXPECT_EQ(after["ReturnMsg.txt"], c.message) << c.name;
        after.erase("ReturnMsg.txt");
        EXPECT_EQ(after, c.after) << c.name;
    }
}

TEST(Kesmor, UnwritableReturnMsgStillReportsAndFails) {
    WorkDir dir;
    // A directory of that name makes opening the file for writing fail, whatever the user's
    // permissions.
    std::filesystem::create_directory(dir.path() / "ReturnMsg.txt");
    testing::internal::CaptureStderr();
    const int status = kesmor(std::nullopt, std::nullopt, std::nullopt);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kExitFailed);
    EXPECT_EQ(shown,
              "kesmor: ReturnMsg.txt cannot be written: Is a directory. The message was:\n"
              "Undefined variable 'modelname': kesmor needs the model name as its first word: "
              "kesmor modelname tmax [mode].\n");
}

}  // namespace
}  // namespace kesmor
