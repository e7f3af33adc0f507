// The parts of the limit-cycle search: seed reader, NMax text, bc and bcjac, and the search on a
// run context of the shipped example (outcomes, result tables, the forcing tables per result time).
#include "integration/limit_cycle.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "integration/run_solver.hpp"
#include "support/entrained_example.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::WorkDir;

// One row of the reader's table: the texts of both files, the group size n, and the expected
// result. The matrix y is compared through its raw storage, which Eigen lays out by columns, so
// each run of n values in the list is the state at one time.
struct SeedCase {
    std::string name;
    std::string time, data;
    std::size_t n;
    std::vector<double> x;
    std::vector<double> y;  // column after column
};

TEST(SeedReader, GroupsDataByTheOutputCount) {
    // Times and groups are counted independently: in the second case six values with n = 3 make
    // two groups beside three times, and that is no error here. In the last case "nan" stops the
    // reading just as "x" does, so the 3 and 4 behind it are dropped and leave no partial group.
    const std::vector<SeedCase> cases = {
        {"result file layout",
         "0.000000\n12.000000\n",
         "1.000000\t2.000000\t\n3.000000\t4.000000\t\n",
         2,
         {0, 12},
         {1, 2, 3, 4}},
        {"line breaks play no part", "0 1\n2", "1\n2 3\n4 5\t6", 3, {0, 1, 2}, {1, 2, 3, 4, 5, 6}},
        {"trailing white space adds nothing", "0\n\n  \n", "7 8 \n\n\t\n", 2, {0}, {7, 8}},
        {"empty files", "", "", 19, {}, {}},
        {"no outputs: no groups", "0 1", "1 2 3", 0, {0, 1}, {}},
        {"reading stops at text", "0 1 x 2", "1 2 nan 3 4", 2, {0, 1}, {1, 2}},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.write("Time.txt", c.time);
        dir.write("Data.txt", c.data);
        const MeshValues seed = readSeed(c.n);
        EXPECT_EQ(seed.x, c.x);
        // The row count is n even when no group was read, so empty files give a 19 x 0 matrix, not
        // a 0 x 0 one.
        EXPECT_EQ(static_cast<std::size_t>(seed.y.rows()), c.n);
        EXPECT_EQ(std::vector<double>(seed.y.data(), seed.y.data() + seed.y.size()), c.y);
        // Reading consumes the seed: both files are gone afterwards, even when they were empty.
        EXPECT_FALSE(dir.exists("Time.txt"));
        EXPECT_FALSE(dir.exists("Data.txt"));
    }
}

TEST(SeedReader, IncompleteLastGroupIsAnError) {
    WorkDir dir;
    dir.write("Time.txt", "0 1");
    dir.write("Data.txt", "1 2 3 4 5");
    // Five values in groups of 2 leave one over after two full groups. Data.txt is deleted all the
    // same, so a failed read cannot be repeated on it.
    EXPECT_THROW(readSeed(2), RunError);
    EXPECT_FALSE(dir.exists("Data.txt"));
}

TEST(SeedReader, MissingFilesAreErrors) {
    {
        WorkDir dir;
        dir.write("Data.txt", "1 2");
        EXPECT_THROW(readSeed(2), RunError);
        EXPECT_TRUE(dir.exists("Data.txt"));  // never reached
    }
    {
        WorkDir dir;
        dir.write("Time.txt", "0");
        EXPECT_THROW(readSeed(2), RunError);
        EXPECT_FALSE(dir.exists("Time.txt"));  // deleted before Data.txt is opened
    }
}

