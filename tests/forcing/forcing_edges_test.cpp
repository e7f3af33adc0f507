// The changes of the forcing: which rows and window edges count, of what kind, in what order.
#include "forcing/forcing_edges.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace kesmor {
// For the failure messages: kind, time and parameter instead of the bytes.
void PrintTo(const ForcingEdge& e, std::ostream* out) {
    *out << "{kind " << e.kind << ", t " << e.t << ", param " << e.param << "}";
}
}  // namespace kesmor

namespace {

using kesmor::ForcingEdge;
using kesmor::RunContext;

TEST(ForcingEdges, LightThenTemperatureThenWindowsRecordByRecord) {
    RunContext ctx;
    ctx.LD_DEF.appendRow({0.0, 1.0});
    ctx.LD_DEF.appendRow({12.0, 0.0});
    ctx.HAS_LD = 1;
    ctx.TEMP_DEF.appendRow({5.0, 22.0});
    ctx.HAS_TEMP = 1;
    ctx.PARAM_PET = {{3, 10, 20, 2, 'a'},    // both edges
                     {4, 30, 30, 2, 'a'},    // never in force: no edge
                     {5, 40, 6.5, 2, 'f'}};  // no end: only its opening
    const std::vector<ForcingEdge> expected = {
        {ForcingEdge::LightChange, 0},       {ForcingEdge::LightChange, 12},
        {ForcingEdge::TemperatureChange, 5}, {ForcingEdge::WindowOpens, 10, 3},
        {ForcingEdge::WindowCloses, 20, 3},  {ForcingEdge::WindowOpens, 40, 5},
    };
    EXPECT_EQ(kesmor::forcingEdges(ctx), expected);
}

TEST(ForcingEdges, SchedulesCountOnlyWhenTheyAreInUse) {
    RunContext ctx;
    ctx.LD_DEF.appendRow({5.0});  // no light column
    ctx.HAS_LD = 0;
    ctx.TEMP_DEF.appendRow({5.0, 22.0});
    ctx.HAS_TEMP = 0;
    EXPECT_TRUE(kesmor::forcingEdges(ctx).empty());
}

}  // namespace
