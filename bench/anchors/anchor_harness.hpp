#pragma once
// A whole run with another library's integrator in place of ours: the same reading of the input
// files, the same sample rows (the model evaluated at each output point, then WriteData) and the
// same result files. Only the integrator differs, so whole-process times compare the libraries
// and what they cost around the model. One span (no state perturbations), light switches from
// the schedule and the parameter windows.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "integration/model_ode.hpp"
#include "model/equations.hpp"
#include "run/input_files.hpp"
#include "run/result_files.hpp"
#include "run/run.hpp"
#include "sampling/write_data.hpp"

namespace anchors {

struct AnchorRun {
    kesmor::RunContext ctx;
    kesmor::RunSettings settings;
    std::vector<double> y0;
    double tmax = 0;
    std::size_t numRows = 0;
    std::size_t rows = 1;      ///< sample rows written so far, the start included
    std::vector<double> ends;  ///< the switch times inside (0, tmax), then tmax: one piece each
};

/// `anchor modelname tmax` in a prepared working directory: reads the inputs, sets up the sample
/// tables and records the start. Exits with a message on any error.
inline AnchorRun startRun(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s modelname tmax\n", argv[0]);
        std::exit(2);
    }
    AnchorRun r;
    try {
        const kesmor::RunInputs inputs = kesmor::readInputFiles(r.ctx, argv[1]);
        r.settings = inputs.settings;
        r.y0 = inputs.State_Vals;
        r.tmax = kesmor::numberConversion(argv[2]);
        kesmor::RunContext& ctx = r.ctx;
        ctx.OUTPUT.assign(ctx.OPREQUIRED.size(), 0.0);
        r.numRows = kesmor::plannedRows(r.tmax);
        const std::size_t rows = kesmor::allocatedRows(r.numRows);
        ctx.RESULTS = kesmor::Table(rows, ctx.OPREQUIRED.size());
        ctx.TIME_POINTS = kesmor::Table(rows, 1);
        if (ctx.HAS_LD > 0)
            ctx.LD_CYCLE = kesmor::Table(rows, static_cast<std::size_t>(ctx.HAS_LD));
        if (ctx.HAS_TEMP > 0) ctx.TEMP_CYCLE = kesmor::Table(rows, 1);
        if (!ctx.PETURBED_PARAMS.empty())
            ctx.PARAMETERS = kesmor::Table(rows, ctx.PETURBED_PARAMS.size());
        r.ends = kesmor::switchTimes(ctx, 0, r.tmax);
        std::sort(r.ends.begin(), r.ends.end());
        r.ends.erase(std::unique(r.ends.begin(), r.ends.end()), r.ends.end());
        r.ends.push_back(r.tmax);
        std::vector<double> dydt(kesmor::kStateCount);
        kesmor::equations(ctx, 0, r.y0.data(), r.y0.size(), dydt.data());
        kesmor::WriteData(ctx, 0, "init");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(1);
    }
    return r;
}

/// The sample row of output point (t, y), as our driver records one.
inline void recordPoint(AnchorRun& r, double t, const double* y) {
    double dydt[kesmor::kStateCount];
    kesmor::equations(r.ctx, t, y, kesmor::kStateCount, dydt);
    kesmor::WriteData(r.ctx, t, "");
    ++r.rows;
}

/// The right-hand side as the model gives it.
inline void rhs(AnchorRun& r, double t, const double* y, double* dydt) {
    kesmor::equations(r.ctx, t, y, kesmor::kStateCount, dydt);
}

/// Cuts the tables and writes the result files.
inline int finishRun(AnchorRun& r) {
    try {
        kesmor::cutSampleTables(r.ctx, r.numRows, r.rows);
        kesmor::writeResultFiles(r.ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace anchors
