#pragma once
// Stepper of the modified Rosenbrock formula of order 2.
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Rosenbrock (W-) 2(3) stepper for states of size n.
std::unique_ptr<Stepper> makeRosenbrock23(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

}  // namespace solvers
