#pragma once
// The bridge between the clock model and the solver library.
#include <vector>

#include "core/run_context.hpp"
#include "solvers/ode.hpp"

namespace kesmor {

/// The model's `equations` as a right-hand side of the solver library, bound to `ctx`.
solvers::RhsFunction modelRhs(RunContext& ctx);

/// Times strictly inside the span (start, end), in either direction, at which the model's
/// right-hand side jumps: the light schedule's change points and the edges of every parameter
/// window. Temperature enters no equation, so its change points are not among them.
std::vector<double> switchTimes(const RunContext& ctx, double start, double end);

}  // namespace kesmor
