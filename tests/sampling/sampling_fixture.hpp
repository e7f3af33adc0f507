#pragma once
// A run context with small sample tables and helpers that stand in for an evaluation of the
// model, so that each recorded row can be told apart.
#include "core/run_context.hpp"

namespace sampling_test {

/// Two outputs, two light columns, a temperature and perturbed parameters 2 and 4, with
/// `rows` allocated sample rows.
inline kesmor::RunContext recorderContext(std::size_t rows) {
    kesmor::RunContext ctx;
    ctx.OPREQUIRED = {5, 17};
    ctx.HAS_LD = 2;
    ctx.HAS_TEMP = 1;
    ctx.PETURBED_PARAMS = {2, 4};
    ctx.OUTPUT.assign(2, 0.0);
    ctx.RESULTS = kesmor::Table(rows, 2);
    ctx.TIME_POINTS = kesmor::Table(rows, 1);
    ctx.LD_CYCLE = kesmor::Table(rows, 2);
    ctx.TEMP_CYCLE = kesmor::Table(rows, 1);
    ctx.PARAMETERS = kesmor::Table(rows, 2);
    return ctx;
}

/// What an evaluation numbered `k` leaves: every value derived from k.
inline void evaluationLeft(kesmor::RunContext& ctx, double k) {
    ctx.OUTPUT = {k, -k};
    ctx.LD_VAL = {k + 0.25, k + 0.5};
    ctx.TEMP_VAL = 20 + k;
    ctx.P = {1, 100 + k, 3, 400 + k, 5};
}

/// The row that evaluation `k` gives, at time `t`: output, time, light, temperature, parameters.
inline std::vector<double> rowOf(double k, double t) {
    return {k, -k, t, k + 0.25, k + 0.5, 20 + k, 100 + k, 400 + k};
}

/// Row `r` as recorded across the five tables, in the layout of rowOf.
inline std::vector<double> recorded(const kesmor::RunContext& ctx, std::size_t r) {
    return {ctx.RESULTS.at(r, 1),    ctx.RESULTS.at(r, 2),   ctx.TIME_POINTS.at(r, 1),
            ctx.LD_CYCLE.at(r, 1),   ctx.LD_CYCLE.at(r, 2),  ctx.TEMP_CYCLE.at(r, 1),
            ctx.PARAMETERS.at(r, 1), ctx.PARAMETERS.at(r, 2)};
}

}  // namespace sampling_test
