#pragma once
// Step schedules of light and temperature, looked up through persistent cursors.
#include <optional>
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// Light values in force at t, written into `val` (columns 2 to the last of the row in force; left
/// empty when HAS_LD is not above 0). Moves the light cursor; allocates nothing once `val` has
/// its size. IndexError when HAS_LD is above 0 but LD_DEF has no rows.
void LD(RunContext& ctx, double t, std::vector<double>& val);

/// Temperature in force at t; empty when HAS_TEMP is not above 0. Moves the temperature cursor.
/// IndexError when HAS_TEMP is above 0 but TEMP_DEF has no rows.
std::optional<double> TEMP(RunContext& ctx, double t);

}  // namespace kesmor
