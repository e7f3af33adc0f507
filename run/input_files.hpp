#pragma once
// The reading phase of a run: every input file of the working directory, in its fixed order.
#include <string>
#include <vector>

#include "core/after_reading.hpp"
#include "core/run_context.hpp"
#include "core/run_settings.hpp"

namespace kesmor {

/// What the reading phase hands to the driver besides the run context.
struct RunInputs {
    RunSettings settings;
    std::vector<double> State_Vals;  ///< initial state from States.txt
};

/// Reads Settings.txt, modelname.ops, Params.txt, States.txt, LD.txt, Temp.txt, Vern.txt,
/// modelname.pmpt and modelname.stpt in this order into `ctx`, deleting each of the six run
/// files right after reading it (unless `after` keeps them); the three model files stay. The first
/// failure raises RunError and leaves the later files untouched.
RunInputs readInputFiles(RunContext& ctx, const std::string& modelname,
                         AfterReading after = AfterReading::Delete);

}  // namespace kesmor
