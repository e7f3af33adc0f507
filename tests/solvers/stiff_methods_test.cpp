// The one-step stiff methods on published stiff problems: the reference reached within the
// tolerance, work that shows Jacobian and LU reuse, the observed order at fixed steps on a
// smooth non-autonomous problem, backward spans, Refine rows, and a singular iteration matrix.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "problems.hpp"
#include "solvers/fd_jacobian.hpp"
#include "stiff_problems.hpp"

namespace solver_tests {
namespace {

using solvers::OdeOptions;
using solvers::OdeResult;
using stiff_problems::Problem;

OdeResult solve(const MethodCase& method, const Problem& p, double relTol, long refine = 1) {
    OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol * p.absPerRel;
    options.Refine = static_cast<double>(refine);
    return solvers::solveOde(method.method, p.f, p.t0, p.tf, p.y0, options);
}

struct AccuracyCase {
    const MethodCase* method;
    Problem problem;
    double relTol;
    /// Allowed error in units of the tolerance (scaledError): 10 unless noted.
    double bound;
};

// The global error of a second-order method under a per-step error test grows relative to the
// tolerance like RelTol^(-1/3) (more, shorter steps, each contributing up to the tolerance), so
// at 1e-6 the errors on the long and sensitive problems (HIRES near its end, where nearby
// solutions diverge; van der Pol, whose relaxation jumps turn a timing error into a large one)
// are some 10 times those at 1e-3. The bounds above 10 are those cases, set at about twice the
// error measured, so that a loss of accuracy still shows.
std::vector<AccuracyCase> accuracyCases() {
    using namespace stiff_problems;
    return {
        {&rosenbrock23, robertson(40), 1e-3, 10},
        {&rosenbrock23, robertson(40), 1e-6, 10},
        {&rosenbrock23, robertson(1e5), 1e-3, 10},
        {&rosenbrock23, robertson(1e5), 1e-6, 10},
        {&rosenbrock23, robertson(1e11), 1e-3, 10},
        {&rosenbrock23, robertson(1e11), 1e-6, 10},
        {&rosenbrock23, vanDerPol(), 1e-3, 10},
        {&rosenbrock23, vanDerPol(), 1e-6, 25},
        {&rosenbrock23, hires(), 1e-3, 10},
        {&rosenbrock23, hires(), 1e-6, 10},
        {&rosenbrock23, pollution(), 1e-3, 10},
        {&rosenbrock23, pollution(), 1e-6, 10},
        {&trapezoidal, robertson(40), 1e-3, 10},
        {&trapezoidal, robertson(40), 1e-6, 45},
        {&trapezoidal, robertson(1e5), 1e-3, 10},
        {&trapezoidal, robertson(1e5), 1e-6, 10},
        {&trapezoidal, hires(), 1e-3, 10},
        {&trapezoidal, hires(), 1e-6, 140},
        {&trapezoidal, pollution(), 1e-3, 10},
        {&trapezoidal, pollution(), 1e-6, 35},
        {&trapezoidal, robertson(1e11), 1e-3, 10},
        {&trapezoidal, robertson(1e11), 1e-6, 10},
        {&trapezoidal, vanDerPol(), 1e-3, 10},
        {&trapezoidal, vanDerPol(), 1e-6, 100},
        {&trbdf2, robertson(40), 1e-3, 10},
        {&trbdf2, robertson(40), 1e-6, 35},
        {&trbdf2, robertson(1e5), 1e-3, 10},
        {&trbdf2, robertson(1e5), 1e-6, 10},
        {&trbdf2, robertson(1e11), 1e-3, 10},
        {&trbdf2, robertson(1e11), 1e-6, 10},
        {&trbdf2, vanDerPol(), 1e-3, 10},
        {&trbdf2, vanDerPol(), 1e-6, 80},
        {&trbdf2, hires(), 1e-3, 10},
        {&trbdf2, hires(), 1e-6, 110},
        {&trbdf2, pollution(), 1e-3, 10},
        {&trbdf2, pollution(), 1e-6, 30},
    };
}

TEST(StiffMethods, PublishedProblemsReachTheirReferences) {
    for (const AccuracyCase& c : accuracyCases()) {
        const std::string label = c.method->name + " " + c.problem.name + " to " +
                                  std::to_string(c.problem.tf) + " at " + std::to_string(c.relTol);
        const OdeResult r = solve(*c.method, c.problem, c.relTol);
        ASSERT_EQ(r.t.back(), c.problem.tf) << label;
        const double error = stiff_problems::scaledError(r, c.problem.reference, c.relTol,
                                                         c.relTol * c.problem.absPerRel);
        EXPECT_LE(error, c.bound) << label << ": " << r.stats.steps << " steps";
        // An integration that follows the fastest scale instead of the accuracy asked for would
        // take millions of steps on these spans.
        EXPECT_LT(r.stats.steps, 20000) << label;
    }
}

struct TestSetCase {
    Problem problem;
    double relTol;
    /// Allowed mixed error in units of RelTol, for ode23s, ode23t, ode23tb and ode15s.
    double bound[4];
};

// The test set's mixed error max |y - ref| / (AbsTol/RelTol + |ref|) at the end point, in units
// of RelTol, at about twice what was measured, so that a loss of accuracy shows. The large
// multiples are global errors of steps whose true local errors were measured within the
// tolerance: on OREGO every relaxation spike of the second-order methods comes a little late,
// and at t = 360 the third species falls steeply; HIRES ends where nearby solutions diverge. E5
// at RelTol 1e-3 is left out: no method resolves its tiny components there.
std::vector<TestSetCase> testSetCases() {
    using namespace stiff_problems;
    return {
        {hires(), 1e-3, {2, 3, 20, 12}},       {hires(), 1e-6, {10, 25, 500, 4}},
        {robertson(1e5), 1e-3, {4, 8, 8, 3}},  {robertson(1e5), 1e-6, {35, 110, 100, 8}},
        {robertson(1e11), 1e-3, {1, 1, 1, 1}}, {robertson(1e11), 1e-6, {10, 20, 15, 3}},
        {vanDerPol(), 1e-3, {3, 1, 3, 6}},     {vanDerPol(), 1e-6, {30, 18, 90, 5}},
        {orego(), 1e-3, {130, 170, 220, 17}},  {orego(), 1e-6, {500, 1200, 2100, 50}},
        {e5(), 1e-6, {1, 18, 3, 4}},           {pollution(), 1e-3, {1, 1, 1, 1}},
        {pollution(), 1e-6, {2, 2, 27, 1}},
    };
}

TEST(StiffMethods, TestSetEndPointsWithinAStatedMultipleOfTheTolerance) {
    const MethodCase* methods[] = {&rosenbrock23, &trapezoidal, &trbdf2, &ndf15};
    for (const TestSetCase& c : testSetCases()) {
        for (int m = 0; m < 4; ++m) {
            const std::string label = methods[m]->name + " " + c.problem.name + " to " +
                                      std::to_string(c.problem.tf) + " at " +
                                      std::to_string(c.relTol);
            solvers::clearLastWarning();
            const OdeResult r = solve(*methods[m], c.problem, c.relTol);
            // A method that cannot meet the tolerance says so; one that does not, reaches it.
            if (r.t.back() != c.problem.tf) {
                EXPECT_NE(solvers::lastWarning().identifier, "") << label;
                continue;
            }
            EXPECT_LE(stiff_problems::mixedError(r, c.problem.reference, c.problem.absPerRel),
                      c.bound[m] * c.relTol)
                << label;
            EXPECT_LT(r.stats.steps, 20000) << label;
        }
    }
}

// Settings at which runs once ended as usual with a wrong answer, found by the trust sweep
// (bench/trust_sweep.cpp) between the tolerances of the test-set table and at other AbsTol
// ratios: each now ends near the reference, or with a warning, within a bounded number of steps.
TEST(StiffMethods, RunsThatOnceEndedWrongAreRightOrWarned) {
    struct Case {
        const MethodCase* method;
        Problem problem;
        double absPerRel;
        std::vector<double> relTols;
    };
    const std::vector<Case> cases = {
        // y1 went to -4e7 after 4 to 8.6 million steps.
        {&trapezoidal, stiff_problems::robertson(1e11), 1e-4, {2e-4, 1e-4, 5e-5, 3e-5, 2e-5, 1e-5}},
        // Past the fold on the wrong branch, y1 = -1.204 against 1.706, or error 0.11 to 0.15.
        {&trbdf2,
         stiff_problems::vanDerPol(),
         1e-3,
         {1.5e-4, 2e-4, 3e-4, 4e-4, 4.5e-4, 5e-4, 6e-4, 7e-4}},
        // Its J from the jump kept under steps 4e5 times longer on the slow branch: W^-1 all but
        // cancelled the corrections of y2, which stayed where it was, 0.23 off at the end.
        {&trbdf2, stiff_problems::vanDerPol(), 1e-4, {2e-2, 1e-2}},
        // Stage iterations passed as converged while a small component barely contracted: E5
        // ended with error 67, OREGO with 0.105 to 0.109 (TR-BDF2) and 1.19 to 1.88 (NDFs).
        {&trbdf2, stiff_problems::e5(), 1e-18, {3.1622776601683795e-6}},
        {&trbdf2, stiff_problems::orego(), 1, {1e-3}},
        {&trbdf2, stiff_problems::orego(), 1e-2, {1e-3}},
        {&ndf15, stiff_problems::orego(), 1e-2, {3.1622776601683795e-3}},
        {&ndf15, stiff_problems::orego(), 1e-4, {1e-2}},
        {&ndf15, stiff_problems::e5(), 1e-18, {3.1622776601683795e-5}},
    };
    constexpr long stepLimit = 20000;
    for (const Case& c : cases)
        for (double relTol : c.relTols) {
            const std::string label = c.method->name + " " + c.problem.name + " to " +
                                      std::to_string(c.problem.tf) + " at RelTol " +
                                      std::to_string(relTol);
            OdeOptions options;
            options.RelTol = relTol;
            options.AbsTol = relTol * c.absPerRel;
            options.Refine = 1;
            long points = 0;
            options.OutputFcn = [&points](double, const solvers::Vector&,
                                          solvers::OutputKind kind) {
                return kind == solvers::OutputKind::Point && ++points >= stepLimit ? 1 : 0;
            };
            solvers::clearLastWarning();
            const OdeResult r = solvers::solveOde(c.method->method, c.problem.f, c.problem.t0,
                                                  c.problem.tf, c.problem.y0, options);
            if (r.t.back() != c.problem.tf) {
                EXPECT_NE(solvers::lastWarning().identifier, "")
                    << label << ": cut at " << stepLimit;
                continue;
            }
            EXPECT_LE(stiff_problems::mixedError(r, c.problem.reference, c.absPerRel), 0.1)
                << label;
        }
}

TEST(StiffMethods, RosenbrockFormsOneJacobianAndOneLuPerStep) {
    const OdeResult r = solve(rosenbrock23, stiff_problems::hires(), 1e-3);
    EXPECT_EQ(r.stats.jacobians, r.stats.steps);
    EXPECT_EQ(r.stats.factorizations, r.stats.steps + r.stats.failedSteps);
    EXPECT_EQ(r.stats.linearSolves, 3 * r.stats.factorizations);
    // Per attempt: F1 and F2; per step start: n columns of J and one evaluation for df/dt.
    const long n = 8;
    EXPECT_LE(r.stats.rhsEvals,
              2 + 2 * (r.stats.steps + r.stats.failedSteps) + (n + 2) * r.stats.jacobians);
}

TEST(StiffMethods, NewtonMethodsReuseTheJacobianAcrossSteps) {
    struct Case {
        const MethodCase* method;
        Problem problem;
        double relTol;
    };
    const std::vector<Case> cases = {
        {&trapezoidal, stiff_problems::hires(), 1e-3},
        {&trapezoidal, stiff_problems::robertson(1e5), 1e-6},
        {&trapezoidal, stiff_problems::robertson(1e11), 1e-6},
        {&trapezoidal, stiff_problems::pollution(), 1e-6},
        {&trbdf2, stiff_problems::hires(), 1e-3},
        {&trbdf2, stiff_problems::robertson(1e11), 1e-6},
        {&trbdf2, stiff_problems::pollution(), 1e-6},
    };
    for (const Case& c : cases) {
        const OdeResult r = solve(*c.method, c.problem, c.relTol);
        const std::string label = c.method->name + " " + c.problem.name;
        ASSERT_EQ(r.t.back(), c.problem.tf) << label;
        // A fresh J only after a failed iteration with an old one: far fewer than steps.
        EXPECT_LE(r.stats.jacobians, r.stats.steps / 3 + 5) << label;
        // ... but the Jacobian follows the solution: a J kept from the start would need far
        // fewer (one here), and steps that grow by orders of magnitude need fresh ones.
        EXPECT_GE(r.stats.jacobians, r.stats.steps / 50 + 2) << label;
        // At most one LU per attempt and per fresh Jacobian; many LUs serve several steps.
        EXPECT_LE(r.stats.factorizations, r.stats.steps + r.stats.failedSteps + r.stats.jacobians)
            << label;
        EXPECT_LE(r.stats.factorizations,
                  0.8 * static_cast<double>(r.stats.steps + r.stats.failedSteps))
            << label;
        EXPECT_GE(r.stats.factorizations, r.stats.jacobians) << label;
        RecordProperty(label + " steps/J/LU", std::to_string(r.stats.steps) + "/" +
                                                  std::to_string(r.stats.jacobians) + "/" +
                                                  std::to_string(r.stats.factorizations));
    }
}

TEST(StiffMethods, SingularIterationMatrixFailsTheAttemptWithOneLuEach) {
    // A Jacobian with an infinite entry makes every W singular: each attempt fails as a failed
    // stage iteration does, having formed one LU, and the step shrinks until it is too small.
    OdeOptions options;
    options.Jacobian = [](double, const solvers::Vector&, solvers::Matrix& J) {
        J.setZero();
        J(0, 0) = std::numeric_limits<double>::infinity();
    };
    const Problem p = stiff_problems::cosineSine();
    for (const MethodCase* method : {&rosenbrock23, &trapezoidal, &trbdf2, &ndf15}) {
        solvers::clearLastWarning();
        const OdeResult r = solvers::solveOde(method->method, p.f, p.t0, p.tf, p.y0, options);
        EXPECT_EQ(r.stats.steps, 0) << method->name;
        EXPECT_GT(r.stats.failedSteps, 10) << method->name;
        EXPECT_EQ(r.stats.jacobians, 1) << method->name;
        EXPECT_EQ(r.stats.factorizations, r.stats.failedSteps) << method->name;
        EXPECT_EQ(r.stats.linearSolves, 0) << method->name;
        EXPECT_EQ(solvers::lastWarning().identifier, solvers::stepSizeTooSmallId) << method->name;
        EXPECT_NE(solvers::lastWarning().text.find("stage iteration"), std::string::npos)
            << method->name;
        // The result carries the warning the record holds.
        EXPECT_EQ(r.warning.identifier, solvers::stepSizeTooSmallId) << method->name;
        EXPECT_EQ(r.warning.text, solvers::lastWarning().text) << method->name;
    }
}

/// A stepper on cos/sin stepped at fixed steps by the test.
double fixedStepError(const MethodCase& method, int steps, double t0, double tf) {
    const Problem p = stiff_problems::cosineSine(t0, tf);
    const solvers::ErrorNorm norm(1e-6, 1e-6);
    solvers::RhsEvaluator rhs(p.f, 2, tf > t0 ? 1 : -1);
    const auto stepper = method.make(rhs, norm, 2);
    solvers::Vector f0(2);
    p.f(t0, p.y0, f0);
    stepper->start(t0, p.y0, f0);
    for (int k = 1; k <= steps; ++k) {
        const solvers::Attempt a = stepper->attempt(t0 + (tf - t0) * k / steps);
        EXPECT_EQ(a.status, solvers::AttemptStatus::Completed);
        stepper->accept();
    }
    return (stepper->state() - p.reference).cwiseAbs().maxCoeff();
}

TEST(StiffMethods, FixedStepsConvergeAtOrderTwoOnASmoothStiffProblem) {
    // Steps far longer than the stiff time scale 1/500: the order seen is the order in the
    // stiff regime, where the time derivative of f must be right for the Rosenbrock formula.
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        for (double tf : {3.0, -3.0}) {
            const double e1 = fixedStepError(*m, 40, 0, tf), e2 = fixedStepError(*m, 80, 0, tf),
                         e3 = fixedStepError(*m, 160, 0, tf);
            EXPECT_NEAR(std::log2(e1 / e2), 2, 0.3) << m->name << " to " << tf;
            EXPECT_NEAR(std::log2(e2 / e3), 2, 0.2) << m->name << " to " << tf;
        }
    }
}

TEST(StiffMethods, BackwardSpansAreStiffInTheirDirectionToo) {
    const Problem p = stiff_problems::cosineSine(12, 0);
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        for (double relTol : {1e-3, 1e-6}) {
            const OdeResult r = solve(*m, p, relTol);
            ASSERT_EQ(r.t.back(), 0) << m->name;
            for (std::size_t k = 1; k < r.size(); ++k) ASSERT_LT(r.t[k], r.t[k - 1]) << m->name;
            EXPECT_LE(stiff_problems::scaledError(r, p.reference, relTol, relTol), 30)
                << m->name << " " << relTol;
            // The stiff scale 1/500 does not set the step.
            EXPECT_LT(r.stats.steps, relTol > 1e-4 ? 300 : 6000) << m->name;
        }
    }
}

