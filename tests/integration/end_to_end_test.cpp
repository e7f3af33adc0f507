// Whole runs of the program in scratch working directories prepared from the shipped example.
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/dir_snapshot.hpp"
#include "support/entrained_example.hpp"
#include "support/result_text.hpp"
#include "support/run_binary.hpp"
#include "support/work_dir.hpp"

namespace {

using testing_support::WorkDir;

// Runs the built program on a copy of the shipped example and judges it by its exit status and the
// text files it leaves. A test copies the example, overwrites Settings.txt or adds perturbation
// files, calls kesmor with a model name and an end time, then reads the results back. A run
// removes some of its inputs, so a test that runs twice in one directory must copy the example
// again in between. Most checks compare row counts and formatted text; only the final state is
// compared with stored reference numbers.
testing_support::ProgramResult kesmor(const std::string& modelname, const std::string& tmax) {
    return testing_support::runProgram(KESMOR_BINARY, {modelname, tmax});
}

using testing_support::lines;
using testing_support::numbers;

class ExampleDir : public ::testing::Test {
protected:
    void SetUp() override { dir.copyFrom(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained"); }
    // Replaces the whole Settings.txt, with tolerances and maximum step fixed so that tests differ
    // only in solver and refine. It must come after a copy of the example and before the run.
    void settings(const std::string& solver, const std::string& refine = "1") {
        dir.write("Settings.txt", "solver=" + solver +
                                      "\nrelt=1e-6\nabst=1e-9\nmaxStep=2\nrefine=" + refine + "\n");
    }
    WorkDir dir;
};

class ExampleRun : public ExampleDir, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExampleRun, WritesOneRowPerOutputPointAndReachesTheReference) {
    settings(GetParam());
    const auto run = kesmor("model", "240");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.stderrText, "");  // a run reports through its files only
    EXPECT_FALSE(dir.exists("ReturnMsg.txt"));
    // These inputs are gone after a run, while model.ops must be present.
    for (const char* gone : {"Settings.txt", "Params.txt", "States.txt"})
        EXPECT_FALSE(dir.exists(gone)) << gone;
    EXPECT_TRUE(dir.exists("model.ops"));

    const auto time = lines(dir.read("Time.txt"));
    const auto data = lines(dir.read("Data.txt"));
    const auto light = lines(dir.read("LD.txt"));
    const auto temp = lines(dir.read("Temp.txt"));
    // Steps of at most 2 h need at least 240 / 2 = 120 of them, and the starting row makes 121.
    ASSERT_GT(time.size(), 120u);  // MaxStep 2 h over 240 h
    EXPECT_EQ(data.size(), time.size());
    EXPECT_EQ(light.size(), time.size());
    EXPECT_EQ(temp.size(), time.size());
    EXPECT_EQ(time.front(), "0.000000");
    EXPECT_EQ(time.back(), "240.000000");
    EXPECT_EQ(temp.back(), "22.000000");
    // The span test below, which writes a model.pmpt, does expect this file.
    EXPECT_FALSE(dir.exists("ParamVals.txt"));

