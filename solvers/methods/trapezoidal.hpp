#pragma once
// Stepper of the trapezoidal rule.
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Trapezoidal-rule stepper with a free interpolant for states of size n.
std::unique_ptr<Stepper> makeTrapezoidal(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

}  // namespace solvers
