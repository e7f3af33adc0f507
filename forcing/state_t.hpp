#pragma once
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// A copy of `yt` with the records of STATE_PET due at exactly t applied in list order, the
/// changed entry clamped at 0 after each record. IndexError for a due record whose state number
/// is not a position of `yt`, whatever its type.
std::vector<double> state_t(const RunContext& ctx, const std::vector<double>& yt, double t);

}  // namespace kesmor