TEST(StiffMethods, RefineRowsComeFromTheInterpolantAndAreAccurate) {
    const Problem p = stiff_problems::cosineSine(0, 12);
    const double relTol = 1e-5;
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        for (long refine : {1L, 4L}) {
            const OdeResult r = solve(*m, p, relTol, refine);
            ASSERT_EQ(r.size(), static_cast<std::size_t>(1 + refine * r.stats.steps)) << m->name;
            double worst = 0;
            for (std::size_t k = 0; k < r.size(); ++k) {
                const solvers::Vector exact = stiff_problems::cosineSineAt(r.t[k]);
                for (int i = 0; i < 2; ++i)
                    worst = std::max(worst, std::abs(r.state(k)[i] - exact[i]));
            }
            EXPECT_LT(worst, 20 * relTol) << m->name << " Refine " << refine;
        }
    }
}

TEST(StiffMethods, InterpolantInsideTheStepsIsAsAccurateAsTheStepEnds) {
    // Between the step ends the interpolant's error is of the order of the solution's there;
    // straight lines between the ends would be 4 to 40 times less accurate on cos/sin.
    const Problem p = stiff_problems::cosineSine(0, 12);
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        for (double relTol : {1e-3, 1e-5}) {
            OdeOptions options;
            options.RelTol = relTol;
            options.AbsTol = relTol;
            options.Refine = 4;
            const OdeResult r = solvers::solveOde(m->method, p.f, p.t0, p.tf, p.y0, options);
            double atEnds = 0, inside = 0;
            for (std::size_t k = 0; k < r.size(); ++k) {
                const solvers::Vector exact = stiff_problems::cosineSineAt(r.t[k]);
                const double e = std::max(std::abs(r.state(k)[0] - exact[0]),
                                          std::abs(r.state(k)[1] - exact[1]));
                double& worst = k % 4 == 0 ? atEnds : inside;
                worst = std::max(worst, e);
            }
            EXPECT_LE(inside, 3 * atEnds) << m->name << " at " << relTol;
        }
    }
}

