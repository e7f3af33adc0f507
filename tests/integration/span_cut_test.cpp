// Runs cut into spans by state perturbations: what carries over from one span to the next, and
// what a perturbation does to the state the next span starts from.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/example_dir.hpp"
#include "support/result_text.hpp"

namespace {

using testing_support::ExampleDir;
using testing_support::lines;
using testing_support::numbers;

// Row by row: the time as written, and the 19 state values of that row.
std::vector<std::pair<std::string, std::vector<double>>> rows(const ExampleDir& run) {
    const auto time = lines(run.dir.read("Time.txt"));
    const auto data = lines(run.dir.read("Data.txt"));
    EXPECT_EQ(time.size(), data.size());
    std::vector<std::pair<std::string, std::vector<double>>> out;
    for (std::size_t k = 0; k < std::min(time.size(), data.size()); ++k)
        out.emplace_back(time[k], numbers(data[k]));
    return out;
}

// Runs `tmax` hours of the example under `stpt` (none when empty) through "ode45" in `run`.
const ExampleDir& ranWith(const ExampleDir& run, const std::string& stpt, const std::string& tmax,
                          const std::string& refine = "1") {
    run.settings("", refine);
    if (!stpt.empty()) run.dir.write("model.stpt", stpt);
    EXPECT_EQ(run.kesmor({"model", tmax}).status, 0) << run.returnMsg();
    return run;
}

// A perturbation that changes nothing must not change the run either: at every time that both
// runs stepped onto (the light switches and the end), the rows agree to the tolerance.
TEST(SpanCut, PerturbationThatChangesNothingKeepsTheUncutRows) {
    std::map<std::string, std::vector<double>> uncut;
    for (const auto& [t, y] : rows(ranWith(ExampleDir(), "", "48"))) uncut[t] = y;
    for (const char* stpt : {"4 10 1 f\n", "4 12 0 x\n", "4 10 1 f\n9 30 1 f\n"}) {
        std::size_t compared = 0;
        for (const auto& [t, y] : rows(ranWith(ExampleDir(), stpt, "48"))) {
            if (t != "12.000000" && t != "24.000000" && t != "36.000000" && t != "48.000000")
                continue;
            ++compared;
            ASSERT_EQ(y.size(), 19u);
            for (std::size_t i = 0; i < 19; ++i)
                EXPECT_NEAR(y[i], uncut.at(t)[i], 2e-5)
                    << stpt << " at " << t << ", y(" << i + 1 << ")";
        }
        EXPECT_EQ(compared, 4u) << stpt;
    }
}

TEST(SpanCut, PerturbationAtZeroShowsInTheFirstRow) {
    const double y4 = testing_support::exampleNumbers("States.txt").at(3);
    struct Case {
        const char* stpt;
        double first;
    };
    const Case cases[] = {
        {"4 0 5 a\n", 5}, {"4 0 0.5 f\n", 0.5 * y4}, {"4 0 1 x\n", y4 + 1}, {"4 0 -9 x\n", 0}};
    for (const Case& c : cases) {
        const auto r = rows(ranWith(ExampleDir(), c.stpt, "2"));
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.front().first, "0.000000");
        EXPECT_NEAR(r.front().second.at(3), c.first, 1e-6) << c.stpt;
    }
}

// The row at the border still holds the value from before the jump; the next span starts from
// the jumped value, which its first output point (a quarter of its first step on) shows.
TEST(SpanCut, PerturbationSetsTheStateTheNextSpanStartsFrom) {
    struct Case {
        const char* stpt;
        double (*after)(double before);
    };
    const Case cases[] = {
        {"4 10 5 a\n", [](double) { return 5.0; }},
        {"4 10 0.5 f\n", [](double y) { return 0.5 * y; }},
        {"4 10 1 x\n", [](double y) { return y + 1; }},
        {"4 10 -100 x\n", [](double) { return 0.0; }},  // clamped at 0
        {"4 10 -0.2 f\n", [](double) { return 0.0; }},
        {"4 10 5 a\n4 10 0.5 f\n", [](double) { return 2.5; }},   // in file order
        {"4 10 -100 x\n4 10 1 x\n", [](double) { return 1.0; }},  // clamped after each record
    };
    for (const Case& c : cases) {
        const auto r = rows(ranWith(ExampleDir(), c.stpt, "12", "4"));
        std::size_t k = 0;
        while (k < r.size() && r[k].first != "10.000000") ++k;
        ASSERT_LT(k + 1, r.size()) << c.stpt;
        EXPECT_EQ(std::count_if(r.begin(), r.end(),
                                [](const auto& row) { return row.first == "10.000000"; }),
                  1);
        const double before = r[k].second.at(3);
        EXPECT_NEAR(before, 0.585831, 1e-5) << c.stpt;  // the uncut run's value at 10 h
        const double expected = c.after(before);
        EXPECT_NEAR(r[k + 1].second.at(3), expected, 0.02 * expected + 1e-3) << c.stpt;
    }
}

TEST(SpanCut, FirstSpanThatGivesUpIsTheOneReported) {
    ExampleDir run;
    run.settings();
    run.parameter(25, testing_support::kBlowUpParameter25);
    run.dir.write("model.stpt", "4 10 1 f\n");
    EXPECT_EQ(run.kesmor({"model", "24"}).status, 2);
    EXPECT_EQ(run.returnMsg().rfind("ode45 did not reach the end of the span (0, 10): ", 0), 0u)
        << run.returnMsg();
}

}  // namespace
