#pragma once
#include <vector>

#include "run/run_context.hpp"

namespace kesmor {

/// A copy of `yt` with the records of STATE_PET due at exactly t applied in list order, each
/// result clamped at 0.
std::vector<double> state_t(const RunContext& ctx, const std::vector<double>& yt, double t);

}  // namespace kesmor
