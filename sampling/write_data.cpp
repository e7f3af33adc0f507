#include "sampling/write_data.hpp"

#include <string>

namespace kesmor {
namespace {

/// RunError unless `count` values of `what` fill the columns of `table` exactly.
void checkColumns(const Table& table, std::size_t row, std::size_t count, const char* what) {
    if (count != table.cols())
        throw RunError("Sample row " + std::to_string(row) + ": " + what + " holds " +
                       std::to_string(count) + " values; its table takes " +
                       std::to_string(table.cols()) + ".");
}

/// Row `row` of `table` = the `count` values at `values`, which must fill its columns exactly.
void putRow(Table& table, std::size_t row, const double* values, std::size_t count,
            const char* what) {
    checkColumns(table, row, count, what);
    table.setRow(row, values);
}

}  // namespace

void recordOutputs(RunContext& ctx, std::size_t row, const double* outputs, std::size_t count) {
    putRow(ctx.RESULTS, row, outputs, count, "OUTPUT");
}

void recordConditions(RunContext& ctx, std::size_t row, double time) {
    putRow(ctx.TIME_POINTS, row, &time, 1, "the time");
    if (ctx.HAS_LD > 0) putRow(ctx.LD_CYCLE, row, ctx.LD_VAL.data(), ctx.LD_VAL.size(), "LD_VAL");
    if (ctx.HAS_TEMP > 0)
        putRow(ctx.TEMP_CYCLE, row, ctx.TEMP_VAL ? &*ctx.TEMP_VAL : nullptr, ctx.TEMP_VAL ? 1 : 0,
               "TEMP_VAL");
    if (!ctx.PETURBED_PARAMS.empty()) {
        for (const int k : ctx.PETURBED_PARAMS)
            if (k < 1 || static_cast<std::size_t>(k) > ctx.P.size())
                throw IndexError("Sample row " + std::to_string(row) +
                                 " records perturbed parameter " + std::to_string(k) +
                                 " (.pmpt), but the parameter vector has " +
                                 std::to_string(ctx.P.size()) + " entries (Params.txt).");
        const std::size_t count = ctx.PETURBED_PARAMS.size();
        checkColumns(ctx.PARAMETERS, row, count, "the perturbed parameters");
        // Written in place: a row of the perturbed parameters allocates nothing.
        double* dst = ctx.PARAMETERS.writableRow(row);
        for (std::size_t c = 0; c < count; ++c)
            dst[c] = ctx.P[static_cast<std::size_t>(ctx.PETURBED_PARAMS[c]) - 1];
    }
}

namespace {

/// Row `row` of every sample table that is recorded, from the latest evaluation, at time `time`.
void writeRow(RunContext& ctx, std::size_t row, double time) {
    recordOutputs(ctx, row, ctx.OUTPUT.data(), ctx.OUTPUT.size());
    recordConditions(ctx, row, time);
}

}  // namespace

int WriteData(RunContext& ctx, double t, std::string_view flag) {
    if (flag == "init") {
        if (ctx.i) return 0;
        ctx.i = 1;
        writeRow(ctx, 1, 0.0);  // row 1 is time 0, whatever span the integrator starts
        ctx.NextRow = 1;
    } else if (flag.empty()) {
        if (!ctx.NextRow)
            throw UndefinedVariable("NextRow",
                                    "a sample point came before the integrator's start call.");
        // Counted once written: a row that failed half-way (out of memory) is not a row.
        const std::size_t row = *ctx.NextRow + 1;
        writeRow(ctx, row, t);
        ctx.NextRow = row;
    }
    return 0;
}

}  // namespace kesmor
