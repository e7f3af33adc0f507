#include "integration/run_solver.hpp"

#include <algorithm>
#include <new>
#include <optional>

#include "core/number_text.hpp"
#include "forcing/state_t.hpp"
#include "integration/limit_cycle.hpp"
#include "integration/model_ode.hpp"
#include "model/equations.hpp"
#include "sampling/write_data.hpp"
#include "solvers/ode.hpp"

namespace kesmor {
namespace {

// The only place where the solver names map to what integrates a span: an ODE method, or (no
// method) the limit-cycle search.
struct SolverName {
    const char* name;
    std::optional<solvers::Method> method;
};
constexpr SolverName kSolverNames[] = {
    {"ode45", solvers::Method::DormandPrince45},
    {"ode23", solvers::Method::BogackiShampine23},
    {"ode113", solvers::Method::AdamsBashforthMoulton},
    {"ode23s", solvers::Method::Rosenbrock23},
    {"ode23t", solvers::Method::Trapezoidal},
    {"ode23tb", solvers::Method::TRBDF2},
    {"ode15s", solvers::Method::NDF15},
    {"bvp4c", std::nullopt},
};

solvers::OdeResult integrateSpan(RunContext& ctx, solvers::Method method, const OdeRunOptions& run,
                                 const TimeSpan& span, const std::vector<double>& state) {
    if (state.size() != kStateCount)
        throw RunError("The initial state has " + std::to_string(state.size()) +
                       " values (States.txt); the model has " + std::to_string(kStateCount) +
                       " state variables.");
    checkOdeOptions(run);
    solvers::OdeOptions options;
    options.RelTol = run.RelTol;
    options.AbsTol = run.AbsTol;
    options.MaxStep = run.MaxStep;
    options.Refine = run.Refine;
    options.StopTimes = switchTimes(ctx, span[0], span[1]);
    options.OutputFcn = recordingOutput(ctx);
    options.Jacobian = modelJacobian(ctx);
    options.JacobianPattern = modelJacobianPattern();
    options.KeepOutputs = false;  // the recorder holds the rows
    const solvers::Vector y0 =
        Eigen::Map<const solvers::Vector>(state.data(), static_cast<Eigen::Index>(state.size()));
    return solvers::solveOde(method, modelRhs(ctx), span[0], span[1], y0, options);
}

// The entry of a solver name; UndefinedVariable for a name that is none.
const SolverName& knownSolver(const std::string& ODESolver) {
    const auto known = std::find_if(std::begin(kSolverNames), std::end(kSolverNames),
                                    [&](const SolverName& s) { return ODESolver == s.name; });
    if (known == std::end(kSolverNames))
        throw UndefinedVariable(
            "r", "no span result, because the solver \"" + ODESolver +
                     "\" is not one of ode45, ode23, ode113, ode23s, ode23t, ode23tb, ode15s, "
                     "bvp4c (names are case-sensitive).");
    return *known;
}

// A span by the limit-cycle search: the span result is t = TIME_POINTS and r = RESULTS, as the
// search left them, and the next span starts from the last state. Returns the rows.
std::size_t searchSpan(RunContext& ctx, const SolverOptions& options, const TimeSpan& span,
                       std::vector<double>& state, std::vector<SpanWork>* work) {
    const auto* bvpOptions = std::get_if<BvpRunOptions>(&options);
    if (!bvpOptions) throw RunError("The solver \"bvp4c\" needs the BVP options.");
    SearchWork searchWork = limitCycle(ctx, *bvpOptions);
    if (work) work->push_back({span, {}, {}, std::move(searchWork)});
    if (ctx.RESULTS.empty())
        throw IndexError(
            "The limit-cycle search gave no state to take the last row of: "
            "its seed (Data.txt) held no values.");
    const double* last = ctx.RESULTS.row(ctx.RESULTS.rows());
    state.assign(last, last + ctx.RESULTS.cols());
    return ctx.TIME_POINTS.rows();
}

// Why the walk ended in `span` with the rows recorded so far; `earlier` is the text of a method
// that gave up in an earlier span, kept after it.
std::string outOfMemoryText(const RunContext& ctx, const std::string& ODESolver,
                            const TimeSpan& span, const std::optional<std::string>& earlier) {
    const std::size_t rows = ctx.NextRow.value_or(0);
    std::string text = "Memory ran out while " + ODESolver + " integrated the span (" +
                       timeText(span[0]) + ", " + timeText(span[1]) + ") after " +
                       std::to_string(rows) + " rows";
    if (rows > 0) text += ", at t = " + timeText(ctx.TIME_POINTS.at(rows, 1));
    text += ": the rows so far are written.";
    if (earlier) text += "\nBefore that: " + *earlier;
    return text;
}

// A span by an ODE method: its output points, with `state` moved to the state it reached; none
// when memory ran out, and then `earlyStop` says so.
std::optional<std::size_t> odeSpan(RunContext& ctx, const std::string& ODESolver,
                                   solvers::Method method, const SolverOptions& options,
                                   const TimeSpan& span, std::vector<double>& state,
                                   std::optional<std::string>* earlyStop,
                                   std::vector<SpanWork>* work) {
    const auto* odeOptions = std::get_if<OdeRunOptions>(&options);
    if (!odeOptions) throw RunError("The solver \"" + ODESolver + "\" needs the ODE options.");

    std::optional<solvers::OdeResult> result;
    try {
        result = integrateSpan(ctx, method, *odeOptions, span, state);
    } catch (const std::bad_alloc&) {
        if (earlyStop) *earlyStop = outOfMemoryText(ctx, ODESolver, span, *earlyStop);
        return std::nullopt;
    }
    const solvers::OdeResult& r = *result;
    const solvers::Warning& warning = r.warning;
    if (!warning.identifier.empty() && earlyStop && !*earlyStop)
        *earlyStop = ODESolver + " did not reach the end of the span (" + timeText(span[0]) + ", " +
                     timeText(span[1]) + "): " + warning.text;
    if (work)
        work->push_back(
            {span, r.stats, warning.identifier.empty() ? "" : warning.text, std::nullopt});
    state.assign(r.state(r.size() - 1), r.state(r.size() - 1) + r.n);
    return r.points;
}

}  // namespace

std::size_t runSolver(RunContext& ctx, const std::string& ODESolver, const SolverOptions& options,
                      const std::vector<TimeSpan>& timespans, std::vector<double> StateValues,
                      std::optional<std::string>* earlyStop, std::vector<SpanWork>* work) {
    std::size_t val = 0;
    for (std::size_t k = 0; k < timespans.size(); ++k) {
        const TimeSpan& span = timespans[k];
        StateValues = state_t(ctx, StateValues, span[0]);
        const SolverName& solver = knownSolver(ODESolver);
        std::size_t points = 0;
        if (solver.method) {
            const std::optional<std::size_t> reached = odeSpan(
                ctx, ODESolver, *solver.method, options, span, StateValues, earlyStop, work);
            // Like a method that gives up, but there is no state to go on from: the walk ends,
            // and the rows recorded so far (each one complete) are the result.
            if (!reached) return ctx.NextRow.value_or(0);
            points = *reached;
        } else {
            points = searchSpan(ctx, options, span, StateValues, work);
        }
        // Each span after the first begins with the row on which the one before it ended.
        if (k > 0) val -= 1;
        val += points;
    }
    return val;
}

}  // namespace kesmor
