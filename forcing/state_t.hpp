#pragma once
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// A copy of `yt` with the records of STATE_PET due at exactly t applied in list order, the
/// changed entry clamped at 0 after each record. Costs the due records, not all records: the
/// records are indexed by time (STATE_PET_BY_TIME) at the first call, again when STATE_PET
/// changed length. IndexError for a due record whose state number is not a position of `yt`,
/// whatever its type.
std::vector<double> state_t(RunContext& ctx, const std::vector<double>& yt, double t);

}  // namespace kesmor
