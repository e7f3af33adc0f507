#pragma once
// The one driver that runs every stepper over a span.
#include <vector>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Driver settings with every default resolved and validated.
struct DriverOptions {
    double maxStep;                   ///< positive
    long refine;                      ///< output points per accepted step, >= 1
    const OutputFunction& outputFcn;  ///< may be empty
    /// Any order; those not strictly inside the span are ignored.
    const std::vector<double>& stopTimes;
    bool keepOutputs;  ///< false: the result keeps the last output point only
};

/// Integrates from (t0, y0) to tf with `stepper`, whose evaluations go through `rhs`: the
/// accept/reject loop, the step limits, the stop times, the output calls and the early return
/// with a warning when the step becomes too small.
OdeResult integrate(Stepper& stepper, RhsEvaluator& rhs, const ErrorNorm& norm, double t0,
                    double tf, const Vector& y0, const DriverOptions& options);

}  // namespace solvers
