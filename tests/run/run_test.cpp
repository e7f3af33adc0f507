#include "run/run.hpp"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/dir_snapshot.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::snapshot;
using testing_support::WorkDir;

std::vector<StatePerturbation> at(const std::vector<double>& times) {
    std::vector<StatePerturbation> list;
    for (double t : times) list.push_back({1, t, 0.5, 'a'});
    return list;
}

struct SpanCase {
    std::vector<double> times;
    double tmax;
    std::vector<TimeSpan> spans;
};

TEST(TimeSpans, CutAtThePerturbationTimesInListOrder) {
    const SpanCase cases[] = {
        {{}, 48, {{0, 48}}},
        {{10, 10, 30}, 48, {{0, 10}, {10, 30}, {30, 48}}},
        {{0, 24}, 48, {{0, 24}, {24, 48}}},
        {{0}, 48, {{0, 48}}},
        {{30, 10}, 48, {{0, 30}, {30, 10}, {10, 48}}},
        {{10, 60}, 48, {{0, 10}, {10, 60}}},
        {{48}, 48, {{0, 48}}},
        {{-5}, 48, {{-5, 48}}},
        {{0}, 0, {}},
        {{}, -5, {{0, -5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(timeSpans(at(c.times), c.tmax), c.spans);
}

TEST(PlannedRows, FiftyPerDayRoundedTowardZero) {
    const std::pair<double, std::size_t> cases[] = {
        {24, 50},  {100, 208}, {0.4, 0},
        {0.48, 1}, {0, 0},     {-5, 0},
        {-0.1, 0}, {240, 500}, {1e300, std::numeric_limits<std::size_t>::max()},
    };
    for (const auto& [tmax, rows] : cases) EXPECT_EQ(plannedRows(tmax), rows) << tmax;
}

TEST(AllocatedRows, CappedUpFront) {
    EXPECT_EQ(allocatedRows(0), 0u);
    EXPECT_EQ(allocatedRows(500), 500u);
    EXPECT_EQ(allocatedRows(100000), 100000u);
    EXPECT_EQ(allocatedRows(std::numeric_limits<std::size_t>::max()), 100000u);
}

// A run context with light, temperature and one perturbed parameter, its tables allocated with
// `rows` rows and row k of rows 1..written filled with k, as the recorder would.
RunContext recorded(std::size_t rows, std::size_t written, std::size_t writtenByRecorderOnly) {
    RunContext ctx;
    ctx.HAS_LD = 1;
    ctx.HAS_TEMP = 1;
    ctx.PETURBED_PARAMS = {4};
    ctx.RESULTS = Table(rows, 2);
    ctx.TIME_POINTS = Table(rows, 1);
    ctx.LD_CYCLE = Table(rows, 1);
    ctx.TEMP_CYCLE = Table(rows, 1);
    ctx.PARAMETERS = Table(rows, 1);
    for (std::size_t k = 1; k <= written; ++k) {
        const double v[2] = {double(k), -double(k)};
        ctx.RESULTS.setRow(k, v);
        ctx.TIME_POINTS.setRow(k, v);
    }
    for (std::size_t k = 1; k <= writtenByRecorderOnly; ++k) {
        const double v[1] = {double(k)};
        ctx.LD_CYCLE.setRow(k, v);
        ctx.TEMP_CYCLE.setRow(k, v);
        ctx.PARAMETERS.setRow(k, v);
    }
    return ctx;
}

bool sameTable(const Table& a, const Table& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (std::size_t r = 1; r <= a.rows(); ++r)
        for (std::size_t c = 1; c <= a.cols(); ++c)
            if (a.at(r, c) != b.at(r, c)) return false;
    return true;
}

struct CutCase {
    const char* name;
    std::size_t numRows, written, recorderRows, ubound;
};

TEST(CutSampleTables, CappedAllocationGivesTheTablesOfAFullOne) {
    const CutCase cases[] = {
        {"fewer samples than planned", 500, 120, 120, 120},
        {"more samples than planned", 208, 300, 300, 300},
        {"nothing planned", 0, 5, 5, 5},
        {"no samples", 50, 0, 0, 0},
        {"samples beyond the cap", 200000, 150000, 150000, 150000},
        // After a limit-cycle search only RESULTS and TIME_POINTS carry the search's rows.
        {"search beyond the cap", 200000, 150000, 0, 150000},
        {"search within the plan", 500, 30, 0, 30},
    };
    for (const auto& c : cases) {
        RunContext full = recorded(c.numRows, c.written, c.recorderRows);
        for (Table* t :
             {&full.RESULTS, &full.LD_CYCLE, &full.TEMP_CYCLE, &full.TIME_POINTS, &full.PARAMETERS})
            t->cutTo(c.ubound);
        RunContext capped = recorded(allocatedRows(c.numRows), c.written, c.recorderRows);
        cutSampleTables(capped, c.numRows, c.ubound);
        EXPECT_TRUE(sameTable(capped.RESULTS, full.RESULTS)) << c.name;
        EXPECT_TRUE(sameTable(capped.TIME_POINTS, full.TIME_POINTS)) << c.name;
        EXPECT_TRUE(sameTable(capped.LD_CYCLE, full.LD_CYCLE)) << c.name;
        EXPECT_TRUE(sameTable(capped.TEMP_CYCLE, full.TEMP_CYCLE)) << c.name;
        EXPECT_TRUE(sameTable(capped.PARAMETERS, full.PARAMETERS)) << c.name;
    }
}

TEST(CutSampleTables, TablesThatWereNotCreatedStayEmpty) {
    RunContext ctx;
    ctx.HAS_LD = 0;
    ctx.RESULTS = Table(10, 1);
    ctx.TIME_POINTS = Table(10, 1);
    cutSampleTables(ctx, 10, 4);
    EXPECT_EQ(ctx.RESULTS.rows(), 4u);
    EXPECT_EQ(ctx.TIME_POINTS.rows(), 4u);
    EXPECT_TRUE(ctx.LD_CYCLE.empty());
    EXPECT_TRUE(ctx.TEMP_CYCLE.empty());
    EXPECT_TRUE(ctx.PARAMETERS.empty());
}

void writeInputs(const WorkDir& dir, const std::string& settings) {
    dir.write("Settings.txt", settings);
    dir.write("m.ops", "1 2\n");
    dir.write("Params.txt", "1 2 3\n");
    dir.write("States.txt", "0.5\n");
    dir.write("LD.txt", "0 1\n12 0\n");
    dir.write("Temp.txt", "0 20\n");
    dir.write("Vern.txt", "echo me\n");
}

std::string runError(const std::optional<std::string>& modelname,
                     const std::optional<std::string>& tmax) {
    RunContext ctx;
    try {
        run(ctx, modelname, tmax);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

const char* const kOdeSettings = "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n";

TEST(Run, ArgumentErrorsComeBeforeAnyFileIsTouched) {
    const std::string plain =
        "\" is not a plain file name: it names the files modelname.ops, modelname.pmpt and "
        "modelname.stpt in the working directory, so it must not be empty, \".\" or \"..\" and "
        "must not contain \"/\" or \"\\\".";
    const std::pair<std::optional<std::string>, std::optional<std::string>> args[] = {
        {std::nullopt, std::nullopt},
        {std::nullopt, "24"},
        {"m", std::nullopt},
        {"", "24"},
        {".", "24"},
        {"..", "24"},
        {"sub/m", "24"},
        {"..\\m", "24"},
        {"/tmp/m", "24"},
    };
    const std::string expected[] = {
        "Undefined variable 'modelname': kesmor needs the model name as its first word: kesmor "
        "modelname tmax [mode].",
        "Undefined variable 'modelname': kesmor needs the model name as its first word: kesmor "
        "modelname tmax [mode].",
        "Undefined variable 'tmax': kesmor needs the duration in hours as its second word: "
        "kesmor modelname tmax [mode].",
        "The model name \"" + plain,
        "The model name \"." + plain,
        "The model name \".." + plain,
        "The model name \"sub/m" + plain,
        "The model name \"..\\m" + plain,
        "The model name \"/tmp/m" + plain,
    };
    for (std::size_t k = 0; k < std::size(args); ++k) {
        WorkDir dir;
        writeInputs(dir, kOdeSettings);
        const auto before = snapshot(dir.path());
        EXPECT_EQ(runError(args[k].first, args[k].second), expected[k]) << k;
        EXPECT_EQ(snapshot(dir.path()), before) << k;
    }
}

TEST(Run, TmaxThatIsNotAFiniteNumberEndsTheRunAfterTheReadingPhase) {
    for (const char* tmax : {"abc", "", "1e999", "-1e999", "24h", "nan", "inf"}) {
        WorkDir dir;
        writeInputs(dir, "");  // the tmax error comes before the missing settings
        EXPECT_EQ(runError("m", tmax),
                  "tmax \"" + std::string(tmax) +
                      "\" is not a finite number of hours: the second word of kesmor modelname "
                      "tmax [mode] is the duration of the run, such as 240.");
        EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"m.ops", "1 2\n"}}))
            << tmax;
    }
}

TEST(Run, MissingSettingEndsTheRunWithoutResultFiles) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Undefined variable 'ODESolver': Settings.txt has no \"solver\" line."},
        {"solver=ode45\nrelt=1\nabst=1\nMaxStep=1\nrefine=1\n",
         "Undefined variable 'maxStep': Settings.txt has no \"maxStep\" line."},
        {"solver=bvp4c\nmaxStep=1\n",
         "Undefined variable 'NMax': Settings.txt has no \"NMax\" line."},
    };
    for (const auto& [settings, message] : cases) {
        WorkDir dir;
        writeInputs(dir, settings);
        EXPECT_EQ(runError("m", "24"), message);
        EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"m.ops", "1 2\n"}}));
    }
}

