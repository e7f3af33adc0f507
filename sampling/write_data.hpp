#pragma once
#include <string_view>

#include "run/run_context.hpp"

namespace kesmor {

/// Output callback of the integrator. flag "" appends one sample row for time t from the values
/// of the latest evaluation; the first "init" of the process writes row 1 at time 0; any other
/// flag does nothing. Always returns 0.
int WriteData(RunContext& ctx, double t, std::string_view flag);

}  // namespace kesmor
