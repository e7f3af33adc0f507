// Work and accuracy of every landed method on the shipped example over 240 h under 12:12
// light/dark, with and without landing on the light switches, against a reference computed here
// at RelTol 1e-12 by two methods (and the shipped reference from an independent integrator).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "integration/model_ode.hpp"
#include "support/entrained_example.hpp"

namespace {

using solvers::Method;

struct Named {
    const char* name;
    Method method;
};
// The order here is the row order of the printed table; a method added here is picked up by the
// loop in main without other changes.
const Named kMethods[] = {{"ode45", Method::DormandPrince45},
                          {"ode23", Method::BogackiShampine23},
                          {"ode113", Method::AdamsBashforthMoulton},
                          {"ode23s", Method::Rosenbrock23},
                          {"ode23t", Method::Trapezoidal},
                          {"ode23tb", Method::TRBDF2},
                          {"ode15s", Method::NDF15}};

// Keeps the whole result for its step counts and row count, with the final state copied out as a
// vector so that two runs can be compared directly.
struct Outcome {
    solvers::OdeResult result;
    std::vector<double> end;
};

// Runs 0 to 240 h from the shipped initial state. The context is built afresh on each call, so no
// run sees what an earlier one left in it.
Outcome integrate(Method method, double relTol, double absTol, bool land) {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    const std::vector<double> y0v = testing_support::exampleNumbers("States.txt");
    // The map only views y0v; assigning it to a Vector copies the 19 values, so States.txt must
    // supply at least that many.
    const solvers::Vector y0 = Eigen::Map<const solvers::Vector>(y0v.data(), 19);
    solvers::OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = absTol;
    options.Refine = 1;
    // Without stop times a step may straddle a light switch, and only the solver's error control
    // can then react to the jump in the forcing.
    if (land) options.StopTimes = kesmor::switchTimes(ctx, 0, 240);
    Outcome o{solvers::solveOde(method, kesmor::modelRhs(ctx), 0, 240, y0, options), {}};
    // Points into the result's own storage, at the 19 numbers of the last row.
    const double* last = o.result.state(o.result.size() - 1);
    o.end.assign(last, last + 19);
    return o;
}

// Divides by b, so the arguments are not interchangeable: b is the reference, at least as long as
// a and without zeros. For a = 1.02 and b = 1 the entry counts 0.02.
double maxRelativeDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]) / std::abs(b[i]));
    return worst;
}

// Without the division the largest components dominate, whereas the relative measure weighs small
// ones equally.
double maxAbsoluteDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

}  // namespace

int main() {
    // Only the ode45 result serves as reference in the table; the ode23 one shows how far two
    // different methods agree at this tolerance.
    const Outcome ref45 = integrate(Method::DormandPrince45, 1e-12, 1e-15, true);
    const Outcome ref23 = integrate(Method::BogackiShampine23, 1e-12, 1e-15, true);
    std::printf(
        "Reference at 240 h: ode45 and ode23 at RelTol 1e-12 (AbsTol 1e-15), landing on "
        "the switches\n");
    std::printf("  ode45: %ld steps; ode23: %ld steps; max relative difference %.2e\n",
                ref45.result.stats.steps, ref23.result.stats.steps,
                maxRelativeDifference(ref45.end, ref23.end));
    std::printf("  against the shipped reference: ode45 %.2e, ode23 %.2e\n\n",
                maxRelativeDifference(ref45.end, testing_support::kEntrainedStateAt240),
                maxRelativeDifference(ref23.end, testing_support::kEntrainedStateAt240));

    std::printf(
        "Shipped example, 0..240 h, AbsTol = RelTol/1000, Refine 1, default MaxStep; error "
        "at 240 h against the ode45 reference: max relative / max absolute\n");
    std::printf("%-6s %-7s | %-48s | %-48s\n", "", "", "landing on switches",
                "stepping through switches");
    // The column widths repeat those in the cells lambda below, so change both together.
    std::printf("%-6s %-7s | %7s %6s %7s %6s %9s %9s | %7s %6s %7s %6s %9s %9s\n", "method",
                "RelTol", "steps", "failed", "f evals", "rows", "rel err", "abs err", "steps",
                "failed", "f evals", "rows", "rel err", "abs err");
    for (const Named& m : kMethods) {
        for (double tol : {1e-3, 1e-6, 1e-9}) {
            // Scaling AbsTol with RelTol keeps the references' ratio: 1e-6 gives 1e-9, as 1e-12
            // gives 1e-15.
            const Outcome with = integrate(m.method, tol, tol / 1000, true);
            const Outcome without = integrate(m.method, tol, tol / 1000, false);
            auto cells = [&](const Outcome& o) {
                std::printf(" %7ld %6ld %7ld %6zu %9.2e %9.2e", o.result.stats.steps,
                            o.result.stats.failedSteps, o.result.stats.rhsEvals, o.result.size(),
                            maxRelativeDifference(o.end, ref45.end),
                            maxAbsoluteDifference(o.end, ref45.end));
            };
            std::printf("%-6s %-7.0e |", m.name, tol);
            cells(with);
            std::printf(" |");
            cells(without);
            std::printf("\n");
        }
    }
    return 0;
}
