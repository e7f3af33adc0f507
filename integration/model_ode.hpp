#pragma once
// The bridge between the clock model and the solver library.
#include <vector>

#include "core/run_context.hpp"
#include "solvers/ode.hpp"

namespace kesmor {

/// The model's derivatives as a right-hand side of the solver library, bound to `ctx`: an
/// evaluation as `equations` makes it (LD_VAL, TEMP_VAL and P refreshed) but without the output
/// quantities, which only a recorded row needs (see recordingOutput).
solvers::RhsFunction modelRhs(RunContext& ctx);

/// The model's exact df/dy, bound to `ctx`. It leaves the values of the latest evaluation as
/// they were, so a Jacobian formed between an evaluation and its output call changes no row.
solvers::JacobianFunction modelJacobian(RunContext& ctx);

/// Where the model's df/dy may be nonzero: the state variables each equation reads.
solvers::SparsityPattern modelJacobianPattern();

/// The output callback of a run: the output quantities of the latest evaluation, which the
/// solver made at exactly (t, y), then WriteData.
solvers::OutputFunction recordingOutput(RunContext& ctx);

/// Times strictly inside the span (start, end), in either direction, at which the model's
/// right-hand side jumps: the light schedule's change points and the edges of every parameter
/// window. Temperature enters no equation, so its change points are not among them.
std::vector<double> switchTimes(const RunContext& ctx, double start, double end);

}  // namespace kesmor
