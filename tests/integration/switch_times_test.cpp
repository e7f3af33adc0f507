/*
 * Checks which times switchTimes reports for a span: rows of the light schedule and edges of
 * parameter windows that lie strictly between its two ends. withSchedule() builds a bare context
 * from light times and windows, and sorted() orders the result before lists of several times are
 * compared, so the tests do not depend on the order in which the times come back.
 */
#include <gtest/gtest.h>

#include "integration/model_ode.hpp"

namespace kesmor {
namespace {

RunContext withSchedule(std::vector<double> ldTimes, std::vector<ParamPerturbation> windows) {
    RunContext ctx;
    // Each row gets the light value 1, so a row's time counts as a switch even where the value
    // stays the same.
    for (double t : ldTimes) ctx.LD_DEF.appendRow({t, 1.0});
    ctx.HAS_LD = ldTimes.empty() ? 0 : 1;
    ctx.PARAM_PET = std::move(windows);
    return ctx;
}

std::vector<double> sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(SwitchTimes, LightChangePointsStrictlyInsideTheSpan) {
    const RunContext ctx = withSchedule({0, 12, 24, 36, 48}, {});
    EXPECT_EQ(sorted(switchTimes(ctx, 0, 48)), (std::vector<double>{12, 24, 36}));
    EXPECT_EQ(sorted(switchTimes(ctx, 10, 30)), (std::vector<double>{12, 24}));
    EXPECT_EQ(sorted(switchTimes(ctx, 30, 10)), (std::vector<double>{12, 24}));  // backwards
    // Both ends fall on schedule rows and neither is reported.
    EXPECT_TRUE(switchTimes(ctx, 12, 24).empty());
}

TEST(SwitchTimes, NoLightColumnMeansNoLightSwitches) {
    RunContext ctx;
    ctx.LD_DEF.appendRow({5.0});
    ctx.HAS_LD = 0;
    EXPECT_TRUE(switchTimes(ctx, 0, 48).empty());
}

// Temperature enters no equation, so its changes cut no step.
TEST(SwitchTimes, TemperatureChangesAreNone) {
    RunContext ctx = withSchedule({0, 12}, {});
    ctx.TEMP_DEF.appendRow({6.0, 22.0});
    ctx.HAS_TEMP = 1;
    EXPECT_EQ(switchTimes(ctx, 0, 48), (std::vector<double>{12}));
}

TEST(SwitchTimes, ParameterWindowEdges) {
    const RunContext ctx = withSchedule({}, {{3, 10, 20, 2, 'a'},     // both edges
                                             {4, 30, 30, 2, 'a'},     // never active: no jump
                                             {5, 40, 0, 2, 'f'},      // no end: only its start
                                             {6, -5, 100, 1, 'x'}});  // edges outside the span
    EXPECT_EQ(sorted(switchTimes(ctx, 0, 48)), (std::vector<double>{10, 20, 40}));
}

}  // namespace
}  // namespace kesmor