TEST(MeshPointLimit, ReadsWholeNumbersOnly) {
    // The value must be whole, not its spelling: "5e3" is 5000 and ".5e1" is 5. Zero passes at
    // this stage.
    const std::vector<std::pair<std::string, std::size_t>> whole = {
        {"1000", 1000}, {" 250 ", 250},  {"5e3", 5000}, {"0", 0},
        {"40.0", 40},   {"+1000", 1000}, {".5e1", 5}};
    for (const auto& [text, count] : whole) EXPECT_EQ(meshPointLimit(text), count) << text;
    // Forms that a C number parser would accept in whole or in part fail too: "0x10" as
    // hexadecimal, "100x" and "1,000" for what follows the leading digits, and "1e400" because it
    // overflows a double.
    for (const char* text :
         {"", " ", "12.5", "-3", "abc", "100x", "nan", "inf", "1e400", "0x10", "1,000"})
        EXPECT_THROW(meshPointLimit(text), RunError) << text;
}

TEST(BoundaryConditions, PeriodicityResidualAndItsJacobians) {
    const solvers::Vector ya = solvers::Vector::LinSpaced(19, 1, 19);
    solvers::Vector f(19);
    bc(ya, ya, f);
    EXPECT_TRUE(f.isZero(0));
    // With yb = 2 ya the residual ya - yb is -ya, which pins its sign; equal states could not tell
    // it from yb - ya.
    bc(ya, 2 * ya, f);
    EXPECT_EQ(f, -ya);
    solvers::Matrix A(19, 19), B(19, 19);
    bcjac(ya, 3 * ya, A, B);
    EXPECT_EQ(A, solvers::Matrix::Identity(19, 19));
    EXPECT_EQ(B, -solvers::Matrix::Identity(19, 19));
}

// A 24 h seed of the example, written as the result files are: "%f" numbers.
void writeSeed(WorkDir& dir, const RunContext& seedRun, std::size_t columns) {
    std::string time, data;
    char number[64];
    for (std::size_t r = 1; r <= seedRun.TIME_POINTS.rows(); ++r) {
        // "%f" keeps six decimals, so a time read back can be off by up to 5e-7, the tolerance
        // used when the seed's times are compared below.
        std::snprintf(number, sizeof number, "%f\n", seedRun.TIME_POINTS.at(r, 1));
        time += number;
        for (std::size_t c = 1; c <= columns; ++c) {
            std::snprintf(number, sizeof number, "%f\t", seedRun.RESULTS.at(r, c));
            data += number;
        }
        data += "\n";
    }
    dir.write("Time.txt", time);
    dir.write("Data.txt", data);
}

// Integrates the example over 24 h and returns the context, whose TIME_POINTS and RESULTS serve as
// the seed.
RunContext seedRun() {
    RunContext ctx = testing_support::entrainedContext();
    runSolver(ctx, "ode45", OdeRunOptions{1, 1, 1e-6, 1e-9}, {{0, 24}},
              testing_support::exampleNumbers("States.txt"));
    return ctx;
}

