// The light and temperature look-ups: the cursor walk over step schedules, for both functions.
#include "forcing/schedules.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

using kesmor::IndexError;
using kesmor::RunContext;
using kesmor::Table;

struct Call {
    double t;
    double value;        // value in force
    std::size_t cursor;  // row the cursor ends on
};

struct ScheduleCase {
    const char* name;
    std::vector<std::pair<double, double>> rows;  // time, value
    std::vector<Call> calls;                      // made in this order on one context
};

// The row found can depend on where the cursor stood. With two rows at 12, a first call at 12
// stays on row 1, but after a call at 13 the same time gives row 2. With unsorted rows at 0, 24
// and 12, t = 13 stops on row 1 since the next row is not due; after t = 30 the cursor is on row 3
// and t = 20 stays there. Times before the first row give row 1.
const std::vector<ScheduleCase> kCases = {
    {"just before a change", {{0, 20}, {12, 25}, {24, 20}}, {{11.9, 20, 1}}},
    {"at a change", {{0, 20}, {12, 25}, {24, 20}}, {{12, 25, 2}}},
    {"after the last row", {{0, 20}, {12, 25}, {24, 20}}, {{30, 20, 3}}},
    {"before the first row", {{0, 20}, {12, 25}, {24, 20}}, {{-1, 20, 1}}},
    {"forward, back, forward",
     {{0, 20}, {12, 25}, {24, 20}},
     {{13, 25, 2}, {5, 20, 1}, {13, 25, 2}}},
    {"repeated time", {{0, 20}, {12, 25}, {24, 20}}, {{24, 20, 3}, {24, 20, 3}, {23.5, 25, 2}}},
    {"back from the end to the start", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {{9, 4, 4}, {0.5, 1, 1}}},
    {"equal times after row 1",
     {{0, 1}, {12, 2}, {12, 3}},
     {{12, 3, 3}, {20, 3, 3}, {12, 3, 3}, {11, 1, 1}}},
    {"equal times, approached from above",
     {{0, 1}, {5, 2}, {5, 3}, {10, 4}},
     {{20, 4, 4}, {7, 3, 3}, {5, 3, 3}}},
    {"equal times at the top, first call",
     {{12, 1}, {12, 2}, {24, 3}},
     {{12, 1, 1}, {13, 2, 2}, {12, 2, 2}}},
    {"equal times at the top, between", {{12, 1}, {12, 2}, {24, 3}}, {{20, 2, 2}}},
    {"unsorted rows", {{0, 1}, {24, 2}, {12, 3}}, {{13, 1, 1}, {30, 3, 3}, {20, 3, 3}, {5, 1, 1}}},
    {"one row", {{6, 8}}, {{-5, 8, 1}, {6, 8, 1}, {1e9, 8, 1}}},
};

/// Runs the case through `look` (TEMP or LD with one light column), checking value and cursor.
void runCase(const ScheduleCase& c, const std::function<double(RunContext&, double)>& look,
             const std::function<std::optional<std::size_t>(const RunContext&)>& cursor,
             RunContext ctx) {
    // The calls share one context, a copy of the caller's, so each starts from the cursor that the
    // one before it left. Their order is part of the case.
    for (const Call& call : c.calls) {
        SCOPED_TRACE("t = " + std::to_string(call.t));
        EXPECT_EQ(look(ctx, call.t), call.value);
        // An unset cursor fails here as well, since an empty optional equals no number.
        EXPECT_EQ(cursor(ctx), call.cursor);
    }
}

TEST(Schedules, TemperatureFollowsTheCursorWalk) {
    for (const ScheduleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new context for each case, so that the first call starts without a cursor from the
        // case before.
        RunContext ctx;
        ctx.HAS_TEMP = 1;
        for (const auto& [time, value] : c.rows) ctx.TEMP_DEF.appendRow({time, value});
        runCase(
            c, [](RunContext& x, double t) { return kesmor::TEMP(x, t).value(); },
            [](const RunContext& x) { return x.tempIdx; }, ctx);
    }
}

TEST(Schedules, LightFollowsTheSameCursorWalk) {
    for (const ScheduleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunContext ctx;
        ctx.HAS_LD = 1;
        for (const auto& [time, value] : c.rows) ctx.LD_DEF.appendRow({time, value});
        runCase(
            c,
            [](RunContext& x, double t) {
                // The vector starts empty, so LD itself must give it the one entry. A failed
                // EXPECT_EQ does not stop the test; at(0) then throws instead of reading past the
                // end.
                std::vector<double> val;
                kesmor::LD(x, t, val);
                EXPECT_EQ(val.size(), 1u);
                return val.at(0);
            },
            [](const RunContext& x) { return x.ldIdx; }, ctx);
    }
}

