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

/// The schedules and perturbations as a reader leaves them, for inputs that come from elsewhere
/// too (the Python module): the light schedule (a time and the light values per row), the
/// temperature schedule (time, temperature), and the parameter windows with the list of the
/// parameters they perturb.
void setLightSchedule(RunContext& ctx, Table LD_DEF);
void setTemperatureSchedule(RunContext& ctx, Table TEMP_DEF);
void setParamPerturbations(RunContext& ctx, std::vector<ParamPerturbation> records);

}  // namespace kesmor
