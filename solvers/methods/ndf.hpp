#pragma once
// The variable-order numerical differentiation formulas, orders 1 to 5, in backward-difference
// form with quasi-constant step size: their coefficients and their stepper.
#include <array>
#include <cstddef>
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {
namespace ndf {

/// Highest order of the formulas.
inline constexpr int maxOrder = 5;

/// Klopfenstein's kappa_k for k = 1 .. 5 (index 0 unused) as Shampine and Reichelt (1997)
/// publish them, checked by tests/solvers/ndf_test.cpp; kappa = 0 gives the backward
/// differentiation formula of the same order.
inline constexpr std::array<double, maxOrder + 1> kappa = {0,       -0.1850, -1.0 / 9,
                                                           -0.0823, -0.0415, 0};

/// gamma_k = 1 + 1/2 + ... + 1/k for k = 0 .. 5 (gamma_0 = 0), summed once: every step reads
/// several, and their divisions took a few per cent of a stiff run.
inline constexpr std::array<double, maxOrder + 1> gammas = [] {
    std::array<double, maxOrder + 1> sums{};
    for (std::size_t k = 1; k < sums.size(); ++k)
        sums[k] = sums[k - 1] + 1.0 / static_cast<double>(k);
    return sums;
}();

/// gamma_k, k = 0 .. 5.
constexpr double gamma(int k) { return gammas[static_cast<std::size_t>(k)]; }

/// alpha_k = (1 - kappa_k) gamma_k: the weight of the newest correction in the formula of order k.
constexpr double alpha(int k) { return (1 - kappa[static_cast<std::size_t>(k)]) * gamma(k); }

/// Error constant of order k (k = 0 .. 5): the local error is about
/// (kappa_k gamma_k + 1/(k+1)) h^(k+1) y^(k+1), the last factor being the (k+1)-th difference.
constexpr double errorConstant(int k) {
    return kappa[static_cast<std::size_t>(k)] * gamma(k) + 1.0 / (k + 1);
}

}  // namespace ndf

/// Numerical differentiation formula stepper of orders 1 to 5 for states of size n. Its
/// errorOrder() is the order of the formula the next step uses.
std::unique_ptr<Stepper> makeNdf15(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

}  // namespace solvers
