#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.hpp"
#include "integration/run_solver.hpp"

namespace kesmor {

/// One simulation run in the working directory: reads the input files, integrates 0 to tmax,
/// writes the result files. Raises an exception whose what() is the message on any failure.
/// Returns the warning text when a method gave up before a span's end (the result files are
/// written all the same), nothing for a complete run.
std::optional<std::string> run(RunContext& ctx, const std::optional<std::string>& modelname,
                               const std::optional<std::string>& tmax);

/// What the integration of a run leaves besides its sample tables.
struct RunOutcome {
    std::optional<std::string> earlyStop;  ///< the warning text when a method gave up early
    std::vector<SpanWork> work;            ///< per span, when asked for (Stats.txt)
};

/// The sample tables (and OUTPUT) of a run of `tmax` hours that records OPREQUIRED, with the
/// rows allocated up front; std::bad_alloc where memory runs out.
void allocateSampleTables(RunContext& ctx, double tmax);

/// The integration phase of a run whose inputs are in `ctx` (the program reads them from the
/// input files, the Python module from its arguments) and whose tables allocateSampleTables
/// made: walks the spans from 0 to `tmax` with `ODESolver` from `State_Vals`, and cuts the
/// tables to the rows made. `recordWork` asks for the work per span. Raises as runSolver does.
RunOutcome integrateRun(RunContext& ctx, const std::string& ODESolver, const SolverOptions& options,
                        const std::vector<double>& State_Vals, double tmax, bool recordWork);

/// The spans from 0 to tmax cut at the state perturbation times, taken in list order.
std::vector<TimeSpan> timeSpans(const std::vector<StatePerturbation>& STATE_PET, double tmax);

/// The sample rows planned for tmax hours: tmax x 50 / 24 rounded toward zero, 0 when negative.
std::size_t plannedRows(double tmax);

/// The rows the sample tables get before the integration: the planned ones, at most 100000;
/// the tables grow as samples come.
std::size_t allocatedRows(std::size_t numRows);

/// Cuts the sample tables the run created to `ubound` rows, each only where it has more, with
/// the outcome a full allocation of `numRows` rows would have had.
void cutSampleTables(RunContext& ctx, std::size_t numRows, std::size_t ubound);

}  // namespace kesmor
