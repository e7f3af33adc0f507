#include "run/run.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>

#include <sys/mman.h>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/numbers.hpp"
#include "core/return_msg.hpp"
#include "core/text_file.hpp"
#include "core/work_dir_lock.hpp"
#include "integration/limit_cycle.hpp"
#include "integration/options.hpp"
#include "integration/orbit_response.hpp"
#include "run/input_files.hpp"
#include "run/result_files.hpp"
#include "run/stats_file.hpp"

namespace kesmor {
namespace {

constexpr double PointsPerDay = 50;
// numRows only sizes the tables in advance; a long tmax must not claim its memory up front.
constexpr std::size_t kMaxRowsUpFront = 100000;
// The points of one step all enter the sample tables: a million rows of 54 outputs already take
// 430 MB, so more per step is a typing error rather than a run the tables could hold.
constexpr double kMaxRefine = 1e6;

// The model files are looked up in the working directory only.
void checkModelName(const std::string& modelname) {
    if (modelname.empty() || modelname == "." || modelname == ".." ||
        modelname.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw RunError("The model name \"" + modelname +
                       "\" is not a plain file name: it names the files modelname.ops, "
                       "modelname.pmpt and modelname.stpt in the working directory, so it must "
                       "not be empty, \".\" or \"..\" and must not contain \"/\" or \"\\\".");
}

// The tables the run created, in the order of the cut.
std::vector<Table*> sampleTables(RunContext& ctx) {
    std::vector<Table*> tables{&ctx.RESULTS};
    if (ctx.HAS_LD > 0) tables.push_back(&ctx.LD_CYCLE);
    if (ctx.HAS_TEMP > 0) tables.push_back(&ctx.TEMP_CYCLE);
    tables.push_back(&ctx.TIME_POINTS);
    if (!ctx.PETURBED_PARAMS.empty()) tables.push_back(&ctx.PARAMETERS);
    return tables;
}

// The whole-number settings, before the run: a value past its integer type would otherwise be
// cut to an unrelated count (the solver's checks cover the values that are not whole numbers).
void checkWholeNumberSettings(const SolverOptions& options) {
    if (const auto* ode = std::get_if<OdeRunOptions>(&options)) {
        if (ode->Refine > kMaxRefine)
            throw RunError("refine=" + ode->texts.refine +
                           " asks for more output points per step than the sample tables can "
                           "hold: refine is at most " +
                           timeText(kMaxRefine) + ".");
    } else if (const auto* bvp = std::get_if<BvpRunOptions>(&options)) {
        const double NMax = numberConversion(bvp->NMax);
        if (NMax >= 0x1p64)
            throw RunError("NMax \"" + bvp->NMax +
                           "\" does not fit the mesh-point count, a whole number below 2^64 "
                           "(about 1.8e19).");
    }
}

// The search consumes its seed: a result file it could not put in place afterwards would take
// the orbit with it. A directory is the one thing a file cannot be renamed over.
void checkSearchResultsReplaceable(const RunContext& ctx, const BvpRunOptions& options,
                                   bool stats) {
    std::vector<std::string> names = resultFileNames(ctx);
    if (stats) names.push_back(kStatsFile);
    if (options.floquet) names.push_back(kFloquetFile);
    if (options.prc) names.push_back(kPrcFile);
    if (options.sensitivity) names.push_back(kSensitivityFile);
    names.push_back(kReturnMsgFile);
    for (const std::string& name : names) {
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(name, ec)))
            throw RunError(name +
                           " is a directory, which the result of the limit-cycle search cannot "
                           "replace: the search stopped before it consumed its seed (Time.txt "
                           "and Data.txt).");
    }
}

/// Address space held while the rows are recorded and given back before the result files are
/// written, so that a run whose rows used up the memory can still write them. Mapped, not
/// touched: it costs no memory, and no compiler can take it away as an unused allocation.
class WritingReserve {
public:
    WritingReserve() : base_(mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~WritingReserve() {
        if (base_ != MAP_FAILED) munmap(base_, kSize);
    }
    WritingReserve(const WritingReserve&) = delete;
    WritingReserve& operator=(const WritingReserve&) = delete;

private:
    static constexpr std::size_t kSize = std::size_t{16} << 20;
    void* base_;
};

/// The last step of a run whose settings name an "envFile": no post-processing is defined yet.
void DoCalculations(const std::string& /*modelname*/) {}

}  // namespace

std::vector<TimeSpan> timeSpans(const std::vector<StatePerturbation>& STATE_PET, double tmax) {
    if (STATE_PET.empty()) return {{0.0, tmax}};
    std::vector<TimeSpan> timespans;
    if (STATE_PET.front().time > 0) timespans.push_back({0.0, STATE_PET.front().time});
    for (std::size_t k = 0; k + 1 < STATE_PET.size(); ++k)
        if (STATE_PET[k].time != STATE_PET[k + 1].time)
            timespans.push_back({STATE_PET[k].time, STATE_PET[k + 1].time});
    if (STATE_PET.back().time < tmax) timespans.push_back({STATE_PET.back().time, tmax});
    return timespans;
}

std::size_t plannedRows(double tmax) {
    const double rows = std::trunc(tmax * PointsPerDay / 24);
    if (!(rows > 0)) return 0;
    constexpr auto most = std::numeric_limits<std::size_t>::max();
    return rows >= static_cast<double>(most) ? most : static_cast<std::size_t>(rows);
}

std::size_t allocatedRows(std::size_t numRows) { return std::min(numRows, kMaxRowsUpFront); }

void cutSampleTables(RunContext& ctx, std::size_t numRows, std::size_t ubound) {
    // The zero rows that the cap held back and the cut would have kept come back first, so the
    // cap never changes a result file (after a limit-cycle search the recorder fills no table).
    const std::size_t kept = std::min(numRows, ubound);
    for (Table* table : sampleTables(ctx)) {
        if (table->rows() < kept) table->setRow(kept, std::vector<double>(table->cols()).data());
        table->cutTo(ubound);
    }
}

void allocateSampleTables(RunContext& ctx, double tmax) {
    const std::size_t numOps = ctx.OPREQUIRED.size();
    ctx.OUTPUT.assign(numOps, 0.0);
    const std::size_t rows = allocatedRows(plannedRows(tmax));
    ctx.RESULTS = Table(rows, numOps);
    ctx.TIME_POINTS = Table(rows, 1);
    if (ctx.HAS_LD > 0) ctx.LD_CYCLE = Table(rows, static_cast<std::size_t>(ctx.HAS_LD));
    if (ctx.HAS_TEMP > 0) ctx.TEMP_CYCLE = Table(rows, 1);
    if (!ctx.PETURBED_PARAMS.empty()) ctx.PARAMETERS = Table(rows, ctx.PETURBED_PARAMS.size());
}

RunOutcome integrateRun(RunContext& ctx, const std::string& ODESolver, const SolverOptions& options,
                        const std::vector<double>& State_Vals, double tmax, bool recordWork) {
    const std::vector<TimeSpan> timespans = timeSpans(ctx.STATE_PET, tmax);
    RunOutcome outcome;
    std::size_t ubound = 0;
    {
        // The rows grow until memory runs out, if it does; the result files still need room.
        const WritingReserve reserve;
        ubound = runSolver(ctx, ODESolver, options, timespans, State_Vals, &outcome.earlyStop,
                           recordWork ? &outcome.work : nullptr);
    }
    // A search replaces the sample tables by the orbit or by the seed, which is written back as
    // it was read: nothing of the allocation is left to cut, and no row may be added.
    if (std::holds_alternative<OdeRunOptions>(options))
        cutSampleTables(ctx, plannedRows(tmax), ubound);
    return outcome;
}

std::optional<std::string> run(RunContext& ctx, const std::optional<std::string>& modelname,
                               const std::optional<std::string>& tmax) {
    // Before any file is touched: a second run would clobber the first one's files.
    lockWorkDir();
    // Only now: before the lock, a hidden file could be another run's, still being written.
    removeStaleTemporaryFiles(writtenFileNames());
    if (!modelname)
        throw UndefinedVariable("modelname",
                                "kesmor needs the model name as its first word: kesmor modelname "
                                "tmax [mode].");
    if (!tmax)
        throw UndefinedVariable("tmax",
                                "kesmor needs the duration in hours as its second word: kesmor "
                                "modelname tmax [mode].");
    checkModelName(*modelname);

    const RunInputs inputs = readInputFiles(ctx, *modelname);
    const double tmaxValue = numberConversion(*tmax);
    if (!std::isfinite(tmaxValue))
        throw RunError("tmax \"" + *tmax +
                       "\" is not a finite number of hours: the second word of kesmor modelname "
                       "tmax [mode] is the duration of the run, such as 240.");

    const SolverOptions options = buildOptions(inputs.settings);
    checkWholeNumberSettings(options);
    const auto* search = std::get_if<BvpRunOptions>(&options);
    try {
        // A search records no rows: it sets the tables to the orbit or the seed afterwards, and
        // zeroed rows it never fills would only cost their pages.
        allocateSampleTables(ctx, search ? 0 : tmaxValue);
    } catch (const std::bad_alloc&) {
        // The tables' widths come from the files read: say what each of them asked for.
        const std::size_t rows = allocatedRows(plannedRows(tmaxValue)),
                          numOps = ctx.OPREQUIRED.size();
        throw RunError("Memory ran out for the sample tables: " + std::to_string(rows) +
                       " rows of " + std::to_string(numOps) + " outputs (" + *modelname +
                       ".ops), " + std::to_string(std::max(ctx.HAS_LD, 0)) +
                       " light values (LD.txt) and " + std::to_string(ctx.PETURBED_PARAMS.size()) +
                       " perturbed parameters (" + *modelname + ".pmpt).");
    }

    if (search) checkSearchResultsReplaceable(ctx, *search, inputs.settings.stats);
    // buildOptions has made sure that the solver name is set.
    const std::string& ODESolver = *inputs.settings.ODESolver;
    const RunOutcome outcome =
        integrateRun(ctx, ODESolver, options, inputs.State_Vals, tmaxValue, inputs.settings.stats);
    writeResultFiles(ctx);
    if (inputs.settings.stats) writeStatsFile(ODESolver, outcome.work);
    if (ctx.ENVFILE) DoCalculations(*modelname);
    return outcome.earlyStop;
}

}  // namespace kesmor
