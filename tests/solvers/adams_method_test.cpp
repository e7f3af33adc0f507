// The Adams-Bashforth-Moulton method as a whole, on problems with exact solutions: convergence
// as RelTol shrinks, the order it chooses, the start, backward spans, jumps of f with and without
// stop times, output between steps, and a solution that cannot be followed.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "problems.hpp"
#include "solvers/driver.hpp"
#include "solvers/methods/adams.hpp"

namespace solver_tests {
namespace {

using solvers::Method;
using solvers::OdeOptions;
using solvers::OdeResult;

OdeOptions tolerances(double relTol, double absPerRel = 1e-3) {
    OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol * absPerRel;
    return options;
}

OdeResult solve(const Problem& problem, const OdeOptions& options) {
    return solveOde(Method::AdamsBashforthMoulton, problem.f, problem.t0, problem.tf,
                    problem.initial(), options);
}

double endError(const Problem& problem, const OdeResult& result) {
    return (row(result, result.size() - 1) - problem.exact(result.t.back()))
        .lpNorm<Eigen::Infinity>();
}

/// Slope of log(error) against log(RelTol), least squares.
double observedSlope(const std::vector<double>& relTols, const std::vector<double>& errors) {
    const double n = static_cast<double>(relTols.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < relTols.size(); ++i) {
        const double x = std::log(relTols[i]), y = std::log(errors[i]);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(AdamsMethod, KeplerOrbitConvergesAsRelTolShrinks) {
    const Problem problem = kepler(0.5);
    const std::vector<double> relTols = {1e-4, 1e-6, 1e-8, 1e-10, 1e-12};
    std::vector<double> errors;
    for (double relTol : relTols) {
        const OdeResult result = solve(problem, tolerances(relTol));
        ASSERT_EQ(result.t.back(), problem.tf);
        errors.push_back(endError(problem, result));
        // Over three revolutions the error of the phase grows; it stays within a fixed multiple.
        EXPECT_LT(errors.back(), 1000 * relTol) << "RelTol " << relTol;
        if (errors.size() > 1) {
            EXPECT_LT(errors.back(), errors[errors.size() - 2] / 10) << "RelTol " << relTol;
        }
    }
    EXPECT_NEAR(observedSlope(relTols, errors), 1, 0.2);
}

struct LinearCase {
    Problem problem;
    double relTol;
};

/// The case as test listings show it.
void PrintTo(const LinearCase& c, std::ostream* out) {
    *out << c.problem.name << " at RelTol " << c.relTol;
}

class AdamsLinear : public testing::TestWithParam<LinearCase> {};

TEST_P(AdamsLinear, GlobalErrorIsAboutTheTolerance) {
    const auto& [problem, relTol] = GetParam();
    const OdeResult result = solve(problem, tolerances(relTol));
    ASSERT_EQ(result.t.back(), problem.tf);
    double worst = 0;
    for (std::size_t k = 0; k < result.size(); ++k)
        worst = std::max(worst, relativeError(row(result, k), problem.exact(result.t[k])));
    EXPECT_LT(worst, 10 * relTol) << problem.name << " at RelTol " << relTol;
    EXPECT_GT(worst, 1e-3 * relTol) << problem.name << ": not the solution of a looser integration";
}

std::vector<LinearCase> linearCases() {
    std::vector<LinearCase> cases;
    for (double relTol : {1e-3, 1e-6, 1e-9, 1e-12}) {
        cases.push_back({decay(), relTol});
        cases.push_back({dampedOscillator(), relTol});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ExponentialSolutions, AdamsLinear, testing::ValuesIn(linearCases()),
                         [](const testing::TestParamInfo<LinearCase>& info) {
                             return info.param.problem.name + "_" + std::to_string(info.index / 2);
                         });

/// Runs the stepper itself through the driver, so that its order statistics can be read.
struct Observed {
    OdeResult result;
    std::array<long, solvers::kAdamsMaxOrder + 1> stepsAtOrder;
};

Observed observe(const Problem& problem, double relTol, const std::vector<double>& stopTimes = {}) {
    const solvers::ErrorNorm norm(relTol, relTol * 1e-3);
    solvers::RhsEvaluator rhs(problem.f, problem.initial().size(), 1);
    solvers::AdamsBashforthMoulton stepper(rhs, norm, problem.initial().size());
    const solvers::OutputFunction none;
    const solvers::DriverOptions options{(problem.tf - problem.t0) / 10, 1, none, stopTimes, true};
    OdeResult result =
        integrate(stepper, rhs, norm, problem.t0, problem.tf, problem.initial(), options);
    return {std::move(result), stepper.stepsAtOrder()};
}

double meanOrder(const Observed& run) {
    double sum = 0;
    for (int k = 1; k <= solvers::kAdamsMaxOrder; ++k)
        sum += k * static_cast<double>(run.stepsAtOrder[k]);
    return sum / static_cast<double>(run.result.stats.steps);
}

TEST(AdamsMethod, OrderRisesAboveEightAtTightTolerances) {
    const Problem problem = kepler(0.5);
    const Observed tight = observe(problem, 1e-12);
    const long high = std::accumulate(tight.stepsAtOrder.begin() + 9, tight.stepsAtOrder.end(), 0L);
    EXPECT_GT(high, tight.result.stats.steps / 2) << "steps at orders 9 to 12";
    EXPECT_GT(tight.stepsAtOrder[12], 0);

    double previous = 0;
    for (double relTol : {1e-3, 1e-6, 1e-9, 1e-12}) {
        const double mean = meanOrder(observe(problem, relTol));
        EXPECT_GT(mean, previous + 0.5) << "mean order at RelTol " << relTol;
        previous = mean;
    }
}

TEST(AdamsMethod, StartsAtOrderOneAndDoublesTheStepWhileRaisingTheOrder) {
    const Observed run = observe(kepler(0.5), 1e-9);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(run.stepsAtOrder[k], 1) << "order " << k;
    const std::vector<double>& t = run.result.t;
    ASSERT_GT(t.size(), 5u);
    EXPECT_LT(t[1] - t[0], 1e-3);
    for (int j = 1; j <= 3; ++j)
        EXPECT_DOUBLE_EQ(t[j + 1] - t[j], 2 * (t[j] - t[j - 1])) << "step " << j + 1;
}

TEST(AdamsMethod, RestartsAtEveryStopTimeAsAtTheSpanStart) {
    const Problem problem = kepler(0.5);
    const std::vector<double> stops = {5, 10, 15};
    const Observed plain = observe(problem, 1e-9);
    const Observed stopped = observe(problem, 1e-9, stops);
    EXPECT_EQ(plain.stepsAtOrder[1], 1);
    EXPECT_EQ(stopped.stepsAtOrder[1], 1 + static_cast<long>(stops.size()));
    const std::vector<double>& t = stopped.result.t;
    for (double stop : stops) {
        const auto at = std::find(t.begin(), t.end(), stop);
        ASSERT_NE(at, t.end()) << "row at " << stop;
        EXPECT_LT(at[1] - at[0], 1e-3) << "first step after " << stop;
    }
    const double plainError = endError(problem, plain.result);
    EXPECT_LT(endError(problem, stopped.result), 10 * plainError);
}

TEST(AdamsMethod, BackwardSpanMirrorsTheForwardOne) {
    // From the periapsis the orbit backwards in time is the mirror image of the orbit forwards:
    // (x, y, x', y')(-t) = (x, -y, -x', y')(t). A method that treats both directions alike takes
    // mirrored steps and makes mirrored errors.
    const Problem forward = kepler(0.5);
    Problem backward = forward;
    backward.tf = -forward.tf;
    for (double relTol : {1e-6, 1e-10}) {
        const OdeResult ahead = solve(forward, tolerances(relTol));
        const OdeResult back = solve(backward, tolerances(relTol));
        ASSERT_EQ(back.t.back(), backward.tf);
        ASSERT_EQ(back.size(), ahead.size());
        for (std::size_t k = 1; k < back.size(); ++k) {
            ASSERT_LT(back.t[k], back.t[k - 1]);
            EXPECT_NEAR(back.t[k], -ahead.t[k], 1e-12 * ahead.t[k]) << "output point " << k;
        }
        EXPECT_NEAR(endError(backward, back), endError(forward, ahead),
                    0.01 * endError(forward, ahead));
        EXPECT_LT(endError(backward, back), 1000 * relTol);
    }
}

/// y' = -rate(t) y, y(0) = 1, with rate 0.5 outside the window [3, 4) and 4 inside: a
/// parameter window, with the piecewise exponential solution.
double windowRate(double t) { return t >= 3 && t < 4 ? 4 : 0.5; }

Problem parameterWindow(double t0, double tf) {
    return {"parameterWindow",
            [](double t, const Vector& y, Vector& dy) { dy[0] = -windowRate(t) * y[0]; },
            [](double t) {
                const double exponent = 0.5 * std::min(t, 3.0) + 4 * std::clamp(t - 3, 0.0, 1.0) +
                                        0.5 * std::max(t - 4, 0.0);
                return Vector::Constant(1, std::exp(-exponent));
            },
            t0, tf};
}

TEST(AdamsMethod, ParameterWindowIsFollowedToTheToleranceInBothDirections) {
    for (const auto& [t0, tf] : {std::pair{0.0, 10.0}, std::pair{10.0, 0.0}}) {
        const Problem problem = parameterWindow(t0, tf);
        for (double relTol : {1e-6, 1e-9}) {
            OdeOptions options = tolerances(relTol);
            options.StopTimes = {3, 4};
            const OdeResult result = solve(problem, options);
            const double error = relativeError(row(result, result.size() - 1), problem.exact(tf));
            EXPECT_LT(error, 10 * relTol) << "from " << t0 << " at RelTol " << relTol;
            // Restarted with the derivative from the new side, the steps meet no jump.
            EXPECT_LE(result.stats.failedSteps, 2) << "from " << t0 << " at RelTol " << relTol;
            for (double stop : {3.0, 4.0})
                EXPECT_NE(std::find(result.t.begin(), result.t.end(), stop), result.t.end())
                    << "row at " << stop;
        }
    }
}

TEST(AdamsMethod, SquareWaveOverTenDaysIsFollowedToTheToleranceWithStopTimes) {
    // y' = -0.2 y + L(t), y(0) = 0, L = 1 in the first 12 h of every day and 0 in the rest.
    const auto light = [](double t) { return std::fmod(t, 24.0) < 12 ? 1.0 : 0.0; };
    const auto f = [light](double t, const Vector& y, Vector& dy) {
        dy[0] = -0.2 * y[0] + light(t);
    };
    double exact = 0;
    for (double start = 0; start < 240; start += 12)
        exact = light(start) / 0.2 + (exact - light(start) / 0.2) * std::exp(-0.2 * 12);
    for (double relTol : {1e-6, 1e-9}) {
        OdeOptions options = tolerances(relTol);
        for (double t = 12; t < 240; t += 12) options.StopTimes.push_back(t);
        const OdeResult result =
            solveOde(Method::AdamsBashforthMoulton, f, 0, 240, Vector::Zero(1), options);
        EXPECT_LT(std::abs(result.y.back() - exact), 10 * relTol * exact) << "RelTol " << relTol;
        EXPECT_LE(result.stats.failedSteps, 19) << "RelTol " << relTol;
    }
}

TEST(AdamsMethod, PulseShorterThanMaxStepIsResolvedWithStopTimes) {
    // y' = -0.2 y + pulse(t), y(0) = 0, with a pulse of 1 over [100, 100.25) only.
    const auto f = [](double t, const Vector& y, Vector& dy) {
        dy[0] = -0.2 * y[0] + (t >= 100 && t < 100.25);
    };
    const double peak = (1 - std::exp(-0.2 * 0.25)) / 0.2;
    OdeOptions options = tolerances(1e-6);
    options.MaxStep = 1;
    options.StopTimes = {100, 100.25};
    const OdeResult result =
        solveOde(Method::AdamsBashforthMoulton, f, 0, 240, Vector::Zero(1), options);
    const auto at = std::find(result.t.begin(), result.t.end(), 100.25);
    ASSERT_NE(at, result.t.end());
    EXPECT_NEAR(result.y[at - result.t.begin()], peak, 1e-6 * peak);
    EXPECT_NEAR(result.y.back(), peak * std::exp(-0.2 * (240 - 100.25)), 1e-5 * result.y.back());
}

TEST(AdamsMethod, JumpSteppedThroughIsCaughtByRejections) {
    // Without stop times the error estimate sees the jump, the step shrinks onto it and the
    // order falls back to 1; the error of the whole span stays near the tolerance.
    const Problem problem = parameterWindow(0, 10);
    const double relTol = 1e-8;
    const OdeResult result = solve(problem, tolerances(relTol));
    EXPECT_GT(result.stats.failedSteps, 6);
    const double error = relativeError(row(result, result.size() - 1), problem.exact(10));
    EXPECT_LT(error, 100 * relTol);
}

TEST(AdamsMethod, RefineRowsComeFromTheInterpolantAndSeeTheirOwnEvaluation) {
    const Problem problem = kepler(0.5);
    OdeOptions options = tolerances(1e-9);
    options.Refine = 4;
    double lastT = NAN;
    Vector lastY;
    long mismatches = 0, points = 0;
    const solvers::RhsFunction f = [&](double t, const Vector& y, Vector& dy) {
        lastT = t;
        lastY = y;
        problem.f(t, y, dy);
    };
    options.OutputFcn = [&](double t, const Vector& y, solvers::OutputKind kind) {
        if (kind == solvers::OutputKind::Point) {
            ++points;
            mismatches += !(lastT == t && lastY == y);
        }
        return 0;
    };
    const OdeResult result =
        solveOde(Method::AdamsBashforthMoulton, f, 0, 20, problem.initial(), options);
    ASSERT_EQ(result.size(), 1 + 4 * static_cast<std::size_t>(result.stats.steps));
    EXPECT_EQ(points, 4 * result.stats.steps);
    EXPECT_EQ(mismatches, 0);

    // Between the ends of a step the global error changes little; what departs from its linear
    // course is the error of the interpolant, which must be of the size of a local error.
    double departure = 0;
    for (std::size_t s = 0; s + 4 < result.size(); s += 4) {
        const Vector e0 = row(result, s) - problem.exact(result.t[s]);
        const Vector e1 = row(result, s + 4) - problem.exact(result.t[s + 4]);
        for (std::size_t j = 1; j < 4; ++j) {
            const double theta = j / 4.0;
            EXPECT_DOUBLE_EQ(result.t[s + j],
                             result.t[s] + theta * (result.t[s + 4] - result.t[s]));
            const Vector e = row(result, s + j) - problem.exact(result.t[s + j]);
            departure =
                std::max(departure, (e - (1 - theta) * e0 - theta * e1).lpNorm<Eigen::Infinity>());
        }
    }
    EXPECT_LT(departure, 5 * options.RelTol);
}

TEST(AdamsMethod, CandidatePassedOverLeavesTheHistoryIntact) {
    // The contract allows an attempt that is never accepted: the attempt after it starts from
    // the history as it was. Steps of 1e-3, each preceded by a candidate of half the size.
    const Problem problem = kepler(0.5);
    const solvers::ErrorNorm norm(1e-3, 1e-6);
    const auto run = [&](bool passOver) {
        solvers::RhsEvaluator rhs(problem.f, 4, 1);
        solvers::AdamsBashforthMoulton stepper(rhs, norm, 4);
        Vector dydt(4);
        problem.f(0, problem.initial(), dydt);
        stepper.start(0, problem.initial(), dydt);
        for (int j = 0; j < 500; ++j) {
            const double t = stepper.time();
            if (passOver) {
                EXPECT_LE(stepper.attempt(t + 5e-4).errorNorm, 1);
            }
            EXPECT_LE(stepper.attempt(t + 1e-3).errorNorm, 1);
            stepper.accept();
        }
        return Vector(stepper.state());
    };
    const Vector direct = run(false);
    EXPECT_LT((run(true) - direct).lpNorm<Eigen::Infinity>(), 1e-12);
    EXPECT_LT((direct - problem.exact(0.5)).lpNorm<Eigen::Infinity>(), 1e-6);
}

TEST(AdamsMethod, SolutionThatBlowsUpEndsEarlyWithTheWarning) {
    // y' = y^2, y(0) = 1: y = 1 / (1 - t), infinite at t = 1.
    const Problem blowUp{"blowUp", [](double, const Vector& y, Vector& dy) { dy[0] = y[0] * y[0]; },
                         [](double t) { return Vector::Constant(1, 1 / (1 - t)); }, 0, 2};
    solvers::clearLastWarning();
    const OdeResult result = solve(blowUp, tolerances(1e-6));
    EXPECT_EQ(solvers::lastWarning().identifier, solvers::stepSizeTooSmallId);
    // The numerical solution reaches its singularity close to the true one.
    EXPECT_NEAR(result.t.back(), 1, 0.01);
    EXPECT_GT(result.y.back(), 1e6);
}

}  // namespace
}  // namespace solver_tests
