// Stop times: right-hand sides that jump at known times (light schedules). No step crosses a
// stop time, the step that ends on one sees f from its own side only, the output row there has f
// evaluated at the stop time itself, and the next step restarts with the derivative from the new
// side.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "problems.hpp"

namespace solver_tests {
namespace {

using solvers::OdeOptions;
using solvers::OdeResult;
using solvers::OutputKind;

constexpr double decayRate = 0.2;

solvers::RhsFunction forcedDecay(double (*forcing)(double), double rate = decayRate) {
    return [forcing, rate](double t, const Vector& y, Vector& dy) {
        dy[0] = -rate * y[0] + forcing(t);
    };
}

std::vector<double> switchTimes(double end) {
    std::vector<double> times;
    for (double t = 12; t < end; t += 12) times.push_back(t);
    return times;
}

OdeOptions tolerances(double relTol) {
    OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol * 1e-3;
    return options;
}

class StopTimesTest : public testing::TestWithParam<MethodCase> {};

TEST_P(StopTimesTest, SquareWaveIsFollowedToTheToleranceWithStopTimes) {
    const double relTol = 1e-6;
    auto solve = [&](std::vector<double> stopTimes) {
        OdeOptions options = tolerances(relTol);
        options.StopTimes = std::move(stopTimes);
        return solveOde(GetParam().method, forcedDecay(squareWave), 0, 240, Vector::Zero(1),
                        options);
    };
    const OdeResult with = solve(switchTimes(240));
    const OdeResult without = solve({});
    const double exact = squareWaveExact(240, decayRate);
    const double errorWith = std::abs(with.y.back() - exact) / exact;
    const double errorWithout = std::abs(without.y.back() - exact) / exact;
    EXPECT_LT(errorWith, 20 * relTol);
    EXPECT_LE(errorWith, errorWithout);
    // Without them every switch costs a burst of rejected steps.
    EXPECT_LE(with.stats.failedSteps, 2 * 19);
    EXPECT_GE(without.stats.failedSteps, 3 * with.stats.failedSteps);
    RecordProperty("errorWith", std::to_string(errorWith));
    RecordProperty("errorWithout", std::to_string(errorWithout));
}

TEST(StopTimes, FifthOrderPairGainsTwoDigitsOnTheSquareWaveWithStopTimes) {
    const double relTol = 1e-6;
    const double exact = squareWaveExact(240, decayRate);
    OdeOptions options = tolerances(relTol);
    const double errorWithout =
        std::abs(solveOde(solvers::Method::DormandPrince45, forcedDecay(squareWave), 0, 240,
                          Vector::Zero(1), options)
                     .y.back() -
                 exact);
    options.StopTimes = switchTimes(240);
    const double errorWith =
        std::abs(solveOde(solvers::Method::DormandPrince45, forcedDecay(squareWave), 0, 240,
                          Vector::Zero(1), options)
                     .y.back() -
                 exact);
    EXPECT_GT(errorWithout, 30 * errorWith);
}

double pulse(double t) { return t >= 100 && t < 100.25 ? 1 : 0; }

TEST_P(StopTimesTest, PulseShorterThanMaxStepIsSeenOnlyWithStopTimes) {
    const double peak = (1 - std::exp(-decayRate * 0.25)) / decayRate;  // y(100.25)
    for (bool withStopTimes : {false, true}) {
        OdeOptions options = tolerances(1e-6);
        options.MaxStep = 1;
        if (withStopTimes) options.StopTimes = {100.25, 100};
        const OdeResult result =
            solveOde(GetParam().method, forcedDecay(pulse), 0, 240, Vector::Zero(1), options);
        const auto at = std::find(result.t.begin(), result.t.end(), 100.25);
        if (withStopTimes) {
            ASSERT_NE(at, result.t.end());
            EXPECT_NEAR(result.y[at - result.t.begin()], peak, 1e-6 * peak);
        } else {
            EXPECT_EQ(*std::max_element(result.y.begin(), result.y.end()), 0)
                << "the pulse is missed entirely";
        }
    }
}

TEST_P(StopTimesTest, BackwardSpanWithStopTimes) {
    // A slow decay, since backwards it grows: errors are amplified only tenfold over the span.
    const double relTol = 1e-6, rate = 0.01;
    OdeOptions options = tolerances(relTol);
    options.StopTimes = switchTimes(240);
    const OdeResult result = solveOde(GetParam().method, forcedDecay(squareWave, rate), 240, 0,
                                      Vector::Constant(1, squareWaveExact(240, rate)), options);
    EXPECT_EQ(result.t.back(), 0);
    const double scale = squareWaveExact(240, rate);
    double worst = 0;
    for (std::size_t k = 0; k < result.size(); ++k)
        worst = std::max(worst, std::abs(result.y[k] - squareWaveExact(result.t[k], rate)) / scale);
    EXPECT_LT(worst, 20 * relTol);
    EXPECT_LE(result.stats.failedSteps, 2 * 19);
}

/// Every evaluation and output call of a solve, in order.
struct Event {
    bool isEvaluation;
    double t;
};

TEST_P(StopTimesTest, StepEndingOnAStopTimeSeesOnlyItsOwnSide) {
    // Evaluations of a solve towards a stop time s, or towards the span end (where the wave
    // switches too), lie on the near side, up to the output call there; only the evaluations
    // that prepare that call and the restart come at s or beyond.
    const std::vector<double> stopTimes = switchTimes(96);
    for (double direction : {1.0, -1.0}) {
        std::vector<Event> events;
        OdeOptions options = tolerances(1e-5);
        options.StopTimes = stopTimes;
        options.Refine = 2;
        options.OutputFcn = [&](double t, const Vector&, OutputKind kind) {
            if (kind == OutputKind::Point) events.push_back({false, t});
            return 0;
        };
        const auto f = [&](double t, const Vector& y, Vector& dy) {
            events.push_back({true, t});
            forcedDecay(squareWave)(t, y, dy);
        };
        const double t0 = direction > 0 ? 0 : 96, tf = 96 - t0;
        solveOde(GetParam().method, f, t0, tf, Vector::Ones(1), options);

        std::vector<double> barriers = stopTimes;
        if (direction < 0) std::reverse(barriers.begin(), barriers.end());
        barriers.push_back(tf);
        std::size_t k = 0;
        for (double barrier : barriers) {
            // Backwards, the restart at a stop time is an evaluation of its own, just below it.
            const bool restartOfItsOwn = direction < 0 && barrier != tf;
            const std::size_t preparing = restartOfItsOwn ? 2 : 1;
            const std::size_t begin = k;
            while (k < events.size() && !(!events[k].isEvaluation && events[k].t == barrier)) ++k;
            ASSERT_LT(k, events.size()) << "no output row at " << barrier;
            ASSERT_GE(k - begin, preparing + 1);
            for (std::size_t e = begin; e + preparing < k; ++e) {
                if (events[e].isEvaluation) {
                    ASSERT_LT(direction * (events[e].t - barrier), 0)
                        << "evaluation at " << events[e].t << " before the row at " << barrier;
                }
            }
            EXPECT_EQ(events[k - 1].t, barrier) << "the row at a stop time has f evaluated there";
            if (restartOfItsOwn) {
                EXPECT_EQ(events[k - 2].t, std::nextafter(barrier, -INFINITY))
                    << "restart from the new side";
            }
        }
    }
}

TEST_P(StopTimesTest, ThousandsOfStopTimesAreEachLandedOn) {
    // A schedule switching every 0.01 h: unsorted, with duplicates and times outside the span.
    std::vector<double> stopTimes;
    for (int k = 9999; k >= 1; --k) stopTimes.push_back(k * 0.01);
    stopTimes.push_back(50 * 0.01);
    stopTimes.push_back(-3);
    stopTimes.push_back(250);
    OdeOptions options = tolerances(1e-4);
    options.StopTimes = stopTimes;
    options.Refine = 1;
    const Problem problem = decay();
    const OdeResult result =
        solveOde(GetParam().method, problem.f, 0, 100, problem.initial(), options);
    std::vector<double> inside(stopTimes.begin(), stopTimes.end() - 3);
    std::sort(inside.begin(), inside.end());
    std::size_t found = 0;
    for (double t : result.t) found += std::binary_search(inside.begin(), inside.end(), t);
    EXPECT_EQ(found, inside.size());
    EXPECT_EQ(result.t.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(ExplicitRk, StopTimesTest, testing::Values(dormandPrince, bogackiShampine),
                         methodName);
INSTANTIATE_TEST_SUITE_P(Multistep, StopTimesTest, testing::Values(ndf15), methodName);

}  // namespace
}  // namespace solver_tests
