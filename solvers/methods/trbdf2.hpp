#pragma once
// Stepper of TR-BDF2.
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// TR-BDF2 stepper for states of size n.
std::unique_ptr<Stepper> makeTRBDF2(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

}  // namespace solvers
