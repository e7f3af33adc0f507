// The numerical differentiation formulas: their coefficients; the published stiff problems at
// three tolerances; the order moving through 1 to 5; convergence as the tolerance shrinks on a
// smooth problem; backward spans; a jump of f at a stop time; Refine rows; and work counts that
// show the Jacobian and the LU kept across steps.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "solvers/driver.hpp"
#include "stiff_problems.hpp"

namespace solver_tests {
namespace {

using solvers::OdeOptions;
using solvers::OdeResult;
using solvers::Vector;
using stiff_problems::Problem;

OdeOptions tolerances(const Problem& p, double relTol) {
    OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol * p.absPerRel;
    return options;
}

OdeResult solve(const Problem& p, double relTol, long refine = 1) {
    OdeOptions options = tolerances(p, relTol);
    options.Refine = static_cast<double>(refine);
    return solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
}

std::string label(const Problem& p, double relTol) {
    char text[100];
    std::snprintf(text, sizeof text, "%s to %g at RelTol %g", p.name.c_str(), p.tf, relTol);
    return text;
}

TEST(NdfCoefficients, ErrorConstantsAndStepGainsAreThePublishedOnes) {
    // Error constant of the formula of each order, and how much longer a step it allows than
    // the backward differentiation formula of that order at equal error (in per cent).
    struct Row {
        int k;
        double errorConstant, gainPercent;
    };
    const std::array<Row, 5> table = {
        {{1, 0.315, 26}, {2, 0.1667, 26}, {3, 0.0991, 26}, {4, 0.1135, 12}, {5, 0.1667, 0}}};
    for (const Row& row : table) {
        EXPECT_NEAR(solvers::ndf::errorConstant(row.k), row.errorConstant, 5e-4) << row.k;
        const double bdfConstant = 1.0 / (row.k + 1);
        const double gain =
            std::pow(bdfConstant / solvers::ndf::errorConstant(row.k), 1.0 / (row.k + 1)) - 1;
        EXPECT_NEAR(100 * gain, row.gainPercent, 0.6) << row.k;
    }
    EXPECT_EQ(solvers::ndf::kappa[5], 0);  // the fifth-order formula is the BDF
    EXPECT_DOUBLE_EQ(solvers::ndf::gamma(3), 11.0 / 6);
    EXPECT_DOUBLE_EQ(solvers::ndf::alpha(2), (1 + 1.0 / 9) * 1.5);
    EXPECT_EQ(solvers::ndf::errorConstant(0), 1);
}

struct AccuracyCase {
    Problem problem;
    double relTol;
};

std::vector<AccuracyCase> accuracyCases() {
    using namespace stiff_problems;
    std::vector<AccuracyCase> cases;
    for (double relTol : {1e-3, 1e-6, 1e-9})
        for (const Problem& p : {robertson(1e11), vanDerPol(), hires(), pollution()})
            cases.push_back({p, relTol});
    return cases;
}

TEST(Ndf, PublishedProblemsReachTheirReferencesWithinTenTimesTheTolerance) {
    for (const AccuracyCase& c : accuracyCases()) {
        const OdeResult r = solve(c.problem, c.relTol);
        ASSERT_EQ(r.t.back(), c.problem.tf) << label(c.problem, c.relTol);
        const double error = stiff_problems::scaledError(r, c.problem.reference, c.relTol,
                                                         c.relTol * c.problem.absPerRel);
        EXPECT_LE(error, 10) << label(c.problem, c.relTol) << ": " << r.stats.steps << " steps";
        // Steps set by accuracy, not by the fastest time scale (the tightest case, van der Pol
        // at 1e-9, takes about 4400).
        EXPECT_LT(r.stats.steps, 6000) << label(c.problem, c.relTol);
    }
}

TEST(Ndf, StrictlyMeasuredRobertsonComponentsStayNearTheirReference) {
    // Every component against its own size, the tiny y2 ~ 8e-14 at 1e11 included, where AbsTol
    // (1e-12 at RelTol 1e-6) is the only scale.
    const Problem p = stiff_problems::robertson(1e11);
    for (double relTol : {1e-6, 1e-9}) {
        const OdeResult r = solve(p, relTol);
        const double absTol = relTol * p.absPerRel;
        for (int i = 0; i < 3; ++i) {
            const double error = std::abs(r.state(r.size() - 1)[i] - p.reference[i]);
            EXPECT_LE(error, 10 * std::max(relTol * std::abs(p.reference[i]), absTol))
                << i << " at " << relTol;
        }
    }
}

TEST(Ndf, RobertsonStaysNearItsReferenceAtCrudeToleranceWithLooseAbsTol) {
    // A loose AbsTol lets the tiny y2 go negative, after which a code can leave the solution
    // altogether; at RelTol 1e-3 the formulas stay on it for every AbsTol from 1e-6 down.
    const Problem p = stiff_problems::robertson(1e11);
    for (double absTol : {1e-6, 1e-7, 1e-8, 1e-10}) {
        OdeOptions options;
        options.RelTol = 1e-3;
        options.AbsTol = absTol;
        const OdeResult r =
            solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
        ASSERT_EQ(r.t.back(), p.tf) << absTol;
        for (std::size_t k = 0; k < r.size(); ++k)
            for (int i = 0; i < 3; ++i)
                ASSERT_GT(r.state(k)[i], -10 * absTol) << absTol << " at t = " << r.t[k];
        EXPECT_LE(stiff_problems::scaledError(r, p.reference, 1e-3, absTol), 10) << absTol;
    }
}

/// Solves p with the stepper made directly, recording the order of the next step after each
/// accepted one (the stepper's errorOrder()).
std::vector<int> ordersUsed(const Problem& p, double relTol,
                            const std::vector<double>& stopTimes = {}) {
    const solvers::ErrorNorm norm(relTol, relTol * p.absPerRel);
    const double direction = p.tf >= p.t0 ? 1 : -1;
    solvers::RhsEvaluator rhs(p.f, p.y0.size(), direction);
    const auto stepper = solvers::makeNdf15(rhs, norm, p.y0.size());
    std::vector<int> orders;
    const solvers::OutputFunction record = [&](double, const Vector&, solvers::OutputKind kind) {
        orders.push_back(kind == solvers::OutputKind::Init ? 0 : stepper->errorOrder());
        return 0;
    };
    const solvers::DriverOptions options{std::abs(p.tf - p.t0) / 10, 1, record, stopTimes, true};
    solvers::integrate(*stepper, rhs, norm, p.t0, p.tf, p.y0, options);
    return orders;
}

TEST(Ndf, OrderStartsAtOneAndMovesThroughAllFiveBothWays) {
    for (const Problem& p :
         {stiff_problems::hires(), stiff_problems::vanDerPol(), stiff_problems::robertson(1e11)}) {
        const std::vector<int> orders = ordersUsed(p, 1e-6);
        std::array<long, 6> count{};
        long lowered = 0;
        for (std::size_t k = 1; k < orders.size(); ++k) {
            ++count[orders[k]];
            if (k > 1 && orders[k] < orders[k - 1]) ++lowered;
        }
        EXPECT_LE(orders[1], 2) << p.name;  // a start at order 1, raised at most once
        for (int q = 1; q <= 5; ++q) EXPECT_GT(count[q], 0) << p.name << " order " << q;
        EXPECT_GT(lowered, 0) << p.name << ": the order also comes down";
        // Order changes are rare: each needs k + 1 steps of one size first.
        long changes = 0;
        for (std::size_t k = 2; k < orders.size(); ++k) changes += orders[k] != orders[k - 1];
        EXPECT_LT(changes, static_cast<long>(orders.size()) / 3) << p.name;
    }
}

/// The closed-form problem cosineSine over [0, 12] with steps set by RelTol.
double globalError(double relTol) {
    const Problem p = stiff_problems::cosineSine(0, 12);
    OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol;
    const OdeResult r = solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
    double worst = 0;
    for (std::size_t k = 0; k < r.size(); ++k)
        worst = std::max(
            worst, (Eigen::Map<const Vector>(r.state(k), 2) - stiff_problems::cosineSineAt(r.t[k]))
                       .cwiseAbs()
                       .maxCoeff());
    return worst;
}

TEST(Ndf, GlobalErrorShrinksWithTheToleranceOnASmoothProblem) {
    const std::array<double, 4> relTols = {1e-4, 1e-6, 1e-8, 1e-10};
    std::array<double, 4> errors{};
    for (std::size_t i = 0; i < relTols.size(); ++i) {
        errors[i] = globalError(relTols[i]);
        EXPECT_LE(errors[i], 10 * relTols[i]) << relTols[i];
    }
    // Proportional to the tolerance: a hundredfold tighter tolerance, some 30 to 300 times smaller
    // error.
    for (std::size_t i = 1; i < relTols.size(); ++i) {
        const double slope = std::log10(errors[i - 1] / errors[i]) / 2;
        EXPECT_GT(slope, 0.75) << relTols[i];
        EXPECT_LT(slope, 1.25) << relTols[i];
    }
}

TEST(Ndf, FixedStepsAtTheStartingOrderConvergeAtOrderOne) {
    // Driven step by step without the order choice the formula stays at order 1: backward
    // Euler with the extra term, first order even with steps far longer than the stiff scale.
    auto error = [](int steps) {
        const Problem p = stiff_problems::cosineSine(0, 3);
        const solvers::ErrorNorm norm(1e-6, 1e-6);
        solvers::RhsEvaluator rhs(p.f, 2, 1);
        const auto stepper = solvers::makeNdf15(rhs, norm, 2);
        Vector f0(2);
        p.f(0, p.y0, f0);
        stepper->start(0, p.y0, f0);
        for (int k = 1; k <= steps; ++k) {
            EXPECT_EQ(stepper->attempt(3.0 * k / steps).status, solvers::AttemptStatus::Completed);
            stepper->accept();
        }
        return (stepper->state() - p.reference).cwiseAbs().maxCoeff();
    };
    const double e1 = error(50), e2 = error(100), e3 = error(200);
    EXPECT_NEAR(std::log2(e1 / e2), 1, 0.1);
    EXPECT_NEAR(std::log2(e2 / e3), 1, 0.05);
}

TEST(Ndf, BackwardSpansAreIntegratedLikeForwardOnes) {
    struct Case {
        Problem problem;
        double relTol;
    };
    std::vector<Case> cases;
    for (double relTol : {1e-3, 1e-6, 1e-9})
        cases.push_back({stiff_problems::cosineSine(12, 0), relTol});
    for (const Case& c : cases) {
        const OdeResult r = solve(c.problem, c.relTol);
        ASSERT_EQ(r.t.back(), 0) << c.relTol;
        for (std::size_t k = 1; k < r.size(); ++k) ASSERT_LT(r.t[k], r.t[k - 1]);
        EXPECT_LE(stiff_problems::scaledError(r, c.problem.reference, c.relTol,
                                              c.relTol * c.problem.absPerRel),
                  10)
            << c.relTol;
        EXPECT_LT(r.stats.steps, c.relTol > 1e-4 ? 100 : c.relTol > 1e-7 ? 300 : 1000) << c.relTol;
    }
}

/// Stiff relaxation towards a square wave u with period 2 (u = 1 on [2j, 2j+1), 0 else) and a
/// slow component driven by it: y1' = -1000 (y1 - u), y2' = u - y2, from (0, 0).
Problem squareWaveRelaxation() {
    auto u = [](double t) { return std::fmod(t, 2.0) < 1 ? 1.0 : 0.0; };
    auto f = [u](double t, const Vector& y, Vector& dy) {
        dy[0] = -1000 * (y[0] - u(t));
        dy[1] = u(t) - y[1];
    };
    // Piece by piece: each component relaxes exponentially to u on each piece.
    Vector y = Vector::Zero(2);
    for (int piece = 0; piece < 10; ++piece) {
        const double level = piece % 2 == 0 ? 1 : 0;
        y[0] = level + (y[0] - level) * std::exp(-1000.0);
        y[1] = level + (y[1] - level) * std::exp(-1.0);
    }
    return {"square-wave relaxation", f, 0, 10, Vector::Zero(2), y, 1e-3, {}};
}

TEST(Ndf, JumpInsideTheSpanIsMetAtItsStopTime) {
    const Problem p = squareWaveRelaxation();
    std::vector<double> switches;
    for (int t = 1; t < 10; ++t) switches.push_back(t);
    for (double relTol : {1e-3, 1e-6, 1e-9}) {
        OdeOptions options = tolerances(p, relTol);
        options.StopTimes = switches;
        const OdeResult r =
            solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
        ASSERT_EQ(r.t.back(), p.tf) << relTol;
        EXPECT_LE(stiff_problems::scaledError(r, p.reference, relTol, relTol * p.absPerRel), 10)
            << relTol;
        for (double s : switches) EXPECT_NE(std::find(r.t.begin(), r.t.end(), s), r.t.end()) << s;
    }
    // After each stop time the history is gone: the order starts again at 1.
    const std::vector<int> orders = ordersUsed(p, 1e-6, switches);
    long restarts = 0;
    for (std::size_t k = 2; k < orders.size(); ++k) restarts += orders[k] == 1 && orders[k - 1] > 1;
    EXPECT_GE(restarts, 9);
}

TEST(Ndf, RefineRowsComeFromThePolynomialThroughTheDifferences) {
    const Problem p = stiff_problems::cosineSine(0, 12);
    for (double relTol : {1e-4, 1e-7}) {
        for (long refine : {1L, 4L}) {
            OdeOptions options;
            options.RelTol = relTol;
            options.AbsTol = relTol;
            options.Refine = static_cast<double>(refine);
            const OdeResult r =
                solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
            ASSERT_EQ(r.size(), static_cast<std::size_t>(1 + refine * r.stats.steps));
            double worst = 0;
            for (std::size_t k = 0; k < r.size(); ++k)
                for (int i = 0; i < 2; ++i)
                    worst = std::max(
                        worst, std::abs(r.state(k)[i] - stiff_problems::cosineSineAt(r.t[k])[i]));
            EXPECT_LT(worst, 10 * relTol) << relTol << " Refine " << refine;
        }
    }
}

TEST(Ndf, PolynomialMeetsTheStepEnds) {
    // Checked after every accepted step of a solve, through changes of step and of order.
    const Problem p = stiff_problems::hires();
    const solvers::ErrorNorm norm(1e-6, 1e-10);
    solvers::RhsEvaluator rhs(p.f, 8, 1);
    const auto stepper = solvers::makeNdf15(rhs, norm, 8);
    Vector previous = p.y0, y(8);
    long checked = 0;
    const solvers::OutputFunction check = [&](double, const Vector& yOut,
                                              solvers::OutputKind kind) {
        if (kind != solvers::OutputKind::Point) return 0;
        stepper->interpolate(0, y);
        EXPECT_LT((y - previous).cwiseAbs().maxCoeff(), 1e-15) << checked;
        stepper->interpolate(1, y);
        EXPECT_LT((y - yOut).cwiseAbs().maxCoeff(), 1e-15) << checked;
        previous = yOut;
        ++checked;
        return 0;
    };
    const std::vector<double> none;
    solvers::integrate(*stepper, rhs, norm, p.t0, p.tf, p.y0, {p.tf / 10, 1, check, none, true});
    EXPECT_GT(checked, 100);
}

TEST(Ndf, JacobiansAndLusAreKeptAcrossSteps) {
    struct Case {
        Problem problem;
        double relTol;
    };
    const std::vector<Case> cases = {
        {stiff_problems::robertson(1e11), 1e-3},   {stiff_problems::robertson(1e11), 1e-6},
        {stiff_problems::hires(), 1e-3},           {stiff_problems::hires(), 1e-6},
        {stiff_problems::pollution(), 1e-6},       {stiff_problems::vanDerPol(), 1e-6},
        {stiff_problems::cosineSine(0, 12), 1e-6},
    };
    for (const Case& c : cases) {
        const OdeResult r = solve(c.problem, c.relTol);
        const std::string name = label(c.problem, c.relTol);
        ASSERT_EQ(r.t.back(), c.problem.tf) << name;
        // A fresh Jacobian only after a failed iteration with an old one; a new LU when the
        // step or order changed or after a fresh Jacobian, which the quasi-constant step makes
        // rare. A Jacobian or an LU per step would break these by far.
        EXPECT_LE(r.stats.jacobians, r.stats.steps / 5 + 2) << name;
        EXPECT_LE(r.stats.factorizations, (r.stats.steps + r.stats.failedSteps) / 2) << name;
        EXPECT_GE(r.stats.factorizations, r.stats.jacobians) << name;
        // Two to four iterations per attempt, each one solve.
        EXPECT_LE(r.stats.linearSolves, 4 * (r.stats.steps + r.stats.failedSteps)) << name;
        const long n = c.problem.y0.size();
        // One f per iteration; per Jacobian n columns, a retry for each column lost in rounding
        // and f at the point; the start and the initial step's trial.
        EXPECT_LE(r.stats.rhsEvals, 2 + r.stats.linearSolves + (2 * n + 1) * r.stats.jacobians)
            << name;
        RecordProperty(name, std::to_string(r.stats.steps) + " steps, " +
                                 std::to_string(r.stats.jacobians) + " J, " +
                                 std::to_string(r.stats.factorizations) + " LU");
    }
    // On a linear problem the Jacobian never goes stale.
    const OdeResult linear = solve(stiff_problems::cosineSine(0, 12), 1e-6);
    EXPECT_EQ(linear.stats.jacobians, 1);
}

TEST(Ndf, AClosedFormJacobianReplacesTheDifferences) {
    for (const Problem& p :
         {stiff_problems::robertson(1e11), stiff_problems::vanDerPol(), stiff_problems::hires()}) {
        for (double relTol : {1e-3, 1e-6}) {
            OdeOptions options = tolerances(p, relTol);
            const OdeResult differences =
                solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
            options.Jacobian = p.jacobian;
            const OdeResult closed =
                solvers::solveOde(solvers::Method::NDF15, p.f, p.t0, p.tf, p.y0, options);
            const std::string name = label(p, relTol);
            ASSERT_EQ(closed.t.back(), p.tf) << name;
            EXPECT_LE(stiff_problems::scaledError(closed, p.reference, relTol, options.AbsTol), 10)
                << name;
            EXPECT_GT(closed.stats.jacobians, 0) << name;
            // No evaluation of f is spent on a Jacobian: one per iteration, plus the start and
            // the initial step's trial.
            EXPECT_EQ(closed.stats.rhsEvals, closed.stats.linearSolves + 2) << name;
            EXPECT_NEAR(static_cast<double>(closed.stats.steps),
                        static_cast<double>(differences.stats.steps),
                        0.2 * differences.stats.steps + 5)
                << name;
        }
    }
}

}  // namespace
}  // namespace solver_tests