TEST(StiffMethods, InterpolantsMeetTheStepEnds) {
    const Problem p = stiff_problems::hires();
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        const solvers::ErrorNorm norm(1e-4, 1e-8);
        solvers::RhsEvaluator rhs(p.f, 8, 1);
        const auto stepper = m->make(rhs, norm, 8);
        solvers::Vector f0(8), y(8);
        p.f(0, p.y0, f0);
        stepper->start(0, p.y0, f0);
        for (int k = 0; k < 10; ++k) {
            const solvers::Vector yOld = stepper->state();
            stepper->attempt(stepper->time() + 0.05);
            stepper->accept();
            stepper->interpolate(0, y);
            EXPECT_LT((y - yOld).cwiseAbs().maxCoeff(), 1e-15) << m->name;
            stepper->interpolate(1, y);
            EXPECT_LT((y - stepper->state()).cwiseAbs().maxCoeff(), 1e-15) << m->name;
        }
    }
}

TEST(StiffMethods, ClosedFormJacobiansAgreeWithFiniteDifferences) {
    for (const Problem& p :
         {stiff_problems::robertson(40), stiff_problems::vanDerPol(), stiff_problems::hires()}) {
        // The states along a solve, so that the comparison covers the regimes the methods see.
        OdeOptions options;
        options.RelTol = 1e-4;
        options.AbsTol = 1e-4 * p.absPerRel;
        const OdeResult r =
            solvers::solveOde(solvers::Method::TRBDF2, p.f, p.t0, p.tf, p.y0, options);
        const Eigen::Index n = p.y0.size();
        solvers::Matrix byDifferences(n, n), closed(n, n);
        solvers::Vector f0(n);
        for (std::size_t k = 0; k < r.size(); k += std::max<std::size_t>(1, r.size() / 20)) {
            const solvers::Vector y = Eigen::Map<const solvers::Vector>(r.state(k), n);
            p.f(r.t[k], y, f0);
            // A fresh difference Jacobian, its increments at sqrt(eps) of each component or of
            // 1e-3 at least, so that rounding stays small against every difference.
            solvers::FdJacobian fd(1e-3);
            fd.compute(p.f, r.t[k], y, f0, byDifferences);
            p.jacobian(r.t[k], y, closed);
            const double scale = closed.cwiseAbs().maxCoeff();
            // The absolute part covers the curvature of f over the increment (Robertson's 3e7
            // y2^2).
            EXPECT_LT((byDifferences - closed).cwiseAbs().maxCoeff(), 1e-5 * scale + 1e-3)
                << p.name << " t = " << r.t[k];
        }
    }
}

