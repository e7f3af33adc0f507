#pragma once
// The variable-order numerical differentiation formulas, orders 1 to 5, in backward-difference
// form with quasi-constant step size.
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Numerical differentiation formula stepper of orders 1 to 5 for states of size n.
std::unique_ptr<Stepper> makeNdf15(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

}  // namespace solvers
