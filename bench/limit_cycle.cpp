// The limit-cycle search on the shipped example (seed: 24 h of "ode45" under 12:12 light/dark from
// the example's initial state) next to the other way to the entrained orbit: integrating forward
// day after day until the state at a day's start repeats, to the same tolerance.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "integration/limit_cycle.hpp"
#include "integration/model_ode.hpp"
#include "support/entrained_example.hpp"

namespace {

using solvers::Matrix;
using solvers::Vector;

constexpr double kRelTol = 1e-3, kAbsTol = 1e-6;   // the search's tolerances
constexpr int kRepeats = 15;

// Median wall time of `work`, in milliseconds.
double medianMs(const std::function<void()>& work) {
    std::vector<double> ms;
    for (int k = 0; k < kRepeats; ++k) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(ms.begin(), ms.begin() + kRepeats / 2, ms.end());
    return ms[kRepeats / 2];
}

// The example's initial state, every entry scaled by `scale` (1: as shipped; it is close to the
// entrained orbit already, so a scaled start shows a transient).
Vector initialState(double scale) {
    const std::vector<double> y = testing_support::exampleNumbers("States.txt");
    return scale * Eigen::Map<const Vector>(y.data(), 19);
}

solvers::OdeResult day(kesmor::RunContext& ctx, double start, const Vector& y0, double relTol,
                       double absTol) {
    solvers::OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = absTol;
    options.Refine = 1;
    options.StopTimes = kesmor::switchTimes(ctx, start, start + 24);
    return solvers::solveOde(solvers::Method::DormandPrince45, kesmor::modelRhs(ctx), start,
                             start + 24, y0, options);
}

Vector lastState(const solvers::OdeResult& r) { return Eigen::Map<const Vector>(r.state(r.size() - 1), 19); }

// Days integrated until the state after a day differs from the state before it by at most
// max(rel |y|, abs) in every component; the integration runs at the same tolerances.
int daysUntilRepeat(double scale, double rel, double abs, Vector& y) {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    y = initialState(scale);
    for (int d = 1; d <= 19; ++d) {  // the schedule holds 20 days
        const Vector next = lastState(day(ctx, 24.0 * (d - 1), y, rel, abs));
        const bool repeats =
            ((next - y).array().abs() <= (rel * next.array().abs()).max(abs)).all();
        y = next;
        if (repeats) return d;
    }
    return -1;
}

double startError(const Vector& y) {
    double e = 0;
    for (int i = 0; i < 19; ++i) {
        const double ref = testing_support::kEntrainedStateAt240[static_cast<std::size_t>(i)];
        e = std::max(e, std::abs(y[i] - ref) / std::abs(ref));
    }
    return e;
}

void compare(double scale) {
    // The seed as the first run writes it: 24 h at the example's own settings.
    kesmor::RunContext seedCtx = testing_support::entrainedContext();
    const solvers::OdeResult seed = day(seedCtx, 0, initialState(scale), 1e-6, 1e-9);
    Vector x(static_cast<Eigen::Index>(seed.size()));
    Matrix y(19, x.size());
    for (std::size_t k = 0; k < seed.size(); ++k) {
        x[static_cast<Eigen::Index>(k)] = seed.t[k];
        y.col(static_cast<Eigen::Index>(k)) = Eigen::Map<const Vector>(seed.state(k), 19);
    }

    kesmor::RunContext ctx = testing_support::entrainedContext();
    solvers::BvpResult orbit;
    const double searchMs = medianMs([&] {
        orbit = solvers::solveBvp(kesmor::modelRhs(ctx), kesmor::bc, kesmor::bcjac, x, y, {});
    });
    std::printf("\nstart: the example's initial state x %.1f; seed of %ld points (24 h, ode45 at "
                "1e-6)\n", scale, static_cast<long>(x.size()));
    std::printf("%-44s %9s %7s %7s %6s %6s %9s %5s %9s\n", "", "time ms", "Newton", "Jacobi",
                "meshes", "points", "f evals", "days", "start err");
    std::printf("%-44s %9.2f %7ld %7ld %6ld %6ld %9ld %5s %9.1e\n",
                "search (RelTol 1e-3, AbsTol 1e-6)", searchMs, orbit.stats.newtonIterations,
                orbit.stats.jacobians, orbit.stats.meshModifications + 1,
                static_cast<long>(orbit.x.size()), orbit.stats.rhsEvals, "-",
                startError(orbit.y.col(0)));
    for (const auto& [rel, abs, label] :
         {std::tuple{kRelTol, kAbsTol, "forward until a day repeats to 1e-3, 1e-6"},
          std::tuple{1e-6, 1e-9, "forward until a day repeats to 1e-6, 1e-9"}}) {
        int days = 0;
        Vector state;
        const double ms =
            medianMs([&, rel = rel, abs = abs] { days = daysUntilRepeat(scale, rel, abs, state); });
        std::printf("%-44s %9.2f %7s %7s %6s %6s %9s %5d %9.1e\n", label, ms, "-", "-", "-", "-",
                    "-", days, startError(state));
    }
}

}  // namespace

int main() {
    std::printf("Limit-cycle search on the shipped example under 12:12 light/dark, next to forward\n"
                "integration (ode45 at the tolerances named) until the state at a day's start repeats.\n");
    compare(1.0);
    compare(1.5);
    std::printf("\n(start err: largest relative difference of the state at a day's start from the\n"
                " entrained state of a RelTol 1e-12 integration; time: median of %d runs; days = -1:\n"
                " no repeat within the 19 days of the schedule)\n",
                kRepeats);
    return 0;
}
