// Whole solves with the explicit pairs: accuracy against exact solutions, convergence, work,
// spans in both directions, Refine, MaxStep, the early return with a warning, option validation.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "problems.hpp"
#include "solvers/progress_watch.hpp"

namespace solver_tests {
namespace {

using solvers::OdeOptions;
using solvers::OdeResult;
using solvers::OutputKind;
using solvers::solveOde;

// Ties AbsTol to RelTol, a thousandth of it, so one number sets the accuracy: 1e-5 gives AbsTol
// 1e-8. For components of size near 1 the relative part then dominates.
OdeOptions tolerances(double relTol) {
    OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol * 1e-3;
    return options;
}

/// Largest relative error over all output points of a result.
double worstError(const OdeResult& result, const Problem& problem) {
    double worst = 0;
    for (std::size_t k = 0; k < result.size(); ++k)
        worst = std::max(worst, relativeError(row(result, k), problem.exact(result.t[k])));
    return worst;
}

// The parameter is one method description. The suite is instantiated further down with the two
// explicit pairs, so each TEST_P here runs once per pair, while the plain TEST cases name their
// method themselves.
class SolveOdeTest : public testing::TestWithParam<MethodCase> {};

// Solves each problem at three tolerances and divides the worst error by the tolerance. An error
// of 3e-6 at RelTol 1e-7 gives a ratio of 30. The ratios must stay below the problem's bound, and
// the first and last may differ by less than half a decade, a factor of about 3.2.
TEST_P(SolveOdeTest, GlobalErrorIsProportionalToTheTolerance) {
    struct Case {
        Problem problem;
        double bound;
    };
    // Three orbits of the two-body problem turn local errors into phase errors that keep growing.
    const Case cases[] = {
        {decay(), 20}, {periodicGrowth(), 20}, {dampedOscillator(), 20}, {kepler(0.5), 200}};
    for (const Case& c : cases) {
        std::vector<double> ratios;
        for (double relTol : {1e-5, 1e-7, 1e-9}) {
            OdeOptions options = tolerances(relTol);
            const OdeResult result = solveOde(GetParam().method, c.problem.f, c.problem.t0,
                                              c.problem.tf, c.problem.initial(), options);
            // A solve that ends early still returns a result, and its short stretch could look
            // accurate, so the end time is checked before the error is used.
            ASSERT_EQ(result.t.back(), c.problem.tf) << c.problem.name;
            ratios.push_back(worstError(result, c.problem) / relTol);
        }
        for (double ratio : ratios) EXPECT_LT(ratio, c.bound) << c.problem.name;
        // Proportional: the error per unit tolerance stays put over four decades.
        EXPECT_LT(std::abs(std::log10(ratios.front() / ratios.back())), 0.5) << c.problem.name;
    }
}

// With error proportional to steps^-p, p is the log of the error ratio over the log of the step
// ratio. If ten times the steps cut the error by 1e5, the order is 5 / 1 = 5. Accepted steps stand
// for work here; failed attempts are not counted.
TEST_P(SolveOdeTest, ErrorFallsWithWorkAtTheMethodsOrder) {
    const MethodCase& method = GetParam();
    const Problem problem = kepler(0.5);
    auto run = [&](double relTol) {
        const OdeResult result =
            solveOde(method.method, problem.f, 0, 20, problem.initial(), tolerances(relTol));
        return std::pair{relativeError(row(result, result.size() - 1), problem.exact(20)),
                         static_cast<double>(result.stats.steps)};
    };
    // The two runs lie six decades of tolerance apart, so the result is an average order over that
    // range. The tight run must take more steps than the loose one, or the quotient has no
    // meaning.
    const auto [looseError, looseSteps] = run(1e-5);
    const auto [tightError, tightSteps] = run(1e-11);
    const double order = std::log(looseError / tightError) / std::log(tightSteps / looseSteps);
    RecordProperty("observedOrder", std::to_string(order));
    EXPECT_NEAR(order, method.order, 0.3);
}

TEST_P(SolveOdeTest, WorkCountsShowTheSharedStage) {
    // One evaluation at the start, one for the initial step, then the new stages of each attempt.
    const MethodCase& method = GetParam();
    const Problem problem = kepler(0.5);
    for (double relTol : {1e-3, 1e-6, 1e-9}) {
        const OdeResult result =
            solveOde(method.method, problem.f, 0, 20, problem.initial(), tolerances(relTol));
        const auto& stats = result.stats;
        // A failed attempt costs as many evaluations as an accepted one. With 6 new evaluations
        // per attempt, 100 steps and 5 failures make 2 + 6 * 105 = 632. The equality is exact, so
        // one extra call of f anywhere in the solve breaks it.
        EXPECT_EQ(stats.rhsEvals,
                  2 + method.newEvaluationsPerAttempt * (stats.steps + stats.failedSteps));
        EXPECT_EQ(stats.outputEvals, 0) << "no callback, no evaluations for output";
        // The constant 10 leaves room for short solves: 40 steps allow at most 29 failures.
        EXPECT_LT(stats.failedSteps, stats.steps / 2 + 10);
        RecordProperty(
            "relTol" + std::to_string(relTol),
            std::to_string(stats.steps) + " steps, " + std::to_string(stats.failedSteps) +
                " failed, " + std::to_string(stats.rhsEvals) + " f, error " +
                std::to_string(relativeError(row(result, result.size() - 1), problem.exact(20))));
    }
}

// Starts from the exact state at tf and integrates down to t0. The exact solution holds at every
// time, so worstError works unchanged on a result with falling times.
TEST_P(SolveOdeTest, BackwardSpanReturnsToTheInitialValue) {
    for (const Problem& problem : {decay(), kepler(0.5)}) {
        const double relTol = 1e-7;
        const OdeResult result = solveOde(GetParam().method, problem.f, problem.tf, problem.t0,
                                          problem.exact(problem.tf), tolerances(relTol));
        for (std::size_t k = 1; k < result.size(); ++k)
            ASSERT_LT(result.t[k], result.t[k - 1]) << problem.name;
        // Exact equality: the last step has to land on the end of the span itself, not within
        // rounding of it.
        EXPECT_EQ(result.t.back(), problem.t0);
        EXPECT_LT(worstError(result, problem), 200 * relTol) << problem.name;
    }
}

TEST_P(SolveOdeTest, RefineAddsAccurateInterpolatedRows) {
    const MethodCase& method = GetParam();
    const Problem problem = kepler(0.5);
    const double relTol = 1e-6;
    // The unset option stands for the method's own default, which differs from asking for a given
    // number of rows.
    for (std::optional<double> refine :
         {std::optional<double>{}, std::optional<double>{1}, std::optional<double>{3}}) {
        OdeOptions options = tolerances(relTol);
        options.Refine = refine;
        const OdeResult result =
            solveOde(method.method, problem.f, 0, 20, problem.initial(), options);
        // Rows are the start plus perStep for each accepted step, so 50 steps at Refine 3 give 1 +
        // 3 * 50 = 151. Failed attempts add none.
        const long perStep = refine ? static_cast<long>(*refine) : method.defaultRefine;
        EXPECT_EQ(result.size(), static_cast<std::size_t>(1 + perStep * result.stats.steps));
        // Strictly rising times also rule out a step end being written twice, once as an
        // interpolated row and once as the step's own.
        for (std::size_t k = 1; k < result.size(); ++k) ASSERT_GT(result.t[k], result.t[k - 1]);
        // Interpolated rows are about as accurate as the step rows.
        EXPECT_LT(worstError(result, problem), 200 * relTol);
    }
}

TEST_P(SolveOdeTest, NoStepIsLongerThanMaxStep) {
    struct Case {
        Problem problem;
        std::optional<double> maxStep;
        double longest;
    };
    const Case cases[] = {
        {kepler(0.5), 0.3, 0.3}, {decay(), std::nullopt, 0.5},  // default: a tenth of the span
    };
    for (const Case& c : cases) {
        // A loose tolerance lets the error control ask for long steps, which gives the limit a
        // chance to bind.
        OdeOptions options = tolerances(1e-3);
        options.MaxStep = c.maxStep;
        // One row per step makes the gap between rows the step length. With Refine 3 a step of 0.9
        // would show as gaps of 0.3 and pass unnoticed.
        options.Refine = 1;
        const OdeResult result = solveOde(GetParam().method, c.problem.f, c.problem.t0,
                                          c.problem.tf, c.problem.initial(), options);
        for (std::size_t k = 1; k < result.size(); ++k)
            ASSERT_LE(result.t[k] - result.t[k - 1], c.longest) << c.problem.name << " row " << k;
        EXPECT_EQ(result.t.back(), c.problem.tf);
    }
}

/// Output calls of a solve, kind and time.
struct Calls {
    std::vector<std::pair<OutputKind, double>> list;
    // The callback holds a pointer to this object, so the object must stay in place and outlive
    // the solve. Returning 0 lets the solve go on.
    solvers::OutputFunction recorder() {
        return [this](double t, const Vector&, OutputKind kind) {
            list.emplace_back(kind, t);
            return 0;
        };
    }
};

TEST_P(SolveOdeTest, StepTooSmallEndsTheSolveWithAWarning) {
    struct Case {
        std::string name;
        solvers::RhsFunction f;
        double tEnd;
        std::string reason;
    };
    // With y(0) = 1 the first solution is 1 / (1 - t), which has no value at t = 1. In the last
    // case not even one step is possible, so the result ends at the start time 0.
    const Case cases[] = {
        {"blow-up of y' = y^2 at t = 1",
         [](double, const Vector& y, Vector& dy) { dy = y.cwiseProduct(y); }, 1, "error test"},
        {"f not finite after t = 0.5",
         [](double t, const Vector& y, Vector& dy) {
             dy = t > 0.5 ? Vector::Constant(1, NAN) : Vector(-y);
         },
         0.5, "not finite"},
        {"f not finite at the start",
         [](double, const Vector&, Vector& dy) { dy.setConstant(INFINITY); }, 0, "not finite"},
    };
    for (const Case& c : cases) {
        // The last warning outlives a solve. Without clearing it, the warning of the previous case
        // could satisfy the checks of this one.
        solvers::clearLastWarning();
        Calls calls;
        OdeOptions options = tolerances(1e-6);
        options.OutputFcn = calls.recorder();
        const OdeResult result = solveOde(GetParam().method, c.f, 0, 2, Vector::Ones(1), options);
        const double reached = result.t.back();
        EXPECT_NEAR(reached, c.tEnd, 1e-3) << c.name;
        EXPECT_EQ(solvers::lastWarning().identifier, solvers::stepSizeTooSmallId) << c.name;
        const std::string& text = solvers::lastWarning().text;
        char time[40];
        // 17 significant digits identify a double uniquely, so the text must name exactly the time
        // of the last row. The longest such number has 24 characters, which fits the buffer with
        // the prefix.
        std::snprintf(time, sizeof time, "t = %.17g", reached);
        EXPECT_NE(text.find(time), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        ASSERT_FALSE(calls.list.empty());
        // Done is still sent when the solve gives up, and at the time of the last row.
        EXPECT_EQ(calls.list.back(), std::pair(OutputKind::Done, reached)) << c.name;
    }
}

TEST(SolveOde, SpanThatWouldNeverEndStopsWithAWarning) {
    // Explicit steps are held near 3e-9 by stability on a span of 1e6: about 3e17 steps.
    const solvers::RhsFunction stiff = [](double t, const Vector& y, Vector& dy) {
        dy[0] = -1e9 * (y[0] - std::cos(t));
    };
    solvers::clearLastWarning();
    const OdeResult result = solveOde(solvers::Method::DormandPrince45, stiff, 0, 1e6,
                                      Vector::Ones(1), tolerances(1e-3));
    EXPECT_EQ(solvers::lastWarning().identifier, solvers::stalledId);
    // The solve must give up within the first millionth of the span.
    EXPECT_LT(result.t.back(), 1);
    EXPECT_NE(solvers::lastWarning().text.find("would need more than"), std::string::npos)
        << solvers::lastWarning().text;
}

TEST(SolveOde, SpanWhoseStepsGrowGeometricallyFromATinyStartEnds) {
    // y = cos(ln(t + 1e-12)) has every time scale from 1e-12 to the span's 1e13: the steps grow
    // by a constant factor from 1e-12 to 1e9. The first window of attempts covers less than
    // 1e-12 of the span; the later ones grow with the steps.
    const double offset = 1e-12, end = 1e13;
    // This is the derivative of cos(ln(t + offset)) and does not depend on y, so stability never
    // limits the step; only accuracy does.
    const solvers::RhsFunction f = [offset](double t, const Vector&, Vector& dy) {
        dy[0] = -std::sin(std::log(t + offset)) / (t + offset);
    };
    solvers::clearLastWarning();
    const OdeResult result =
        solveOde(solvers::Method::BogackiShampine23, f, 0, end,
                 Vector::Constant(1, std::cos(std::log(offset))), tolerances(3e-13));
    EXPECT_EQ(solvers::lastWarning().identifier, "") << solvers::lastWarning().text;
    ASSERT_EQ(result.t.back(), end);
    // The solve has to outlast one window of attempts, or a quiet end would say nothing about the
    // progress check.
    EXPECT_GT(result.stats.steps + result.stats.failedSteps, solvers::ProgressWatch::window);
    // This check and the next prove the growth: the first gap between rows is below 1e-12 and the
    // last above 1e8, a ratio of more than 1e20.
    EXPECT_LT(result.t[1] - result.t[0], 1e-12);
    EXPECT_GT(result.t.back() - result.t[result.size() - 2], 1e8);
    EXPECT_NEAR(result.y.back(), std::cos(std::log(end + offset)), 1e-6);
}

// Start and end are both 3. The result is the given state alone, and the callback sees Init and
// Done with no Point between them.
TEST_P(SolveOdeTest, EmptySpanGivesTheStartOnly) {
    Calls calls;
    OdeOptions options;
    options.OutputFcn = calls.recorder();
    const Problem problem = decay();
    const OdeResult result = solveOde(GetParam().method, problem.f, 3, 3, Vector::Ones(1), options);
    EXPECT_EQ(result.t, std::vector<double>{3});
    EXPECT_EQ(result.y, std::vector<double>{1});
    EXPECT_EQ(result.stats.steps, 0);
    EXPECT_EQ(calls.list, (std::vector<std::pair<OutputKind, double>>{{OutputKind::Init, 3},
                                                                      {OutputKind::Done, 3}}));
}

TEST_P(SolveOdeTest, TinyRelTolIsRaisedQuietly) {
    solvers::clearLastWarning();
    const Problem problem = decay();
    OdeOptions options;
    // Far below the spacing of doubles near 1, about 2.2e-16, so no step could meet it as given.
    // The solve must still reach the end, accurately and without a warning.
    options.RelTol = 1e-20;
    options.AbsTol = 1e-20;
    const OdeResult result =
        solveOde(GetParam().method, problem.f, 0, 1, problem.initial(), options);
    EXPECT_EQ(result.t.back(), 1);
    EXPECT_LT(relativeError(row(result, result.size() - 1), problem.exact(1)), 1e-12);
    EXPECT_TRUE(solvers::lastWarning().identifier.empty());
    EXPECT_TRUE(solvers::lastWarning().text.empty());
}

INSTANTIATE_TEST_SUITE_P(ExplicitRk, SolveOdeTest, testing::Values(dormandPrince, bogackiShampine),
                         methodName);

TEST(SolveOdeOptions, InvalidValuesAreRejectedByName) {
    struct Case {
        std::string expected;
        // Spoils one value of otherwise valid input: an option or the end time. The lambdas
        // capture nothing, so they convert to plain function pointers.
        void (*spoil)(OdeOptions&, double&);
    };
    const Case cases[] = {
        {"RelTol = nan", [](OdeOptions& o, double&) { o.RelTol = NAN; }},
        {"RelTol = 0", [](OdeOptions& o, double&) { o.RelTol = 0; }},
        {"RelTol = -0.001", [](OdeOptions& o, double&) { o.RelTol = -1e-3; }},
        {"AbsTol = nan", [](OdeOptions& o, double&) { o.AbsTol = NAN; }},
        {"AbsTol = -1", [](OdeOptions& o, double&) { o.AbsTol = -1; }},
        {"AbsTol = 0", [](OdeOptions& o, double&) { o.AbsTol = 0; }},
        {"MaxStep = nan", [](OdeOptions& o, double&) { o.MaxStep = NAN; }},
        {"MaxStep = 0", [](OdeOptions& o, double&) { o.MaxStep = 0; }},
        {"MaxStep = -2", [](OdeOptions& o, double&) { o.MaxStep = -2; }},
        {"Refine = nan", [](OdeOptions& o, double&) { o.Refine = NAN; }},
        {"Refine = 0", [](OdeOptions& o, double&) { o.Refine = 0; }},
        {"Refine = -3", [](OdeOptions& o, double&) { o.Refine = -3; }},
        {"Refine = 2.5", [](OdeOptions& o, double&) { o.Refine = 2.5; }},
        {"Refine = inf", [](OdeOptions& o, double&) { o.Refine = INFINITY; }},
        {"tf = inf", [](OdeOptions&, double& tf) { tf = INFINITY; }},
        {"tf = nan", [](OdeOptions&, double& tf) { tf = NAN; }},
        {"JacobianPattern: it must be 1 x 1",
         [](OdeOptions& o, double&) { o.JacobianPattern.setConstant(2, 2, true); }},
    };
    // One component, which is why the 2 x 2 pattern above is the wrong size.
    const Problem problem = decay();
    for (const Case& c : cases) {
        // Options and end time are made afresh for each case, so one bad value cannot hide the
        // next.
        OdeOptions options;
        double tf = 1;
        c.spoil(options, tf);
        for (const MethodCase& method : {dormandPrince, bogackiShampine}) {
            try {
                solveOde(method.method, problem.f, 0, tf, problem.initial(), options);
                // Reached only when nothing was thrown. It records a failure without leaving the
                // loop, so the remaining cases still run.
                ADD_FAILURE() << c.expected << " accepted";
            } catch (const solvers::SolverError& e) {
                EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
}  // namespace solver_tests
