// The cost of the model's entry points on the shipped example, as ratios to 19 forward-difference
// columns (the Jacobian the implicit methods form without the exact one) and to one evaluation
// without outputs, all measured in the same run, interleaved round by round: one evaluation with
// the 54 outputs, one without outputs, the exact Jacobian with the tangents each row reads and with
// one tangent per column (as formed before). Also how far the differences are from the exact one.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "integration/model_ode.hpp"
#include "model/all_tangents_jacobian.hpp"
#include "model/equations.hpp"
#include "solvers/fd_jacobian.hpp"
#include "support/entrained_example.hpp"

namespace {

constexpr std::size_t n = kesmor::kStateCount;
using State = std::array<double, n>;
using Jacobian = std::array<double, n * n>;

constexpr int kRounds = 31;  // interleaved rounds; the median round counts
constexpr int kCallsPerRound = 2000;

/// Forward differences of `derivatives` with increments sqrt(eps) * max(|y_j|, 1e-6), the
/// plain scheme without the library's adaptation.
void forwardDifferences(kesmor::RunContext& ctx, double t, const State& y, const State& f0,
                        Jacobian& J) {
    State shifted = y, f{};
    for (std::size_t j = 0; j < n; ++j) {
        const double h = 1.4901161193847656e-8 * std::max(std::abs(y[j]), 1e-6);
        shifted[j] = y[j] + h;
        kesmor::derivatives(ctx, t, shifted.data(), n, f.data());
        for (std::size_t i = 0; i < n; ++i) J[i + n * j] = (f[i] - f0[i]) / (shifted[j] - y[j]);
        shifted[j] = y[j];
    }
}

struct Kernel {
    const char* name;
    void (*run)(kesmor::RunContext&, double, const State&);
    std::vector<double> ns;  // per call, one entry per round
};

// The kernels' workspaces; benchmark::DoNotOptimize keeps every result alive.
State gDydt;
Jacobian gJ;
solvers::RhsFunction gModelRhs;
solvers::FdJacobian gFd(1e-6);  // AbsTol of the limit-cycle search
solvers::Matrix gFdJ(n, n);
solvers::Vector gF0(n);

}  // namespace

int main() {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    ctx.OPREQUIRED.clear();
    for (int k = 1; k <= 54; ++k) ctx.OPREQUIRED.push_back(k);
    ctx.OUTPUT.assign(54, 0.0);
    State y{};
    std::copy(testing_support::kEntrainedStateAt240.begin(),
              testing_support::kEntrainedStateAt240.end(), y.begin());
    gModelRhs = kesmor::modelRhs(ctx);

    Kernel kernels[] = {
        {"19 forward-difference columns",
         [](kesmor::RunContext& c, double t, const State& y) {
             kesmor::derivatives(c, t, y.data(), n, gDydt.data());
             forwardDifferences(c, t, y, gDydt, gJ);
             benchmark::DoNotOptimize(gJ);
         },
         {}},
        {"the library's FdJacobian on equations",
         [](kesmor::RunContext&, double t, const State& y) {
             const Eigen::Map<const solvers::Vector> yv(y.data(), n);
             gModelRhs(t, yv, gF0);
             gFd.compute(gModelRhs, t, yv, gF0, gFdJ);
             benchmark::DoNotOptimize(gFdJ.data());
         },
         {}},
        {"equations (54 outputs)",
         [](kesmor::RunContext& c, double t, const State& y) {
             kesmor::equations(c, t, y.data(), n, gDydt.data());
             benchmark::DoNotOptimize(gDydt);
             benchmark::DoNotOptimize(c.OUTPUT.data());
         },
         {}},
        {"derivatives (no outputs)",
         [](kesmor::RunContext& c, double t, const State& y) {
             kesmor::derivatives(c, t, y.data(), n, gDydt.data());
             benchmark::DoNotOptimize(gDydt);
         },
         {}},
        {"jacobian (exact, tangents per row)",
         [](kesmor::RunContext& c, double t, const State& y) {
             kesmor::jacobian(c, t, y.data(), n, gJ.data());
             benchmark::DoNotOptimize(gJ);
         },
         {}},
        {"one tangent per column, forcing as held",  // the former jacobian, less its refresh
         [](kesmor::RunContext& c, double, const State& y) {
             model_test::allTangentsJacobian(c, y.data(), gJ.data());
             benchmark::DoNotOptimize(gJ);
         },
         {}},
    };

    for (int round = 0; round < kRounds; ++round)
        for (Kernel& k : kernels) {
            const auto start = std::chrono::steady_clock::now();
            for (int call = 0; call < kCallsPerRound; ++call)
                k.run(ctx, 0.011 * call, y);  // crosses the light switch at 12 h
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            k.ns.push_back(took.count() / kCallsPerRound);
        }

    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double baseline = median(kernels[0].ns), evaluation = median(kernels[3].ns);
    std::printf("Shipped example at 240 h, %d interleaved rounds of %d calls, median round\n",
                kRounds, kCallsPerRound);
    std::printf("%-40s %12s %14s %16s\n", "entry point", "ns per call", "vs 19 columns",
                "vs derivatives");
    for (Kernel& k : kernels) {
        const double ns = median(k.ns);
        std::printf("%-40s %12.0f %14.3f %16.2f\n", k.name, ns, ns / baseline, ns / evaluation);
    }
    std::printf("jacobian vs one tangent per column: %.3f\n",
                median(kernels[4].ns) / median(kernels[5].ns));

    Jacobian exact{}, differences{};
    State f0{};
    kesmor::jacobian(ctx, 0.0, y.data(), n, exact.data());
    kesmor::derivatives(ctx, 0.0, y.data(), n, f0.data());
    forwardDifferences(ctx, 0.0, y, f0, differences);
    double worst = 0, largest = 0;
    for (std::size_t k = 0; k < n * n; ++k) {
        worst = std::max(worst, std::abs(exact[k] - differences[k]));
        largest = std::max(largest, std::abs(exact[k]));
    }
    std::printf("forward differences vs exact: largest error %.2e, largest entry %.2e\n", worst,
                largest);
    return 0;
}