    const std::vector<double> last = numbers(data.back());
    ASSERT_EQ(last.size(), 19u);
    // RelTol 1e-6: the stiff methods end within ten times that over 240 h.
    const std::string solver = GetParam();
    const double bound =
        solver == "ode23s" || solver == "ode23t" || solver == "ode23tb" || solver == "ode15s"
            ? 2e-5
            : 5e-6;
    for (std::size_t i = 0; i < 19; ++i)
        EXPECT_NEAR(last[i], testing_support::kEntrainedStateAt240[i], bound)
            << "y(" << i + 1 << ")";
}

TEST_P(ExampleRun, RefineGivesThatManyRowsPerStep) {
    settings(GetParam(), "1");
    ASSERT_EQ(kesmor("model", "48").status, 0);
    const std::size_t rows1 = lines(dir.read("Time.txt")).size();
    dir.copyFrom(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained");
    settings(GetParam(), "3");
    ASSERT_EQ(kesmor("model", "48").status, 0);
    // The starting row is not multiplied: 25 rows at refine=1 mean 24 steps, hence 1 + 3 * 24 = 73
    // rows at refine=3. This relies on refine leaving the steps themselves unchanged.
    EXPECT_EQ(lines(dir.read("Time.txt")).size(), 1 + 3 * (rows1 - 1));
}

TEST_P(ExampleRun, StatePerturbationsCutTheRunIntoSpans) {
    settings(GetParam());
    // Each line gives state, time, size and type, so state 4 is doubled at 10 h and halved at 30
    // h, which makes the spans 0 to 10, 10 to 30 and 30 to 48.
    dir.write("model.stpt", "4 10 2 f\n4 30 0.5 f\n");
    dir.write("model.pmpt", "1 5 7 2 f\n");
    ASSERT_EQ(kesmor("model", "48").status, 0);
    const auto time = lines(dir.read("Time.txt"));
    // A cut ends one span and starts the next, yet its time must appear in a single row.
    EXPECT_EQ(std::count(time.begin(), time.end(), "10.000000"), 1);
    EXPECT_EQ(std::count(time.begin(), time.end(), "30.000000"), 1);
    const auto params = lines(dir.read("ParamVals.txt"));
    // The extra line is the first one, which holds the parameter number from model.pmpt instead of
    // values at a time.
    ASSERT_EQ(params.size(), time.size() + 1);
    EXPECT_EQ(params.front(), "1.000000\t");
    EXPECT_TRUE(dir.exists("model.stpt"));
    EXPECT_TRUE(dir.exists("model.pmpt"));
}

INSTANTIATE_TEST_SUITE_P(LandedMethods, ExampleRun,
                         ::testing::Values("ode45", "ode23", "ode113", "ode23s", "ode23t",
                                           "ode23tb", "ode15s"));

TEST_F(ExampleDir, MethodThatGivesUpWritesResultsAndFailsTheRun) {
    settings("ode45");
    std::vector<double> p = testing_support::exampleNumbers("Params.txt");
    p[24] = -1000;  // P(25) < 0: the binding term blows up in finite time
    std::ostringstream text;
    // Seventeen significant digits let every double survive the trip through text, so only P(25)
    // differs from the example.
    text.precision(17);
    for (double v : p) text << v << "\n";
    dir.write("Params.txt", text.str());
    EXPECT_NE(kesmor("model", "24").status, 0);
    ASSERT_TRUE(dir.exists("Time.txt"));
    // The results up to the failure are still written, and times and states must stay paired row
    // by row.
    EXPECT_EQ(lines(dir.read("Time.txt")).size(), lines(dir.read("Data.txt")).size());
    // Searching with rfind from position 0 tests for a prefix; the reason after the colon is left
    // open.
    EXPECT_EQ(
        dir.read("ReturnMsg.txt").rfind("ode45 did not reach the end of the span (0, 24): ", 0), 0u)
        << dir.read("ReturnMsg.txt");
}

// The fields of a tab-separated line.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    // A tab at the end of the line adds no empty field: "a\tb\t" gives two fields, not three.
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    return f;
}

TEST(StatsSetting, AddsStatsTxtWithALinePerSpanAndChangesNothingElse) {
    std::map<std::string, std::string> withStats, without;
    for (const bool stats : {true, false}) {
        WorkDir dir;
        dir.copyFrom(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained");
        dir.write("Settings.txt",
                  std::string("solver=ode23\nrelt=1e-6\nabst=1e-9\nmaxStep=2\nrefine=1\n") +
                      (stats ? "stats=1\n" : ""));
        dir.write("model.stpt", "4 10 2 f\n4 30 0.5 f\n");
        ASSERT_EQ(kesmor("model", "48").status, 0);
        (stats ? withStats : without) = testing_support::snapshot(dir.path());
    }
    // Must precede the lookup below, since operator[] on a map would insert an empty entry for a
    // missing file.
    ASSERT_EQ(withStats.count("Stats.txt"), 1u);
    const auto text = lines(withStats["Stats.txt"]);
    // Once this entry is dropped, the two directories must match in file names and contents.
    withStats.erase("Stats.txt");
    EXPECT_EQ(withStats, without);

    // One header line and one line for each of the three spans cut at 10 and 30.
    ASSERT_EQ(text.size(), 4u);
    const std::vector<std::string> header = fields(text[0]);
    EXPECT_EQ(header[3], "steps");
    const std::vector<std::vector<std::string>> spans{{"0", "10"}, {"10", "30"}, {"30", "48"}};
    long steps = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const std::vector<std::string> f = fields(text[k + 1]);
        ASSERT_EQ(f.size(), header.size());
        EXPECT_EQ(f[0], "ode23");
        // Fields 1 and 2 are the span's start and end, compared as text, so "10.0" in place of
        // "10" would fail.
        EXPECT_EQ(std::vector<std::string>(f.begin() + 1, f.begin() + 3), spans[k]);
        EXPECT_EQ(f.back(), "-");
        steps += std::stol(f[3]);
    }
    // With refine=1 every accepted step adds one row to the start's: the counts are the run's.
    EXPECT_EQ(lines(without["Time.txt"]).size(), static_cast<std::size_t>(1 + steps));
}

TEST_F(ExampleDir, WithoutTheSettingAnEarlierStatsTxtIsLeftAsItWas) {
    for (const char* line : {"", "stats=0\n"}) {
        dir.copyFrom(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained");
        dir.write("Settings.txt",
                  std::string("solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=2\nrefine=1\n") + line);
        // The marker is text no run would produce, so finding it afterwards shows that the file
        // was neither rewritten nor removed.
        dir.write("Stats.txt", "from an earlier run");
        ASSERT_EQ(kesmor("model", "24").status, 0);
        EXPECT_EQ(dir.read("Stats.txt"), "from an earlier run") << line;
    }
}

TEST_F(ExampleDir, InvalidOptionNamesTheOptionAndItsValue) {
    dir.write("Settings.txt", "solver=ode45\nrelt=-1\nabst=1e-9\nmaxStep=2\nrefine=1\n");
    EXPECT_NE(kesmor("model", "24").status, 0);
    const std::string msg = dir.read("ReturnMsg.txt");
    // The message must use the option's name RelTol, although the settings key is relt; the rest
    // of its wording is not fixed here.
    EXPECT_NE(msg.find("RelTol"), std::string::npos) << msg;
    EXPECT_NE(msg.find("-1"), std::string::npos) << msg;
}

}  // namespace
