// What the program tells its caller, checked against the texts and numbers a front end relies on
// (written out here, not taken from the program's own constants).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/example_dir.hpp"

namespace {

using testing_support::ExampleDir;

// Each case names the words after the program's name and the exit status they must give; an
// unknown mode counts as success, while a missing duration is an error.
TEST(ExitStatus, EachOutcomeHasItsNumber) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        int status;
    };
    const Case cases[] = {
        {"completed run", {"model", "1"}, 0},
        {"mode that does nothing", {"model", "1", "final"}, 0},
        {"error", {"model"}, 1},
        {"more than three words", {"model", "1", "run", "x"}, 3},
    };
    for (const Case& c : cases) {
        // A new ExampleDir for each case keeps what one run leaves behind from deciding the status
        // of the next.
        ExampleDir run;
        run.settings();
        EXPECT_EQ(run.kesmor(c.words).status, c.status) << c.what;
    }
}

TEST(ExitStatus, MethodThatGivesUpExitsTwoAndSaysWhere) {
    ExampleDir run;
    run.settings();
    // Only this parameter differs from the example's ordinary set-up; with it ode45 stops before t
    // = 24, which is neither a completed run (0) nor an error (1).
    run.parameter(25, testing_support::kBlowUpParameter25);
    const auto result = run.kesmor({"model", "24"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.stderrText, "");
    const std::string prefix =
        "ode45 did not reach the end of the span (0, 24): Integration stopped at t = ";
    // The message goes on with the time reached, which depends on the integration, so only its
    // beginning is compared: rfind with position 0 can match nowhere but at the start and gives
    // npos otherwise.
    EXPECT_EQ(run.returnMsg().rfind(prefix, 0), 0u) << run.returnMsg();
    // Status 2 still leaves a time file, unlike the setting errors below, which must leave none.
    EXPECT_TRUE(run.dir.exists("Time.txt"));
}

TEST(ExitStatus, MoreThanThreeWordsShowTheWholeMessage) {
    ExampleDir run;
    const auto result = run.kesmor({"model", "24", "run", "extra"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.stderrText,
              "Run-time Error: File: kesmor Line: 1 Column: 1 The function \"kesmor\" was called "
              "with more than the declared number of inputs (3).\n");
    // Surplus words are reported on stderr alone, so the return message must stay unset.
    EXPECT_EQ(run.returnMsg(), "(none)");
}

// Settings that stop the run before any integration: status 1 and the whole message.
TEST(ExitStatus, SettingErrorsLeaveTheirWholeMessage) {
    struct Case {
        std::string settings;
        std::string message;
    };
    // These lines end with a line end so that a case can append a second line for the same key.
    // The later line counts: relt=1e-6 followed by relt=-1 must complain about -1.
    const std::string tolerances = "relt=1e-6\nabst=1e-9\nmaxStep=2\nrefine=1\n";
    const Case cases[] = {
        {"solver=Ode45\n" + tolerances,
         "Undefined variable 'r': no span result, because the solver \"Ode45\" is not one of "
         "ode45, ode23, ode113, ode23s, ode23t, ode23tb, ode15s, bvp4c (names are "
         "case-sensitive)."},
        {"solver=ode45 \n" + tolerances,
         "Undefined variable 'r': no span result, because the solver \"ode45 \" is not one of "
         "ode45, ode23, ode113, ode23s, ode23t, ode23tb, ode15s, bvp4c (names are "
         "case-sensitive)."},
        {"solver=ode45\n" + tolerances + "relt=-1\n",
         "Invalid RelTol = -1: it must be a positive number."},
        {"solver=ode45\n" + tolerances + "relt=abc\n",
         "Invalid RelTol = abc: it must be a positive number."},
        {"solver=ode45\n" + tolerances + "abst=0\n",
         "Invalid AbsTol = 0: it must be a positive number."},
        {"solver=ode45\n" + tolerances + "maxStep=-2\n",
         "Invalid MaxStep = -2: it must be a positive number."},
        {"solver=ode45\n" + tolerances + "refine=1.5\n",
         "Invalid Refine = 1.5: it must be a positive whole number."},
        {"solver=ode45\nrelt=1e-6\nabst=1e-9\nrefine=1\n",
         "Undefined variable 'maxStep': Settings.txt has no \"maxStep\" line."},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        // The settings are written whole here, since run.settings() would supply values of its
        // own.
        run.dir.write("Settings.txt", c.settings);
        const auto result = run.kesmor({"model", "24"});
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(run.returnMsg(), c.message);
        EXPECT_FALSE(run.dir.exists("Time.txt")) << c.message;
    }
}

}  // namespace