TEST(StiffMethods, AClosedFormJacobianReplacesTheDifferences) {
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        for (const Problem& p : {stiff_problems::robertson(1e5), stiff_problems::hires()}) {
            OdeOptions options;
            options.RelTol = 1e-3;
            options.AbsTol = 1e-3 * p.absPerRel;
            const OdeResult differences =
                solvers::solveOde(m->method, p.f, p.t0, p.tf, p.y0, options);
            options.Jacobian = p.jacobian;
            const OdeResult closed = solvers::solveOde(m->method, p.f, p.t0, p.tf, p.y0, options);
            ASSERT_EQ(closed.t.back(), p.tf) << m->name;
            EXPECT_LE(stiff_problems::scaledError(closed, p.reference, 1e-3, options.AbsTol), 10)
                << m->name;
            EXPECT_GT(closed.stats.jacobians, 0) << m->name;
            // Each Jacobian by differences costs n evaluations or more; a closed-form one none.
            const long n = p.y0.size();
            EXPECT_LE(closed.stats.rhsEvals,
                      differences.stats.rhsEvals - n * differences.stats.jacobians +
                          3 * (closed.stats.steps + closed.stats.failedSteps) + 50)
                << m->name << " " << p.name;
            EXPECT_NEAR(static_cast<double>(closed.stats.steps),
                        static_cast<double>(differences.stats.steps),
                        0.2 * differences.stats.steps + 5)
                << m->name << " " << p.name;
        }
    }
}

