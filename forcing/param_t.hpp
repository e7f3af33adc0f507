#pragma once
#include <vector>

#include "run/run_context.hpp"

namespace kesmor {

/// Parameter vector in force at t: PARAM_VALS with the active records of PARAM_PET applied in
/// list order, written into `P` (reused: no allocation once it has its size).
void param_t(const RunContext& ctx, double t, std::vector<double>& P);

}  // namespace kesmor
