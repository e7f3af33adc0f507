#pragma once
// The shipped example (a 24 h clock entrained to 12:12 light/dark) as a ready run context that
// records the 19 state variables, for tests and benchmarks that drive the layers directly.
#include <fstream>
#include <string>
#include <vector>

#include "core/run_context.hpp"

namespace testing_support {

inline std::vector<double> exampleNumbers(const std::string& file) {
    std::ifstream in(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained/" + file);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

/// The 19 state variables at 240 h under light/dark, from an integration at RelTol 1e-12 that
/// restarts at every light switch, cross-checked with an implicit method to 13 digits.
inline const std::vector<double> kEntrainedStateAt240 = {
    0.476390481363701,  0.347671151428066,  0.240589948185192,  2.15431408251612,
    0.137055941898372,  0.357039643014786,  0.162097159937707,  1.14344045169287,
    0.426817451113142,  0.259880014801547,  0.109564485802689,  0.831526327992819,
    0.211588031185817,  0.0929582583247678, 0.0494892418408715, 1.45418416856535,
    0.0303659823244799, 0.590033554858738,  1.24113341008085};

/// A run context with the example's parameters and light schedule, the 19 state variables as
/// outputs, and sample tables allocated with no rows (every row is a grown one).
inline kesmor::RunContext entrainedContext() {
    kesmor::RunContext ctx;
    ctx.PARAM_VALS = exampleNumbers("Params.txt");
    const std::vector<double> ld = exampleNumbers("LD.txt");
    for (std::size_t k = 0; k + 1 < ld.size(); k += 2) ctx.LD_DEF.appendRow({ld[k], ld[k + 1]});
    ctx.HAS_LD = 1;
    ctx.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 43, 47, 51};
    ctx.OUTPUT.assign(ctx.OPREQUIRED.size(), 0.0);
    ctx.RESULTS = kesmor::Table(0, ctx.OPREQUIRED.size());
    ctx.TIME_POINTS = kesmor::Table(0, 1);
    ctx.LD_CYCLE = kesmor::Table(0, 1);
    return ctx;
}

}  // namespace testing_support
