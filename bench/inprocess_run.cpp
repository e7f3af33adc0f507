// The in-process cost of one run of the shipped example, without files or process start: a run
// context as the readers leave it, copied, then allocateSampleTables and integrateRun, as the
// Python module's simulate does it. Prints the median seconds per run of `count` runs (default
// 50) and the rows of a run; the solver and the duration are the example's ("ode45", 240 h)
// unless given.
// usage: bench_inprocess_run [count] [solver] [tmax]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "model/equations.hpp"
#include "run/input_files.hpp"
#include "run/run.hpp"
#include "support/entrained_example.hpp"

int main(int argc, char** argv) {
    using namespace kesmor;
    const int count = argc > 1 ? std::stoi(argv[1]) : 50;
    const std::string solver = argc > 2 ? argv[2] : "ode45";
    const double tmax = argc > 3 ? std::stod(argv[3]) : 240;

    RunContext prepared;
    prepared.PARAM_VALS = testing_support::exampleNumbers("Params.txt");
    const std::vector<double> states = testing_support::exampleNumbers("States.txt");
    const auto table = [](const std::vector<double>& numbers) {
        Table t;
        for (std::size_t k = 0; k + 1 < numbers.size(); k += 2)
            t.appendRow({numbers[k], numbers[k + 1]});
        return t;
    };
    setLightSchedule(prepared, table(testing_support::exampleNumbers("LD.txt")));
    setTemperatureSchedule(prepared, table(testing_support::exampleNumbers("Temp.txt")));
    prepared.OPREQUIRED.assign(kStateOutputNumbers.begin(), kStateOutputNumbers.end());
    const OdeRunOptions options{1, 1, 1e-6, 1e-9};

    std::vector<double> seconds;
    std::size_t rows = 0;
    for (int k = 0; k < count; ++k) {
        const auto start = std::chrono::steady_clock::now();
        RunContext ctx = prepared;
        allocateSampleTables(ctx, tmax);
        integrateRun(ctx, solver, options, states, tmax, true);
        rows = ctx.TIME_POINTS.rows();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + count / 2, seconds.end());
    std::printf("%.9f %zu\n", seconds[static_cast<std::size_t>(count / 2)], rows);
}
