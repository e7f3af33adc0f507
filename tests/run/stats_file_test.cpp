#include "run/stats_file.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/result_text.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::lines;
using testing_support::WorkDir;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        f.push_back(line.substr(start, tab - start));
    f.push_back(line.substr(start));
    return f;
}

TEST(StatsFile, OneLinePerOdeSpanUnderItsHeader) {
    WorkDir dir;
    solvers::SolverStats first;
    first.steps = 82;
    first.failedSteps = 7;
    first.rhsEvals = 386;
    first.outputEvals = 3;
    first.jacobianEvals = 39;
    first.jacobians = 2;
    first.factorizations = 16;
    first.linearSolves = 265;
    solvers::SolverStats second;
    second.steps = 5;
    writeStatsFile("ode15s",
                   {{{0, 10.1}, first, "", std::nullopt},
                    {{10.1, 48}, second, "Integration stopped at t = 20.", std::nullopt}});
    const std::vector<std::string> text = lines(dir.read("Stats.txt"));
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[0] + "\n", kOdeStatsHeader);
    EXPECT_EQ(text[1], "ode15s\t0\t10.1\t82\t7\t386\t39\t2\t16\t265\t-");
    EXPECT_EQ(text[2], "ode15s\t10.1\t48\t5\t0\t0\t0\t0\t0\t0\tIntegration stopped at t = 20.");
    EXPECT_EQ(fields(text[1]).size(), fields(text[0]).size());
}

TEST(StatsFile, SearchLineWithItsOutcomeAndNoCountsAfterAnError) {
    solvers::BvpStats stats;
    stats.newtonIterations = 12;
    stats.jacobians = 10;
    stats.rhsEvals = 42293;
    stats.maxResidual = 0.0009827595234179688;
    const SearchWork found{stats, 89, "Limit cycle found successfully!"};
    const SearchWork failed{std::nullopt, 0, "Limit cycle not found! Using seed instead."};
    {
        WorkDir dir;
        writeStatsFile("bvp4c", {{{0, 24}, {}, "", found}});
        const std::vector<std::string> text = lines(dir.read("Stats.txt"));
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(text[0] + "\n", kSearchStatsHeader);
        EXPECT_EQ(text[1],
                  "bvp4c\t0\t24\t89\t12\t10\t42293\t0.0009827595234179688\tLimit cycle found "
                  "successfully!");
        EXPECT_EQ(fields(text[1]).size(), fields(text[0]).size());
    }
    {
        WorkDir dir;
        writeStatsFile("bvp4c", {{{0, 24}, {}, "", failed}});
        EXPECT_EQ(lines(dir.read("Stats.txt"))[1],
                  "bvp4c\t0\t24\t-\t-\t-\t-\t-\tLimit cycle not found! Using seed instead.");
    }
}

TEST(StatsFile, NoSpansGiveTheHeaderAlone) {
    WorkDir dir;
    writeStatsFile("ode45", {});
    EXPECT_EQ(dir.read("Stats.txt"), kOdeStatsHeader);
}

}  // namespace
}  // namespace kesmor