struct SearchCase {
    std::string name;
    std::size_t outputs;  // values per seed row (the output list of the seed's run)
    std::string NMax;
    const char* message;
    bool seedBack;  // the result is the seed
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, ReportsTheOutcomeAndRecordsOneRowPerResultTime) {
    const SearchCase& c = GetParam();
    const RunContext seed = seedRun();
    WorkDir dir;
    writeSeed(dir, seed, c.outputs);
    RunContext ctx = testing_support::entrainedContext();
    // The length of this list is the group size for Data.txt, so it has to equal the number of
    // columns just written.
    ctx.OPREQUIRED.resize(c.outputs);
    ctx.HAS_TEMP = 1;
    ctx.TEMP_DEF.appendRow({0, 20});
    ctx.TEMP_DEF.appendRow({6, 25});
    // Parameter 2 is doubled from hour 3 to hour 9, and listing it in PETURBED_PARAMS makes it
    // column 1 of PARAMETERS.
    ctx.PARAM_PET = {{2, 3, 9, 2, 'f'}};
    ctx.PETURBED_PARAMS = {2};
    limitCycle(ctx, BvpRunOptions{c.NMax});
    EXPECT_EQ(dir.read("ReturnMsg.txt"), c.message);

    const std::size_t M = ctx.TIME_POINTS.rows();
    if (c.seedBack) {
        ASSERT_EQ(M, seed.TIME_POINTS.rows());
        EXPECT_EQ(ctx.RESULTS.rows(), M);
        for (std::size_t r = 1; r <= M; ++r)
            EXPECT_NEAR(ctx.TIME_POINTS.at(r, 1), seed.TIME_POINTS.at(r, 1), 5e-7);
    } else {
        // A found orbit comes back on a mesh of its own, so its row count differs from the seed's,
        // while its ends are exactly 0 and 24.
        EXPECT_NE(M, seed.TIME_POINTS.rows());
        EXPECT_EQ(ctx.RESULTS.rows(), M);
        EXPECT_EQ(ctx.TIME_POINTS.at(1, 1), 0);
        EXPECT_EQ(ctx.TIME_POINTS.at(M, 1), 24);
    }
    // These are assertions because the loop below indexes all three tables up to row M.
    ASSERT_EQ(ctx.LD_CYCLE.rows(), M);
    ASSERT_EQ(ctx.TEMP_CYCLE.rows(), M);
    ASSERT_EQ(ctx.PARAMETERS.rows(), M);
    const double p2 = ctx.PARAM_VALS[1];
    for (std::size_t r = 1; r <= M; ++r) {
        const double t = ctx.TIME_POINTS.at(r, 1);
        SCOPED_TRACE(t);
        // The last time, 24, wraps to 0 and so counts as light; the perturbation window includes
        // hour 3 but not hour 9.
        EXPECT_EQ(ctx.LD_CYCLE.at(r, 1), std::fmod(t, 24) < 12 ? 1 : 0);
        EXPECT_EQ(ctx.TEMP_CYCLE.at(r, 1), t < 6 ? 20 : 25);
        EXPECT_EQ(ctx.PARAMETERS.at(r, 1), t >= 3 && t < 9 ? 2 * p2 : p2);
    }
}

// An NMax that is no number does not end the run: the search reports "not found" and hands back
// the seed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Search,
    ::testing::Values(SearchCase{"found", 19, "1000", kLimitCycleFound, false},
                      SearchCase{"NMax below the seed", 19, "20", kBvsDoesNotConverge, true},
                      SearchCase{"NMax not a number", 19, "many", kLimitCycleNotFound, true},
                      SearchCase{"five outputs", 5, "1000", kLimitCycleNotFound, true}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here, so "five outputs" becomes
        // "five_outputs".
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// Repeated seed times make the solve fail inside the guard: the seed comes back.
TEST(Search, RepeatedSeedTimeGivesTheSeedBack) {
    WorkDir dir;
    dir.write("Time.txt", "0 1 1 2");
    std::string data;
    // 76 values make four complete groups for the four times, so the reader accepts the seed and
    // the repeated time 1 is the only fault left.
    for (int k = 0; k < 4 * 19; ++k) data += "0.5 ";
    dir.write("Data.txt", data);
    RunContext ctx = testing_support::entrainedContext();
    limitCycle(ctx, BvpRunOptions{"1000"});
    EXPECT_EQ(dir.read("ReturnMsg.txt"), kLimitCycleNotFound);
    EXPECT_EQ(ctx.TIME_POINTS.rows(), 4u);
}

TEST(Search, EmptySeedEndsTheSpanWalk) {
    WorkDir dir;
    dir.write("Time.txt", "");
    dir.write("Data.txt", "");
    // The message file exists although the call throws, so the outcome is reported before the
    // IndexError leaves runSolver.
    RunContext ctx = testing_support::entrainedContext();
    EXPECT_THROW(runSolver(ctx, "bvp4c", BvpRunOptions{"1000"}, {{0, 24}},
                           testing_support::exampleNumbers("States.txt")),
                 IndexError);
    EXPECT_EQ(dir.read("ReturnMsg.txt"), kLimitCycleNotFound);
}

}  // namespace
}  // namespace kesmor
