// The search from the seeds a modeller has at hand, end to end: a forward run of a rough guess of
// the free period, in whatever unit the amounts are given, and seeds denser than the orbit needs
// or longer than NMax.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/example_dir.hpp"
#include "support/result_text.hpp"

namespace kesmor {
namespace {

using testing_support::ExampleDir;
using testing_support::exampleNumbers;
using testing_support::lines;
using testing_support::numbers;

// The parameters by the unit they carry in the model's formulas (model/formulas.hpp): thresholds
// (amounts), second-order rate constants (per amount and hour) and Hill exponents (none); all
// others are maximal rates (amounts per hour) and first-order rate constants (per hour).
const std::vector<int> kThresholds = {2,  5,  8,  11, 14, 17, 21, 23, 29, 31, 34, 37, 40,
                                      42, 47, 49, 54, 57, 61, 63, 68, 71, 73, 76, 79};
const std::vector<int> kSecondOrder = {25, 50};
const std::vector<int> kFirstOrder = {6,  12, 18, 19, 24, 26, 27, 32, 35, 38, 43, 44, 45, 51,
                                      52, 55, 58, 59, 64, 65, 66, 69, 74, 77, 80, 84, 85, 86};
const std::vector<int> kHillExponents = {3, 9, 15};

bool among(const std::vector<int>& list, int k) {
    return std::find(list.begin(), list.end(), k) != list.end();
}

std::string numberLines(const std::vector<double>& values) {
    std::ostringstream text;
    text.precision(17);
    for (const double v : values) text << v << "\n";
    return text.str();
}

// A parameter set and initial state with the amounts in a unit `unit` times the example's, and
// the rates (first-order constants and maximal rates) `rates` times the example's.
struct ModelInputs {
    std::vector<double> params, states;
};

ModelInputs modelInputs(double rates, double unit) {
    ModelInputs in{exampleNumbers("Params.txt"), exampleNumbers("States.txt")};
    for (int k = 1; k <= 86; ++k) {
        double& p = in.params[static_cast<std::size_t>(k - 1)];
        if (among(kHillExponents, k)) continue;
        if (among(kSecondOrder, k)) {
            p /= unit;
        } else if (among(kThresholds, k)) {
            p *= unit;
        } else {
            p *= among(kFirstOrder, k) ? rates : rates * unit;
        }
    }
    for (double& y : in.states) y *= unit;
    return in;
}

// The run's inputs: the example's files with these parameters and states, in constant darkness
// without a temperature schedule when `dark`; Time.txt and Data.txt are left as they are.
void lay(const ExampleDir& run, const ModelInputs& in, bool dark, const std::string& settings) {
    const std::string time = run.dir.exists("Time.txt") ? run.dir.read("Time.txt") : "";
    const std::string data = run.dir.exists("Data.txt") ? run.dir.read("Data.txt") : "";
    run.lay();
    if (dark) {
        run.dir.write("LD.txt", "0 0\n");
        std::filesystem::remove(run.dir.path() / "Temp.txt");
    }
    run.dir.write("Params.txt", numberLines(in.params));
    run.dir.write("States.txt", numberLines(in.states));
    run.dir.write("Settings.txt", settings);
    if (!time.empty()) run.dir.write("Time.txt", time);
    if (!data.empty()) run.dir.write("Data.txt", data);
}

const std::string kForward = "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n";
const std::string kDenseForward = "solver=ode45\nrelt=1e-9\nabst=1e-12\nmaxStep=0.5\nrefine=1\n";

std::vector<double> times(const ExampleDir& run) {
    std::vector<double> t;
    for (const std::string& line : lines(run.dir.read("Time.txt")))
        t.push_back(numbers(line).at(0));
    return t;
}

// Seeds of 0.9 and 1.1 times the free period, run forward from the example's initial state, with
// the amounts in four units: the same period, to 1e-6 of itself, on two parameter sets. (Below
// 1e-3 the six decimals of Data.txt leave too few digits of the seed's amounts.)
TEST(FreeRunningPeriod, IsFoundFromRoughSeedsInAnyUnit) {
    struct Set {
        const char* name;
        double rates;
        double period;  // by forward peaks and by shooting
    };
    for (const Set& set :
         {Set{"the example", 1, 24.0017823}, Set{"rates x 24/22", 24.0 / 22, 22.237071}})
        for (const double unit : {1.0, 1e-3, 1e5, 1e8})
            for (const double fraction : {0.9, 1.1}) {
                std::ostringstream name;
                name << set.name << ", unit " << unit << ", seed of " << fraction << " T";
                SCOPED_TRACE(name.str());
                const ModelInputs in = modelInputs(set.rates, unit);
                const std::string hours = std::to_string(fraction * set.period);
                ExampleDir run;
                lay(run, in, true, kForward);
                ASSERT_EQ(run.kesmor({"model", hours}).status, 0);
                lay(run, in, true, "solver=bvp4c\nNMax=1000\nperiod=free\n");
                ASSERT_EQ(run.kesmor({"model", hours}).status, 0);
                EXPECT_EQ(run.returnMsg(), "Limit cycle found successfully!");
                const std::vector<double> t = times(run);
                EXPECT_NEAR(t.back() - t.front(), set.period, 1e-6 * set.period);
            }
}

// Near the steady state of a parameter set that does not oscillate (P1 x 0.3), the free problem's
// solutions are the steady state with any period, and the ones that Newton's method reaches on the
// way there, of periods near zero or below: none of them is an orbit.
TEST(FreeRunningPeriod, ASteadyStateOrACollapsedPeriodIsNotFound) {
    ModelInputs in = modelInputs(1, 1);
    in.params[0] *= 0.3;
    ExampleDir run;
    lay(run, in, true, kForward);
    ASSERT_EQ(run.kesmor({"model", "1000"}).status, 0);
    in.states = numbers(lines(run.dir.read("Data.txt")).back());
    std::filesystem::remove(run.dir.path() / "Time.txt");
    std::filesystem::remove(run.dir.path() / "Data.txt");
    for (const char* hours : {"12", "20", "30"}) {
        SCOPED_TRACE(hours);
        lay(run, in, true, kForward);
        ASSERT_EQ(run.kesmor({"model", hours}).status, 0);
        const std::string seedTimes = run.dir.read("Time.txt");
        lay(run, in, true, "solver=bvp4c\nNMax=1000\nperiod=free\n");
        ASSERT_EQ(run.kesmor({"model", hours}).status, 0);
        EXPECT_EQ(run.returnMsg(), "BVS does not converge! Using seed instead.");
        EXPECT_EQ(run.dir.read("Time.txt"), seedTimes);
    }
}

// The entrained orbit from a seed of 24 h of a RelTol 1e-9 run: on the example (517 points) it is
// solved on the few dozen points the tolerance needs; on the stiff variant (P43, P44, P64, P65 x
// 1000; 4939 points) under NMax 1000, which that seed exceeds.
TEST(EntrainedOrbit, IsFoundFromASeedDenserThanItNeedsOrLongerThanNMax) {
    struct Case {
        const char* name;
        std::vector<int> stiffened;
        std::size_t seedAtLeast, foundAtMost;
    };
    for (const Case& c : {Case{"the example", {}, 500, 100},
                          Case{"the stiff variant", {43, 44, 64, 65}, 4000, 1000}}) {
        SCOPED_TRACE(c.name);
        ModelInputs in = modelInputs(1, 1);
        for (const int k : c.stiffened) in.params[static_cast<std::size_t>(k - 1)] *= 1000;
        ExampleDir run;
        lay(run, in, false, kDenseForward);
        ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
        const std::size_t seedPoints = times(run).size();
        EXPECT_GE(seedPoints, c.seedAtLeast);
        lay(run, in, false, "solver=bvp4c\nNMax=1000\n");
        ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
        EXPECT_EQ(run.returnMsg(), "Limit cycle found successfully!");
        const std::vector<double> t = times(run);
        EXPECT_LE(t.size(), c.foundAtMost);
        EXPECT_EQ(t.back(), 24);
        std::cout << "[ counts   ] " << c.name << ": seed of " << seedPoints << " points, orbit of "
                  << t.size() << "\n";
    }
}

}  // namespace
}  // namespace kesmor
