#pragma once
#include <optional>
#include <string>

#include "run/run_context.hpp"

namespace kesmor {

/// One simulation run in the working directory: reads the input files, integrates 0 to tmax,
/// writes the result files. Raises RunError (or a subclass) on any failure.
void run(RunContext& ctx, const std::optional<std::string>& modelname,
         const std::optional<std::string>& tmax);

}  // namespace kesmor
