#pragma once
// The right-hand side of the clock model and its output quantities.
#include <cstddef>

#include "run/run_context.hpp"

namespace kesmor {

/// Number of state variables and of parameters the model reads.
inline constexpr std::size_t kStateCount = 19;
inline constexpr std::size_t kParamCount = 86;

/// dydt (19 values) at time t and state y (n values, at least 19 read). Refreshes LD_VAL,
/// TEMP_VAL, P and OUTPUT of `ctx` first, as every evaluation does. Raises IndexError for a
/// short state, parameter or light vector.
void equations(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt);

/// Fills OUTPUT with the quantities selected by OPREQUIRED, from y, P and LD_VAL.
void computeOutputs(RunContext& ctx, const double* y);

}  // namespace kesmor
