// The limit-cycle search as a user meets it: a 24 h "ode45" run of the shipped example writes the
// seed, a second run with the solver "bvp4c" reads it and reports its outcome in ReturnMsg.txt.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "integration/limit_cycle.hpp"
#include "support/entrained_example.hpp"
#include "support/result_text.hpp"
#include "support/run_binary.hpp"
#include "support/work_dir.hpp"

namespace {

using testing_support::WorkDir;

using testing_support::lines;
using testing_support::numbers;

class LimitCycleRun : public ::testing::Test {
protected:
    void SetUp() override { dir.copyFrom(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained"); }
    int kesmor() { return testing_support::runProgram(KESMOR_BINARY, {"model", "24"}).status; }
    // The seed run: 24 h with "ode45" from the example's settings.
    void writeSeed() {
        ASSERT_EQ(kesmor(), 0);
        ASSERT_TRUE(dir.exists("Time.txt"));
        dir.copyFrom(std::string(KESMOR_SOURCE_DIR) +
                     "/examples/entrained");  // inputs were consumed
        dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n");
    }
    WorkDir dir;
};

// The reference is the orbit the example settles on when integrated forward for days, taken at
// a day's start (240 h): the orbit's first and last states are that state to within the tolerance.
TEST_F(LimitCycleRun, FindsTheEntrainedOrbit) {
    writeSeed();
    const std::string seedData = dir.read("Data.txt");
    ASSERT_EQ(kesmor(), 0);
    EXPECT_EQ(dir.read("ReturnMsg.txt"), kesmor::kLimitCycleFound);
    const auto time = lines(dir.read("Time.txt"));
    const auto data = lines(dir.read("Data.txt"));
    EXPECT_NE(dir.read("Data.txt"), seedData);
    EXPECT_EQ(time.front(), "0.000000");
    EXPECT_EQ(time.back(), "24.000000");
    EXPECT_EQ(data.size(), time.size());
    EXPECT_EQ(lines(dir.read("LD.txt")).size(), time.size());
    EXPECT_EQ(lines(dir.read("Temp.txt")).size(), time.size());
    for (const std::string& row : {data.front(), data.back()}) {
        const std::vector<double> y = numbers(row);
        ASSERT_EQ(y.size(), 19u);
        for (std::size_t i = 0; i < 19; ++i) {
            const double ref = testing_support::kEntrainedStateAt240[i];
            EXPECT_LE(std::abs(y[i] - ref), 1e-3 * std::abs(ref) + 1e-6) << "y(" << i + 1 << ")";
        }
    }
}

TEST_F(LimitCycleRun, StatsTxtHoldsTheSearchAndItsOutcome) {
    writeSeed();
    dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\nstats=1\n");
    ASSERT_EQ(kesmor(), 0);
    const auto text = lines(dir.read("Stats.txt"));
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].rfind("method\tstart\tend\tmeshPoints\t", 0), 0u) << text[0];
    std::vector<std::string> f;
    std::istringstream in(text[1]);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[0], "bvp4c");
    EXPECT_EQ(f[3], std::to_string(lines(dir.read("Time.txt")).size()));  // the orbit's mesh
    EXPECT_LE(std::stod(f[7]), 1e-3);                                     // the residual met RelTol
    EXPECT_EQ(f[8], dir.read("ReturnMsg.txt"));
}

TEST_F(LimitCycleRun, SeedOfFiveOutputsIsWrittenBack) {
    dir.write("model.ops", "1\n2\n3\n4\n5\n");
    writeSeed();
    dir.write("model.ops", "1\n2\n3\n4\n5\n");  // the search reads groups of 5 too
    const std::string seedTime = dir.read("Time.txt"), seedData = dir.read("Data.txt");
    ASSERT_EQ(kesmor(), 0);
    EXPECT_EQ(dir.read("ReturnMsg.txt"), kesmor::kLimitCycleNotFound);
    EXPECT_EQ(dir.read("Time.txt"), seedTime);
    EXPECT_EQ(dir.read("Data.txt"), seedData);
}

TEST_F(LimitCycleRun, MissingDataFileEndsTheRun) {
    writeSeed();
    std::remove((dir.path() / "Data.txt").c_str());
    EXPECT_NE(kesmor(), 0);
    EXPECT_EQ(dir.read("ReturnMsg.txt").rfind("Data.txt cannot be opened", 0), 0u)
        << dir.read("ReturnMsg.txt");
    EXPECT_FALSE(dir.exists("Time.txt"));
    EXPECT_FALSE(dir.exists("Data.txt"));  // no result files
}

TEST_F(LimitCycleRun, IncompleteLastGroupEndsTheRun) {
    writeSeed();
    dir.write("Data.txt", dir.read("Data.txt") + "0.5\t0.25\t\n");
    EXPECT_NE(kesmor(), 0);
    EXPECT_NE(dir.read("ReturnMsg.txt").find("rows of unequal length"), std::string::npos)
        << dir.read("ReturnMsg.txt");
    EXPECT_FALSE(dir.exists("Time.txt"));
    EXPECT_FALSE(dir.exists("Data.txt"));
}

// The second span searches again and finds the seed gone.
TEST_F(LimitCycleRun, TwoSpansEndTheRunAtTheSecond) {
    writeSeed();
    dir.write("model.stpt", "4 10 2 f\n");
    EXPECT_NE(kesmor(), 0);
    EXPECT_EQ(dir.read("ReturnMsg.txt").rfind("Time.txt cannot be opened", 0), 0u)
        << dir.read("ReturnMsg.txt");
    EXPECT_FALSE(dir.exists("Time.txt"));
}

}  // namespace
