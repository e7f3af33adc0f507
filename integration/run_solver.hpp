#pragma once
// The walk over the time spans of a run with the chosen method.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.hpp"
#include "integration/limit_cycle.hpp"
#include "integration/options.hpp"
#include "solvers/ode.hpp"

namespace kesmor {

using TimeSpan = std::array<double, 2>;  ///< (start, end), hours

/// The work of one span, for Stats.txt: the counts of its ODE solve, or of its search.
struct SpanWork {
    TimeSpan span;
    solvers::SolverStats ode;          ///< zero for a search
    std::string stop;                  ///< why the method gave up before the end; empty: it did not
    std::optional<SearchWork> search;  ///< present for the limit-cycle search
};

/// Integrates every span in order with `ODESolver`, applying the state perturbations due at each
/// span start and carrying the end state into the next span. Returns the number of sample rows
/// the run produced. When a method gives up before a span's end, the walk goes on from the state
/// reached and `earlyStop` (if given) receives the text of the first such warning. When memory
/// runs out during a span the walk ends there: the result is the rows recorded so far and
/// `earlyStop` says so. `work` (if given) receives one entry per span.
std::size_t runSolver(RunContext& ctx, const std::string& ODESolver, const SolverOptions& options,
                      const std::vector<TimeSpan>& timespans, std::vector<double> StateValues,
                      std::optional<std::string>* earlyStop = nullptr,
                      std::vector<SpanWork>* work = nullptr);

}  // namespace kesmor
