#include "sampling/write_data.hpp"

#include <string>

namespace kesmor {
namespace {

// The perturbed parameters of one row are gathered here, because a table row is written from
// contiguous values; it keeps its capacity from call to call, so rows allocate nothing.
std::vector<double> perturbedRow;

/// Row `row` of `table` = the `count` values at `values`, which must fill its columns exactly.
void putRow(Table& table, std::size_t row, const double* values, std::size_t count,
            const char* what) {
    if (count != table.cols())
        throw RunError("Sample row " + std::to_string(row) + ": " + what + " holds " +
                       std::to_string(count) + " values; its table takes " +
                       std::to_string(table.cols()) + ".");
    table.setRow(row, values);
}

/// Row `row` of every sample table that is recorded, from the latest evaluation, at time `time`.
void writeRow(RunContext& ctx, std::size_t row, double time) {
    putRow(ctx.RESULTS, row, ctx.OUTPUT.data(), ctx.OUTPUT.size(), "OUTPUT");
    putRow(ctx.TIME_POINTS, row, &time, 1, "the time");
    if (ctx.HAS_LD > 0) putRow(ctx.LD_CYCLE, row, ctx.LD_VAL.data(), ctx.LD_VAL.size(), "LD_VAL");
    if (ctx.HAS_TEMP > 0)
        putRow(ctx.TEMP_CYCLE, row, ctx.TEMP_VAL ? &*ctx.TEMP_VAL : nullptr, ctx.TEMP_VAL ? 1 : 0,
               "TEMP_VAL");
    if (!ctx.PETURBED_PARAMS.empty()) {
        perturbedRow.clear();
        for (const int k : ctx.PETURBED_PARAMS) {
            if (k < 1 || static_cast<std::size_t>(k) > ctx.P.size())
                throw IndexError("Sample row " + std::to_string(row) +
                                 " records perturbed parameter " + std::to_string(k) +
                                 " (.pmpt), but the parameter vector has " +
                                 std::to_string(ctx.P.size()) + " entries (Params.txt).");
            perturbedRow.push_back(ctx.P[static_cast<std::size_t>(k) - 1]);
        }
        putRow(ctx.PARAMETERS, row, perturbedRow.data(), perturbedRow.size(),
               "the perturbed parameters");
    }
}

}  // namespace

int WriteData(RunContext& ctx, double t, std::string_view flag) {
    if (flag == "init") {
        if (ctx.i) return 0;
        ctx.i = 1;
        ctx.NextRow = 1;
        writeRow(ctx, 1, 0.0);  // row 1 is time 0, whatever span the integrator starts
    } else if (flag.empty()) {
        if (!ctx.NextRow)
            throw UndefinedVariable("NextRow",
                                    "a sample point came before the integrator's start call.");
        ctx.NextRow = *ctx.NextRow + 1;
        writeRow(ctx, *ctx.NextRow, t);
    }
    return 0;
}

}  // namespace kesmor