TEST(StiffMethods, EvaluationsForDifferenceJacobiansAreCountedApart) {
    // Decay rates that are powers of two: every difference quotient is then exactly the rate, so
    // both solves take the same steps and differ only in the evaluations spent on Jacobians.
    const solvers::Vector rates = (solvers::Vector(3) << -1, -64, -1024).finished();
    const auto f = [&](double, const solvers::Vector& y, solvers::Vector& dydt) {
        dydt = rates.cwiseProduct(y);
    };
    const solvers::JacobianFunction jacobian = [&](double, const solvers::Vector&,
                                                   solvers::Matrix& J) { J = rates.asDiagonal(); };
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2, &ndf15, &dormandPrince}) {
        OdeOptions options;
        options.RelTol = 1e-5;
        options.AbsTol = 1e-8;
        const OdeResult differences =
            solvers::solveOde(m->method, f, 0, 10, solvers::Vector::Ones(3), options);
        options.Jacobian = jacobian;
        const OdeResult closed =
            solvers::solveOde(m->method, f, 0, 10, solvers::Vector::Ones(3), options);
        EXPECT_EQ(closed.stats.jacobianEvals, 0) << m->name;
        EXPECT_EQ(differences.stats.steps, closed.stats.steps) << m->name;
        EXPECT_EQ(differences.stats.jacobians, closed.stats.jacobians) << m->name;
        EXPECT_EQ(differences.stats.rhsEvals - differences.stats.jacobianEvals,
                  closed.stats.rhsEvals)
            << m->name;
        // One evaluation per column at least.
        EXPECT_GE(differences.stats.jacobianEvals, 3 * differences.stats.jacobians) << m->name;
    }
}

