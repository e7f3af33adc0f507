#include "integration/run_solver.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <sstream>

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

std::string formatTime(double t) {
    std::ostringstream s;
    s.precision(10);
    s << t;
    return s.str();
}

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
    options.KeepOutputs = false;  // the recorder holds the rows
    const solvers::Vector y0 =
        Eigen::Map<const solvers::Vector>(state.data(), static_cast<Eigen::Index>(state.size()));
    return solvers::solveOde(method, modelRhs(ctx), span[0], span[1], y0, options);
}

}  // namespace

std::size_t runSolver(RunContext& ctx, const std::string& ODESolver, const SolverOptions& options,
                      const std::vector<TimeSpan>& timespans, std::vector<double> StateValues,
                      std::optional<std::string>* earlyStop, std::vector<SpanWork>* work) {
    std::size_t val = 0;
    for (std::size_t k = 0; k < timespans.size(); ++k) {
        const TimeSpan& span = timespans[k];
        StateValues = state_t(ctx, StateValues, span[0]);

        const auto known = std::find_if(std::begin(kSolverNames), std::end(kSolverNames),
                                        [&](const SolverName& s) { return ODESolver == s.name; });
        if (known == std::end(kSolverNames))
            throw UndefinedVariable(
                "r", "no span result, because the solver \"" + ODESolver +
                         "\" is not one of ode45, ode23, ode113, ode23s, ode23t, ode23tb, ode15s, "
                         "bvp4c (names are case-sensitive).");
        if (!known->method) {
            const auto* bvpOptions = std::get_if<BvpRunOptions>(&options);
            if (!bvpOptions) throw RunError("The solver \"bvp4c\" needs the BVP options.");
            // The span result is t = TIME_POINTS and r = RESULTS, as the search left them.
            SearchWork searchWork = limitCycle(ctx, *bvpOptions);
            if (work) work->push_back({span, {}, {}, std::move(searchWork)});
            if (ctx.RESULTS.empty())
                throw IndexError(
                    "The limit-cycle search gave no state to take the last row of: "
                    "its seed (Data.txt) held no values.");
            const double* last = ctx.RESULTS.row(ctx.RESULTS.rows());
            StateValues.assign(last, last + ctx.RESULTS.cols());
            if (k > 0) val -= 1;
            val += ctx.TIME_POINTS.rows();
            continue;
        }
        const auto* odeOptions = std::get_if<OdeRunOptions>(&options);
        if (!odeOptions) throw RunError("The solver \"" + ODESolver + "\" needs the ODE options.");

        std::optional<solvers::OdeResult> result;
        try {
            result = integrateSpan(ctx, *known->method, *odeOptions, span, StateValues);
        } catch (const std::bad_alloc&) {
            // Like a method that gives up, but there is no state to go on from: the walk ends,
            // and the rows recorded so far (each one complete) are the result.
            const std::size_t rows = ctx.NextRow.value_or(0);
            if (earlyStop) {
                std::string text = "Memory ran out while " + ODESolver + " integrated the span (" +
                                   formatTime(span[0]) + ", " + formatTime(span[1]) + ") after " +
                                   std::to_string(rows) + " rows";
                if (rows > 0) text += ", at t = " + formatTime(ctx.TIME_POINTS.at(rows, 1));
                text += ": the rows so far are written.";
                if (*earlyStop) text += "\nBefore that: " + **earlyStop;
                *earlyStop = text;
            }
            return rows;
        }
        const solvers::OdeResult& r = *result;
        const solvers::Warning& warning = r.warning;
        if (!warning.identifier.empty() && earlyStop && !*earlyStop)
            *earlyStop = ODESolver + " did not reach the end of the span (" + formatTime(span[0]) +
                         ", " + formatTime(span[1]) + "): " + warning.text;
        if (work)
            work->push_back(
                {span, r.stats, warning.identifier.empty() ? "" : warning.text, std::nullopt});

        StateValues.assign(r.state(r.size() - 1), r.state(r.size() - 1) + r.n);
        if (k > 0) val -= 1;
        val += r.points;
    }
    return val;
}

}  // namespace kesmor
