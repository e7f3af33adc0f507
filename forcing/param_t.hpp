#pragma once
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// Parameter vector in force at t: PARAM_VALS with the records of PARAM_PET active at t
/// (on <= t < off, or on <= t when on > off) applied in list order, written into `P` (reused:
/// no allocation once it has its size). Costs the windows that change, not all records nor all
/// that are in force: the windows are indexed at the first call (again when PARAM_PET or
/// PARAM_VALS changed length), a cursor follows t, and per parameter the records in force and
/// the value they give are kept; a move of the cursor redoes only the parameters whose records
/// it passed, and the vector the previous call wrote (same storage and length, not changed
/// since) gets only those entries. IndexError for an active record whose parameter number is
/// not a position of PARAM_VALS, whatever its type.
void param_t(RunContext& ctx, double t, std::vector<double>& P);

/// Sets the base value of parameter `number` (from 1) in PARAM_VALS, so that param_t gives it
/// from then on: its index keeps the values in force, which a write to PARAM_VALS alone leaves
/// as they were. IndexError for a number that is not a position of PARAM_VALS.
void setBaseParameter(RunContext& ctx, int number, double value);

}  // namespace kesmor
