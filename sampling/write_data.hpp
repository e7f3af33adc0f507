#pragma once
#include <string_view>

#include "core/run_context.hpp"

namespace kesmor {

/// Output callback of the integrator. flag "" appends sample row NextRow + 1 for time t from the
/// values of the latest evaluation; the first "init" of the process writes row 1 at time 0 and
/// sets NextRow to 1, later ones do nothing; any other flag does nothing. Always returns 0.
/// IndexError for a perturbed parameter past the end of P; RunError for a step call before the
/// first "init" or for values that do not fit their table's columns.
int WriteData(RunContext& ctx, double t, std::string_view flag);

}  // namespace kesmor
