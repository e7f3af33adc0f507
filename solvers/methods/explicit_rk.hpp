#pragma once
// Steppers of the explicit Runge-Kutta pairs.
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Dormand-Prince 5(4) stepper for states of size n.
std::unique_ptr<Stepper> makeDormandPrince45(RhsEvaluator& rhs, const ErrorNorm& norm,
                                             Eigen::Index n);

/// Bogacki-Shampine 3(2) stepper for states of size n.
std::unique_ptr<Stepper> makeBogackiShampine23(RhsEvaluator& rhs, const ErrorNorm& norm,
                                               Eigen::Index n);

}  // namespace solvers