TEST(StiffMethods, SquareWaveForcingWithAndWithoutStopTimes) {
    // Linear, so the Rosenbrock formula and TR-BDF2 coincide here. The global error of the
    // second-order methods on this slowly decaying problem is some 30 to 70 local tolerances;
    // landing on the switches removes the burst of rejected steps at each of them.
    const double rate = 0.2;
    const solvers::RhsFunction f = [rate](double t, const solvers::Vector& y, solvers::Vector& dy) {
        dy[0] = -rate * y[0] + squareWave(t);
    };
    std::vector<double> switches;
    for (double t = 12; t < 240; t += 12) switches.push_back(t);
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        for (double relTol : {1e-4, 1e-6}) {
            auto solveWith = [&](const std::vector<double>& stops) {
                OdeOptions options;
                options.RelTol = relTol;
                options.AbsTol = relTol * 1e-3;
                options.StopTimes = stops;
                return solvers::solveOde(m->method, f, 0, 240, solvers::Vector::Zero(1), options);
            };
            const OdeResult with = solveWith(switches), without = solveWith({});
            const double exact = squareWaveExact(240, rate);
            EXPECT_LT(std::abs(with.y.back() - exact) / exact, 100 * relTol)
                << m->name << " " << relTol;
            EXPECT_LE(with.stats.failedSteps, 2 * 19) << m->name;
            EXPECT_GE(without.stats.failedSteps, 3 * with.stats.failedSteps) << m->name;
        }
    }
}