TEST(Run, RunWithoutSpansWritesEveryResultFile) {
    // A single perturbation at time 0 and tmax 0 give no span: nothing is integrated.
    WorkDir dir;
    writeInputs(dir, std::string(kOdeSettings) + "envFile=env.txt\n");
    dir.write("m.pmpt", "5 1 2 0.5 a\n3 0 1 2 f\n");
    dir.write("m.stpt", "1 0 0.5 a\n");
    dir.write("ReturnMsg.txt", "earlier");
    RunContext ctx;
    EXPECT_EQ(run(ctx, "m", " 0 "), std::nullopt);
    const std::map<std::string, std::string> expected = {
        {"m.ops", "1 2\n"},
        {"m.pmpt", "5 1 2 0.5 a\n3 0 1 2 f\n"},
        {"m.stpt", "1 0 0.5 a\n"},
        {"Time.txt", ""},
        {"Data.txt", ""},
        {"LD.txt", ""},
        {"Temp.txt", ""},
        {"Vern.txt", "echo me\n"},
        {"ParamVals.txt", "3.000000\t5.000000\t\n"},
        {"ReturnMsg.txt", "earlier"},
    };
    EXPECT_EQ(snapshot(dir.path()), expected);
    EXPECT_EQ(ctx.OUTPUT, (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace kesmor
