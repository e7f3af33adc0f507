#pragma once
// The right-hand side of the clock model, its Jacobian and its output quantities.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// Number of state variables and of parameters the model reads.
inline constexpr std::size_t kStateCount = 19;
inline constexpr std::size_t kParamCount = 86;
/// The output numbers of the 19 state variables, in state order: a run that records these is
/// a seed of the limit-cycle search.
inline constexpr std::array<int, kStateCount> kStateOutputNumbers = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 43, 47, 51};
/// The output numbers there are: 1 to kOutputCount.
inline constexpr int kOutputCount = 54;

/// dydt (19 values) at time t and state y (n values, entries 1 to 19 read). Refreshes LD_VAL,
/// TEMP_VAL, P and OUTPUT of `ctx`, as every evaluation does. IndexError, before any derivative
/// is written, for an empty LD_VAL, fewer than 86 parameters or fewer than 19 state values (the
/// first of these named); LD_VAL, TEMP_VAL and P keep what this call stored.
void equations(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt);

/// dydt as `equations` gives it, to the bit, without the output step: OUTPUT is not touched.
/// Refreshes LD_VAL, TEMP_VAL and P and fails as `equations` does.
void derivatives(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt);

/// The exact df/dy at (t, y), 19 x 19 in column-major order: dfdy[i + 19 * j] is the derivative
/// of dydt(i + 1) with respect to y(j + 1), under the light and parameters in force at t.
/// Refreshes LD_VAL, TEMP_VAL and P, not OUTPUT; fails as `equations` does, before any entry is
/// written. At y(14) = 0 with a Hill exponent below 1 the slope of y(14)^n is taken as 0.
void jacobian(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdy);

/// The exact df/dp at (t, y) with respect to the 86 parameters in force at t, 19 x 86 in
/// column-major order: dfdp[i + 19 * k] is the derivative of dydt(i + 1) by P(k + 1). The
/// formulas run with dual numbers in the parameters. Refreshes LD_VAL, TEMP_VAL and P, not
/// OUTPUT; fails as `equations` does, before any entry is written.
void parameterJacobian(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdp);

/// `parameterJacobian` without clearing: sets the entries of `parameterJacobianPattern` alone and
/// leaves every other entry of dfdp as it is.
void parameterJacobianEntries(RunContext& ctx, double t, const double* y, std::size_t n,
                              double* dfdp);

/// The entries of df/dp that `parameterJacobian` may make nonzero, (row, parameter) from 0, row
/// by row: the parameters each formula reads. It sets every other entry to 0.
std::vector<std::pair<std::size_t, std::size_t>> parameterJacobianPattern();

/// The exact df/dL at (t, y), 19 values, L the first light value in force at t (which enters
/// dydt(1) alone, through its light factor). Refreshes and fails as `parameterJacobian`.
void lightDerivative(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdL);

/// Writes OUTPUT entry i for every entry i of OPREQUIRED that is an output number 1 to 54, from
/// y, P and LD_VAL; y, P and LD_VAL must be as long as the derivatives need (equations checks).
void computeOutputs(RunContext& ctx, const double* y);

}  // namespace kesmor
