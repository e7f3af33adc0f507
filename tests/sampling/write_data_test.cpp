// The sample recorder: start and step calls, row numbering across spans, table growth, the
// conditional tables and failures.
#include "sampling/write_data.hpp"

#include <string>

#include <gtest/gtest.h>

#include "sampling/sampling_fixture.hpp"

namespace {

using namespace sampling_test;
using kesmor::IndexError;
using kesmor::RunContext;
using kesmor::RunError;
using kesmor::WriteData;

struct Step {
    const char* flag;
    double t;
};

/// Evaluation k + 1 before call k, as an integrator evaluates before each output point.
void play(RunContext& ctx, const std::vector<Step>& steps) {
    for (std::size_t k = 0; k < steps.size(); ++k) {
        evaluationLeft(ctx, static_cast<double>(k + 1));
        EXPECT_EQ(WriteData(ctx, steps[k].t, steps[k].flag), 0) << "call " << k + 1;
    }
}

TEST(WriteData, FirstStartCallWritesRow1AtTime0) {
    RunContext ctx = recorderContext(4);
    play(ctx, {{"init", 48.0}});
    EXPECT_EQ(ctx.NextRow, 1u);
    EXPECT_EQ(ctx.i, 1);
    EXPECT_EQ(recorded(ctx, 1), rowOf(1, 0.0));
    EXPECT_EQ(recorded(ctx, 2), std::vector<double>(8, 0.0));
}

TEST(WriteData, RowsRunOnAcrossSpansAndGrowPastTheAllocation) {
    struct Case {
        const char* name;
        std::size_t allocated;
    };
    // Calls 1 to 9; the second span's start call (5) and both end calls (4, 9) write nothing.
    const std::vector<Step> steps = {{"init", 0}, {"", 0.5}, {"", 2}, {"done", 2}, {"init", 2},
                                     {"", 3},     {"", 3.5}, {"", 4}, {"done", 4}};
    const std::vector<std::pair<double, double>> rows = {{1, 0}, {2, 0.5}, {3, 2},
                                                         {6, 3}, {7, 3.5}, {8, 4}};
    for (const Case& c :
         {Case{"allocation larger", 9}, Case{"allocation smaller", 2}, Case{"no allocation", 0}}) {
        SCOPED_TRACE(c.name);
        RunContext ctx = recorderContext(c.allocated);
        play(ctx, steps);
        EXPECT_EQ(ctx.NextRow, rows.size());
        for (std::size_t r = 1; r <= rows.size(); ++r)
            EXPECT_EQ(recorded(ctx, r), rowOf(rows[r - 1].first, rows[r - 1].second))
                << "row " << r;
        const std::size_t total = std::max(c.allocated, rows.size());
        EXPECT_EQ(ctx.RESULTS.rows(), total);
        EXPECT_EQ(ctx.PARAMETERS.rows(), total);
        for (std::size_t r = rows.size() + 1; r <= total; ++r)
            EXPECT_EQ(recorded(ctx, r), std::vector<double>(8, 0.0)) << "row " << r;
    }
}

TEST(WriteData, OtherFlagsChangeNothing) {
    for (const char* flag : {"done", "INIT", "Init", "init ", " ", "x"}) {
        SCOPED_TRACE(std::string("flag \"") + flag + "\"");
        RunContext fresh = recorderContext(2);
        play(fresh, {{flag, 1}});
        EXPECT_FALSE(fresh.i.has_value());
        EXPECT_FALSE(fresh.NextRow.has_value());

        RunContext started = recorderContext(2);
        play(started, {{"init", 0}, {flag, 1}});
        EXPECT_EQ(started.NextRow, 1u);
        EXPECT_EQ(recorded(started, 2), std::vector<double>(8, 0.0));
    }
}

TEST(WriteData, OptionalTablesAreWrittenOnlyWhenTheirSourceExists) {
    struct Case {
        const char* name;
        int hasLd, hasTemp;
        bool perturbed;
    };
    const std::vector<Case> cases = {
        {"no light schedule", 0, 1, true}, {"light file without numbers", -1, 1, true},
        {"no temperature", 2, 0, true},    {"no perturbed parameters", 2, 1, false},
        {"none of them", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunContext ctx = recorderContext(3);
        ctx.HAS_LD = c.hasLd;
        ctx.HAS_TEMP = c.hasTemp;
        if (!c.perturbed) ctx.PETURBED_PARAMS.clear();
        // The run creates no such table; these stand-ins show that nothing is written to them.
        ctx.LD_CYCLE = kesmor::Table(0, 0);
        ctx.TEMP_CYCLE = kesmor::Table(0, 0);
        ctx.PARAMETERS = kesmor::Table(0, 0);
        if (c.hasLd > 0) ctx.LD_CYCLE = kesmor::Table(3, 2);
        if (c.hasTemp > 0) ctx.TEMP_CYCLE = kesmor::Table(3, 1);
        if (c.perturbed) ctx.PARAMETERS = kesmor::Table(3, 2);
        play(ctx, {{"init", 0}, {"", 1}});
        EXPECT_EQ(ctx.LD_CYCLE.rows(), c.hasLd > 0 ? 3u : 0u);
        EXPECT_EQ(ctx.TEMP_CYCLE.rows(), c.hasTemp > 0 ? 3u : 0u);
        EXPECT_EQ(ctx.PARAMETERS.rows(), c.perturbed ? 3u : 0u);
        if (c.hasLd > 0) {
            EXPECT_EQ(ctx.LD_CYCLE.at(2, 2), 2.5);
        }
        if (c.hasTemp > 0) {
            EXPECT_EQ(ctx.TEMP_CYCLE.at(2, 1), 22.0);
        }
        if (c.perturbed) {
            EXPECT_EQ(ctx.PARAMETERS.at(2, 2), 402.0);
        }
        EXPECT_EQ(ctx.TIME_POINTS.at(2, 1), 1.0);
    }
}

TEST(WriteData, FailuresNameTheRowAndWhatDoesNotFit) {
    struct Case {
        const char* name;
        void (*spoil)(RunContext&);
        const char* message;
        bool indexError = false;
    };
    const std::vector<Case> cases = {
        {"perturbed parameter past the end of P",
         [](RunContext& c) {
             c.PETURBED_PARAMS = {2, 6};
         },
         "Sample row 2 records perturbed parameter 6 (.pmpt), but the parameter vector has 5 "
         "entries (Params.txt).",
         true},
        {"perturbed parameter 0",
         [](RunContext& c) {
             c.PETURBED_PARAMS = {0, 2};
         },
         "Sample row 2 records perturbed parameter 0 (.pmpt), but the parameter vector has 5 "
         "entries (Params.txt).",
         true},
        {"no light values", [](RunContext& c) { c.LD_VAL.clear(); },
         "Sample row 2: LD_VAL holds 0 values; its table takes 2."},
        {"no temperature", [](RunContext& c) { c.TEMP_VAL.reset(); },
         "Sample row 2: TEMP_VAL holds 0 values; its table takes 1."},
        {"output of another length", [](RunContext& c) { c.OUTPUT.push_back(1); },
         "Sample row 2: OUTPUT holds 3 values; its table takes 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunContext ctx = recorderContext(3);
        play(ctx, {{"init", 0}});
        evaluationLeft(ctx, 2);
        c.spoil(ctx);
        try {
            WriteData(ctx, 1.0, "");
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(dynamic_cast<const IndexError*>(&e) != nullptr, c.indexError);
        }
        EXPECT_EQ(ctx.NextRow, 1u) << "a row that failed half-way is not counted";
    }
}

TEST(WriteData, AStepCallBeforeAnyStartCallIsAnError) {
    RunContext ctx = recorderContext(3);
    evaluationLeft(ctx, 1);
    try {
        WriteData(ctx, 1.0, "");
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(),
                     "Undefined variable 'NextRow': a sample point came before the "
                     "integrator's start call.");
    }
    EXPECT_EQ(recorded(ctx, 1), std::vector<double>(8, 0.0));
}

}  // namespace
