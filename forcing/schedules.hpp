#pragma once
// Step schedules of light and temperature, looked up through persistent cursors.
#include <optional>
#include <vector>

#include "run/run_context.hpp"

namespace kesmor {

/// Light values in force at t, written into `val` (HAS_LD of them; left empty when there is no
/// light schedule). Moves the light cursor of `ctx`; never allocates once `val` has its size.
void LD(RunContext& ctx, double t, std::vector<double>& val);

/// Temperature in force at t; empty when there is no temperature schedule. Moves the
/// temperature cursor of `ctx`.
std::optional<double> TEMP(RunContext& ctx, double t);

}  // namespace kesmor
