#pragma once
// Step-size choice shared by all methods: the controller that turns an error norm into the next
// step, the initial step, and the smallest step the precision of t allows.
#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"

namespace solvers {

/// Elementary controller h_new = h * clamp(safety * err^(-1/(q+1))) for an estimate of order q.
class StepController {
public:
    static constexpr double safety = 0.9;
    static constexpr double minFactor = 0.2;
    static constexpr double maxFactor = 10;

    /// Factor for the step after an accepted one; at most 1 when this step was rejected before.
    static double afterAccept(double errorNorm, int errorOrder, bool rejectedBefore);
    /// Factor for the retry after a rejected attempt (error norm > 1, possibly infinite).
    static double afterReject(double errorNorm, int errorOrder);
    /// A factor chosen elsewhere, held within [minFactor, maxFactor], and at most 1 when the step
    /// was rejected before: the limits of the two factors above.
    static double limit(double factor, bool rejectedBefore);
    /// Factor for the retry after a failed implicit stage iteration.
    static constexpr double afterNewtonFailure = 0.5;
};

/// Magnitude of a first step for a method whose error estimate has order q, from the derivative
/// f0 at the start and one trial evaluation (Hairer, Norsett and Wanner, Solving ODEs I, II.4);
/// zero when f0 is not finite. y1 and f1 (of the size of y0) are workspace for the trial.
double initialStep(RhsEvaluator& rhs, const ErrorNorm& norm, double t0, const Vector& y0,
                   const Vector& f0, double direction, double spanLength, double maxStep,
                   int errorOrder, Vector& y1, Vector& f1);

/// The smallest step magnitude that still moves t by a meaningful amount at t.
double minimumStep(double t);

}  // namespace solvers
