#pragma once
#include <optional>
#include <string>

#include "run/run_context.hpp"

namespace kesmor {

/// One simulation run in the working directory: reads the input files, integrates 0 to tmax,
/// writes the result files. Raises an exception whose what() is the message on any failure.
/// Returns the warning text when a method gave up before a span's end (the result files are
/// written all the same), nothing for a complete run.
std::optional<std::string> run(RunContext& ctx, const std::optional<std::string>& modelname,
                               const std::optional<std::string>& tmax);

}  // namespace kesmor
