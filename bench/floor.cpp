// The physical floor of the shipped example's run (240 h, ode45, RelTol 1e-6, AbsTol 1e-9,
// MaxStep 1): the f evaluations it needs times the cost of one evaluation of the derivatives,
// the output quantities of each row, and the numbers it writes times the cost of formatting one.
// Prints the parts and their sum in milliseconds; bench/whole_process.py adds the cost of starting
// an empty static process.
#include <chrono>
#include <cstdio>
#include <vector>

#include "integration/model_ode.hpp"
#include "model/equations.hpp"
#include "run/result_files.hpp"
#include "support/entrained_example.hpp"

namespace {

double secondsOf(auto&& work, int repeats) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < repeats; ++k) work(k);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / repeats);
    }
    return best;
}

}  // namespace

int main() {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    const std::vector<double> y0v = testing_support::exampleNumbers("States.txt");
    const solvers::Vector y0 = Eigen::Map<const solvers::Vector>(y0v.data(), 19);
    solvers::OdeOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    options.MaxStep = 1;
    options.Refine = 1;
    options.StopTimes = kesmor::switchTimes(ctx, 0, 240);
    const solvers::OdeResult run = solvers::solveOde(solvers::Method::DormandPrince45,
                                                     kesmor::modelRhs(ctx), 0, 240, y0, options);
    const std::size_t rows = run.size();
    const std::size_t numbers = rows * (1 + ctx.OPREQUIRED.size() + 2);  // time, outputs, LD, Temp

    // One evaluation of the derivatives, and the output quantities of one row, at the run's own
    // states and times: a step needs the first, a recorded row both.
    double dydt[19];
    volatile double sink = 0;
    const double perEval = secondsOf(
        [&](int k) {
            const std::size_t row = static_cast<std::size_t>(k) % rows;
            kesmor::derivatives(ctx, run.t[row], run.state(row), 19, dydt);
            sink = sink + dydt[0];
        },
        200000);
    const double perOutputs = secondsOf(
        [&](int k) {
            const std::size_t row = static_cast<std::size_t>(k) % rows;
            kesmor::computeOutputs(ctx, run.state(row));
            sink = sink + ctx.OUTPUT[0];
        },
        200000);
    // The program's own "%f" formatter, which is faster than std::to_chars.
    const double perNumber = secondsOf(
        [&](int k) {
            const std::size_t row = static_cast<std::size_t>(k) % rows;
            sink = sink + static_cast<double>(kesmor::formatNumber(run.state(row)[k % 19]).size());
        },
        200000);
    const double evalMs = 1e3 * perEval * static_cast<double>(run.stats.rhsEvals);
    const double outputsMs = 1e3 * perOutputs * static_cast<double>(rows);
    const double formatMs = 1e3 * perNumber * static_cast<double>(numbers);
    std::printf("f evaluations %ld x %.0f ns = %.3f ms\n", run.stats.rhsEvals, 1e9 * perEval,
                evalMs);
    std::printf("output quantities of %zu rows x %.0f ns = %.3f ms\n", rows, 1e9 * perOutputs,
                outputsMs);
    std::printf("numbers written %zu x %.0f ns = %.3f ms\n", numbers, 1e9 * perNumber, formatMs);
    std::printf("floor without process start: %.3f ms\n", evalMs + outputsMs + formatMs);
    return 0;
}
