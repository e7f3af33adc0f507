#pragma once
#include <cstddef>
#include <string_view>

#include "core/run_context.hpp"

namespace kesmor {

/// Output callback of the integrator. flag "" appends sample row NextRow + 1 for time t from the
/// values of the latest evaluation; the first "init" of the process writes row 1 at time 0 and
/// sets NextRow to 1, later ones do nothing; any other flag does nothing. Always returns 0.
/// NextRow counts a row only once every table holds it.
/// IndexError for a perturbed parameter past the end of P; RunError for a step call before the
/// first "init" or for values that do not fit their table's columns.
int WriteData(RunContext& ctx, double t, std::string_view flag);

/// Sample row `row` of RESULTS = the `count` values at `outputs`. RunError when they do not fill
/// the table's columns.
void recordOutputs(RunContext& ctx, std::size_t row, const double* outputs, std::size_t count);

/// Sample row `row` of TIME_POINTS = time, and of LD_CYCLE, TEMP_CYCLE and PARAMETERS (those the
/// run records) = the light, temperature and perturbed parameters of the latest evaluation.
/// IndexError for a perturbed parameter past the end of P; RunError for values that do not fit
/// their table's columns.
void recordConditions(RunContext& ctx, std::size_t row, double time);

}  // namespace kesmor
