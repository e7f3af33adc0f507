#include "forcing/schedules.hpp"

#include <string>

#include "core/number_text.hpp"

namespace kesmor {
namespace {

[[noreturn, gnu::noinline, gnu::cold]] void emptySchedule(double t, const char* file) {
    throw IndexError(std::string("The schedule of ") + file + " is read at t = " + timeText(t) +
                     ", but " + file + " holds no rows with numbers.");
}

/// Moves `idx` (from 1) to the row of `D` in force at t, resuming where the previous call ended.
/// `file` names the schedule's input file for the message on an empty table.
std::size_t follow(const Table& D, std::size_t& idx, double t, const char* file) {
    if (D.empty()) emptySchedule(t, file);
    const std::size_t n = D.rows();
    if (n == 1 && idx == 1) return 1;  // a constant schedule, as temperature often is
    if (D.at(idx, 1) < t) {
        while (idx < n && D.at(idx + 1, 1) <= t) ++idx;
    } else if (D.at(idx, 1) > t) {
        while (idx > 1 && D.at(idx, 1) > t) --idx;
    }
    return idx;
}

}  // namespace

void LD(RunContext& ctx, double t, std::vector<double>& val) {
    if (!ctx.ldIdx) ctx.ldIdx = 1;
    if (ctx.HAS_LD <= 0) {
        val.clear();
        return;
    }
    const std::size_t row = follow(ctx.LD_DEF, *ctx.ldIdx, t, "LD.txt");
    const double* values = ctx.LD_DEF.row(row);
    const std::size_t width = ctx.LD_DEF.cols() - 1;
    if (val.size() == width)  // every evaluation after the first
        for (std::size_t k = 0; k < width; ++k) val[k] = values[k + 1];
    else
        val.assign(values + 1, values + 1 + width);
}

std::optional<double> TEMP(RunContext& ctx, double t) {
    if (!ctx.tempIdx) ctx.tempIdx = 1;
    if (ctx.HAS_TEMP <= 0) return std::nullopt;
    return ctx.TEMP_DEF.at(follow(ctx.TEMP_DEF, *ctx.tempIdx, t, "Temp.txt"), 2);
}

}  // namespace kesmor