TEST(StiffMethods, PulseShorterThanMaxStepIsResolvedWithStopTimes) {
    const double rate = 0.2, peak = (1 - std::exp(-rate * 0.25)) / rate;
    const solvers::RhsFunction f = [rate](double t, const solvers::Vector& y, solvers::Vector& dy) {
        dy[0] = -rate * y[0] + (t >= 100 && t < 100.25 ? 1 : 0);
    };
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        OdeOptions options;
        options.RelTol = 1e-6;
        options.AbsTol = 1e-9;
        options.MaxStep = 1;
        const OdeResult missed =
            solvers::solveOde(m->method, f, 0, 240, solvers::Vector::Zero(1), options);
        EXPECT_EQ(*std::max_element(missed.y.begin(), missed.y.end()), 0) << m->name;
        options.StopTimes = {100.25, 100};
        const OdeResult seen =
            solvers::solveOde(m->method, f, 0, 240, solvers::Vector::Zero(1), options);
        const auto at = std::find(seen.t.begin(), seen.t.end(), 100.25);
        ASSERT_NE(at, seen.t.end()) << m->name;
        EXPECT_NEAR(seen.y[at - seen.t.begin()], peak, 1e-5 * peak) << m->name;
    }
}

TEST(StiffMethods, BackwardSpanWithStopTimesStartsEachPieceOnItsOwnSide) {
    // Backwards, f at a switch time itself belongs to the piece just left: the Jacobian and the
    // time derivative of the first step after it must be taken inside the new piece.
    const double rate = 0.01;
    const solvers::RhsFunction f = [rate](double t, const solvers::Vector& y, solvers::Vector& dy) {
        dy[0] = -rate * y[0] + squareWave(t);
    };
    for (const MethodCase* m : {&rosenbrock23, &trapezoidal, &trbdf2}) {
        OdeOptions options;
        options.RelTol = 1e-6;
        options.AbsTol = 1e-9;
        for (double t = 12; t < 240; t += 12) options.StopTimes.push_back(t);
        const OdeResult r =
            solvers::solveOde(m->method, f, 240, 0,
                              solvers::Vector::Constant(1, squareWaveExact(240, rate)), options);
        ASSERT_EQ(r.t.back(), 0) << m->name;
        const double scale = squareWaveExact(240, rate);
        double worst = 0;
        for (std::size_t k = 0; k < r.size(); ++k)
            worst = std::max(worst, std::abs(r.y[k] - squareWaveExact(r.t[k], rate)) / scale);
        EXPECT_LT(worst, 100 * options.RelTol) << m->name;
    }
}

}  // namespace
}  // namespace solver_tests