TEST(Schedules, LightGivesEveryLightColumnOfTheRowInForce) {
    RunContext ctx;
    ctx.HAS_LD = 3;
    ctx.LD_DEF.appendRow({0, 1, 2, 3});
    ctx.LD_DEF.appendRow({10, 4, 5, 6});
    std::vector<double> val;
    // A change counts from its own time on, so t = 10 gives the second row, without its time
    // column. The next call goes back to the first row and must overwrite the same vector.
    kesmor::LD(ctx, 10, val);
    EXPECT_EQ(val, (std::vector<double>{4, 5, 6}));
    kesmor::LD(ctx, 9.5, val);
    EXPECT_EQ(val, (std::vector<double>{1, 2, 3}));
}

TEST(Schedules, WithoutAScheduleTheResultIsEmptyAndTheCursorIsStill1) {
    // Two ways to have no light: 0 with rows that hold just a time, and -1 with no rows at all.
    for (int hasLd : {0, -1}) {
        SCOPED_TRACE("HAS_LD = " + std::to_string(hasLd));
        RunContext ctx;
        ctx.HAS_LD = hasLd;
        if (hasLd == 0) ctx.LD_DEF.appendRow({5.0});  // LD.txt with a time column only
        // Filled beforehand, so that an empty result shows that LD cleared it.
        std::vector<double> val = {9.0};
        kesmor::LD(ctx, 7.0, val);
        EXPECT_TRUE(val.empty());
        // The look-up sets its own cursor to 1 even with no schedule, and leaves the other one
        // unset.
        EXPECT_EQ(ctx.ldIdx, 1u);
        EXPECT_FALSE(ctx.tempIdx.has_value());
    }
    RunContext ctx;
    EXPECT_FALSE(kesmor::TEMP(ctx, 7.0).has_value());
    EXPECT_EQ(ctx.tempIdx, 1u);
    EXPECT_FALSE(ctx.ldIdx.has_value());
}

TEST(Schedules, LightAndTemperatureCursorsAreIndependent) {
    RunContext ctx;
    ctx.HAS_LD = 1;
    ctx.HAS_TEMP = 1;
    for (double time : {0.0, 1.0, 2.0, 3.0}) {
        ctx.LD_DEF.appendRow({time, time});
        ctx.TEMP_DEF.appendRow({time, 10 + time});
    }
    std::vector<double> val;
    // Light moves to row 3 while temperature, asked at 0.5, must still start from its own row 1.
    // After light has gone on to row 4, the temperature cursor is still at 1, and t = 1 takes it
    // to the second row, 11.
    kesmor::LD(ctx, 2.5, val);
    EXPECT_EQ(kesmor::TEMP(ctx, 0.5), 10.0);
    kesmor::LD(ctx, 3.5, val);
    EXPECT_EQ(ctx.ldIdx, 4u);
    EXPECT_EQ(ctx.tempIdx, 1u);
    EXPECT_EQ(kesmor::TEMP(ctx, 1.0), 11.0);
}

TEST(Schedules, AScheduleFlagWithoutRowsIsAnIndexErrorNamingTheFile) {
    RunContext temp;
    // The flag says there is a schedule, but the table has no rows: an error, unlike the empty
    // result when the flag is not set.
    temp.HAS_TEMP = 1;
    try {
        kesmor::TEMP(temp, 2.0);
        // Reached when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no error";
    } catch (const IndexError& e) {
        EXPECT_STREQ(e.what(),
                     "The schedule of Temp.txt is read at t = 2, but Temp.txt holds no "
                     "rows with numbers.");
    }
    RunContext light;
    light.HAS_LD = 2;
    std::vector<double> val;
    try {
        kesmor::LD(light, 0.25, val);
        ADD_FAILURE() << "no error";
    } catch (const IndexError& e) {
        // The time appears in its short form, 0.25 here and 2 above, with no trailing zeros.
        EXPECT_STREQ(e.what(),
                     "The schedule of LD.txt is read at t = 0.25, but LD.txt holds no "
                     "rows with numbers.");
    }
}

}  // namespace
