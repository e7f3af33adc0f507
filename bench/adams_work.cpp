// Work against accuracy of the Adams-Bashforth-Moulton method beside the two explicit
// Runge-Kutta pairs, in one run: evaluations of f and achieved error at RelTol 1e-3 .. 1e-12
// (AbsTol = RelTol/1000) on the shipped example over 240 h (landing on the light switches, as
// runs do) and on a Kepler orbit of eccentricity 0.5 over [0, 20]. A second table gives, for the
// Runge-Kutta 5(4) pair's error on the orbit, the evaluations the Adams method needs to be no
// less accurate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "integration/model_ode.hpp"
#include "solvers/problems.hpp"
#include "support/entrained_example.hpp"

namespace {

using solvers::Method;
using solvers::Vector;

struct Named {
    const char* name;
    Method method;
};
const Named kMethods[] = {{"ode113", Method::AdamsBashforthMoulton},
                          {"ode45", Method::DormandPrince45},
                          {"ode23", Method::BogackiShampine23}};
const double kRelTols[] = {1e-3, 1e-6, 1e-9, 1e-12};

struct Outcome {
    long evaluations;
    double error;
};

solvers::OdeOptions tolerances(double relTol) {
    solvers::OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol / 1000;
    options.Refine = 1;
    return options;
}

/// Largest relative error over the components of the state at 240 h.
Outcome example(Method method, double relTol) {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    const std::vector<double> y0v = testing_support::exampleNumbers("States.txt");
    solvers::OdeOptions options = tolerances(relTol);
    options.StopTimes = kesmor::switchTimes(ctx, 0, 240);
    const solvers::OdeResult r = solvers::solveOde(
        method, kesmor::modelRhs(ctx), 0, 240, Eigen::Map<const Vector>(y0v.data(), 19), options);
    double error = 0;
    for (std::size_t i = 0; i < 19; ++i) {
        const double reference = testing_support::kEntrainedStateAt240[i];
        error =
            std::max(error, std::abs(r.state(r.size() - 1)[i] - reference) / std::abs(reference));
    }
    return {r.stats.rhsEvals, error};
}

/// Error at t = 20 relative to the size of the exact state.
Outcome kepler(Method method, double relTol) {
    const solver_tests::Problem problem = solver_tests::kepler(0.5);
    const solvers::OdeResult r = solvers::solveOde(method, problem.f, problem.t0, problem.tf,
                                                   problem.initial(), tolerances(relTol));
    return {r.stats.rhsEvals,
            solver_tests::relativeError(solver_tests::row(r, r.size() - 1), problem.exact(20))};
}

void table(const char* title, Outcome (*run)(Method, double)) {
    std::printf("%s\n%-7s", title, "RelTol");
    for (const Named& m : kMethods) std::printf(" | %-9s %7s %9s", m.name, "f evals", "error");
    std::printf(" | ode113/ode45 f evals\n");
    for (double relTol : kRelTols) {
        std::printf("%-7.0e", relTol);
        long adams = 0, dormandPrince = 0;
        for (const Named& m : kMethods) {
            const Outcome o = run(m.method, relTol);
            std::printf(" | %-9s %7ld %9.2e", "", o.evaluations, o.error);
            if (m.method == Method::AdamsBashforthMoulton) adams = o.evaluations;
            if (m.method == Method::DormandPrince45) dormandPrince = o.evaluations;
        }
        std::printf(" | %.2f\n", static_cast<double>(adams) / static_cast<double>(dormandPrince));
    }
    std::printf("\n");
}

}  // namespace

int main() {
    table(
        "Shipped example, 0..240 h, 12:12 light/dark, landing on the switches; error = max "
        "relative error "
        "at 240 h against the shipped reference",
        example);
    table("Kepler orbit e = 0.5, t in [0, 20]; error = max |y - exact| / max |exact| at t = 20",
          kepler);

    std::printf(
        "Kepler orbit at equal accuracy: ode113 at the loosest RelTol = RelTol_45 * 10^(-j/4), j = "
        "0..8, "
        "whose error is no worse than ode45's at RelTol_45\n");
    std::printf("%-9s %7s %9s | %-9s %7s %9s | %s\n", "RelTol_45", "f evals", "error", "RelTol",
                "f evals", "error", "f evals ode113/ode45");
    for (double relTol : {1e-9, 1e-12}) {
        const Outcome dp = kepler(Method::DormandPrince45, relTol);
        std::printf("%-9.0e %7ld %9.2e |", relTol, dp.evaluations, dp.error);
        bool found = false;
        for (int j = 0; j <= 8 && !found; ++j) {
            const double tighter = relTol * std::pow(10.0, -j / 4.0);
            const Outcome ab = kepler(Method::AdamsBashforthMoulton, tighter);
            if (ab.error <= dp.error) {
                std::printf(
                    " %-9.2e %7ld %9.2e | %.2f\n", tighter, ab.evaluations, ab.error,
                    static_cast<double>(ab.evaluations) / static_cast<double>(dp.evaluations));
                found = true;
            }
        }
        if (!found) std::printf(" none of the grid\n");
    }
    return 0;
}
