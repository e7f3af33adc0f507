#pragma once
// The right-hand side of the clock model and its output quantities.
#include <cstddef>

#include "core/run_context.hpp"

namespace kesmor {

/// Number of state variables and of parameters the model reads.
inline constexpr std::size_t kStateCount = 19;
inline constexpr std::size_t kParamCount = 86;

/// dydt (19 values) at time t and state y (n values, entries 1 to 19 read). Refreshes LD_VAL,
/// TEMP_VAL, P and OUTPUT of `ctx`, as every evaluation does. IndexError, before any derivative
/// is written, for an empty LD_VAL, fewer than 86 parameters or fewer than 19 state values (the
/// first of these named); LD_VAL, TEMP_VAL and P keep what this call stored.
void equations(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt);

/// Writes OUTPUT entry i for every entry i of OPREQUIRED that is an output number 1 to 54, from
/// y, P and LD_VAL; y, P and LD_VAL must be as long as the derivatives need (equations checks).
void computeOutputs(RunContext& ctx, const double* y);

}  // namespace kesmor
