// The explicit Runge-Kutta steppers at fixed steps, through the stepper contract: convergence
// orders of the solution, of the error estimate and of the interpolant, and the interpolant's
// agreement with the step points.
#include <cmath>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "problems.hpp"

namespace solver_tests {
namespace {

using solvers::ErrorNorm;
using solvers::RhsEvaluator;

/// A stepper on a problem, stepped at fixed steps by the test instead of the driver.
class FixedSteps {
public:
    FixedSteps(const MethodCase& method, const Problem& problem, double t0)
        : problem_(problem), rhs_(problem_.f, problem_.initial().size(), 1),
          stepper_(method.make(rhs_, absoluteNorm_, problem_.initial().size())) {
        const Vector y0 = problem_.exact(t0);
        Vector f0(y0.size());
        problem_.f(t0, y0, f0);
        stepper_->start(t0, y0, f0);
    }

    /// Takes one step of size h; returns the error estimate in absolute terms.
    double step(double h) {
        const solvers::Attempt attempt = stepper_->attempt(stepper_->time() + h);
        EXPECT_EQ(attempt.status, solvers::AttemptStatus::Completed);
        stepper_->accept();
        return attempt.errorNorm;
    }

    /// Error at the current point.
    double error() const {
        return (stepper_->state() - problem_.exact(stepper_->time())).cwiseAbs().maxCoeff();
    }

    solvers::Stepper& stepper() { return *stepper_; }

private:
    Problem problem_;
    ErrorNorm absoluteNorm_{1e-300, 1.0};  // |e_i| itself: a relative part that never matters
    RhsEvaluator rhs_;
    std::unique_ptr<solvers::Stepper> stepper_;
};

class FixedStepTest : public testing::TestWithParam<MethodCase> {};

/// log2 of the ratio of errors at step h and h/2.
double observedOrder(double errorAtH, double errorAtHalf) {
    return std::log2(errorAtH / errorAtHalf);
}

TEST_P(FixedStepTest, GlobalErrorConvergesAtTheMethodsOrder) {
    const MethodCase& method = GetParam();
    const Problem problem = periodicGrowth();
    const double span = 4;
    auto globalError = [&](int steps) {
        FixedSteps run(method, problem, 0);
        for (int k = 0; k < steps; ++k) run.step(span / steps);
        return run.error();
    };
    const int coarse = method.order >= 5 ? 32 : 64;
    EXPECT_NEAR(observedOrder(globalError(coarse), globalError(2 * coarse)), method.order, 0.3);
    EXPECT_NEAR(observedOrder(globalError(2 * coarse), globalError(4 * coarse)), method.order, 0.2);
}

TEST_P(FixedStepTest, ErrorEstimateAndInterpolantHaveTheirLocalOrders) {
    const MethodCase& method = GetParam();
    const Problem problem = periodicGrowth();
    const double t0 = 0.3;
    struct OneStep {
        double estimate;
        double midpointError;
    };
    auto oneStep = [&](double h) {
        FixedSteps run(method, problem, t0);
        const double estimate = run.step(h);
        Vector middle(1);
        run.stepper().interpolate(0.5, middle);
        return OneStep{estimate, std::abs(middle[0] - problem.exact(t0 + h / 2)[0])};
    };
    const OneStep big = oneStep(0.04), small = oneStep(0.02);
    // A local error of order q behaves like h^(q+1).
    EXPECT_NEAR(observedOrder(big.estimate, small.estimate), method.embeddedOrder + 1, 0.25);
    EXPECT_NEAR(observedOrder(big.midpointError, small.midpointError), method.denseOrder + 1, 0.25);
}

TEST_P(FixedStepTest, InterpolantMeetsTheStepPointsAndIsSmoothAcrossThem) {
    const MethodCase& method = GetParam();
    const Problem problem = kepler(0.5);
    FixedSteps run(method, problem, 0);
    solvers::Stepper& stepper = run.stepper();
    const double h = 0.05, delta = 1e-6;
    Vector y(4), slopeFromLeft(4);
    for (int k = 0; k < 20; ++k) {
        const Vector yOld = stepper.state();
        run.step(h);
        stepper.interpolate(0, y);
        EXPECT_EQ(y, yOld) << "step " << k;
        if (k > 0) {
            // One-sided difference quotients on both sides of the step point: equal slopes.
            stepper.interpolate(delta, y);
            const Vector slopeFromRight = (y - yOld) / (delta * h);
            EXPECT_LT((slopeFromRight - slopeFromLeft).cwiseAbs().maxCoeff(), 1e-5) << "step " << k;
        }
        stepper.interpolate(1, y);
        EXPECT_LT((y - stepper.state()).cwiseAbs().maxCoeff(), 1e-15) << "step " << k;
        stepper.interpolate(1 - delta, y);
        slopeFromLeft = (stepper.state() - y) / (delta * h);
    }
}

INSTANTIATE_TEST_SUITE_P(ExplicitRk, FixedStepTest, testing::Values(dormandPrince, bogackiShampine),
                         methodName);

}  // namespace
}  // namespace solver_tests
