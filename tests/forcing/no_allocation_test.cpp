// The per-evaluation look-ups allocate nothing once their result vectors have their sizes.
#include <gtest/gtest.h>

#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "support/allocation_counter.hpp"

namespace {

TEST(NoAllocation, LookUpsReuseTheirVectors) {
    kesmor::RunContext ctx;
    ctx.HAS_LD = 2;
    ctx.HAS_TEMP = 1;
    // 49 rows from 0 to 24 in steps of 0.5; the two light columns match HAS_LD = 2.
    for (int h = 0; h <= 48; ++h) {
        ctx.LD_DEF.appendRow({h * 0.5, h % 2 ? 1.0 : 0.0, 0.5 * h});
        ctx.TEMP_DEF.appendRow({h * 0.5, 20.0 + h});
    }
    ctx.PARAM_VALS.assign(86, 1.0);
    ctx.PARAM_PET = {{7, 2.0, 10.0, 3.0, 'f'}, {7, 5.0, 0.0, 0.1, '+'}, {20, 1.0, 30.0, 2.0, 'a'}};
    std::vector<double> val, P;
    // These first calls come before the count, because they may allocate to size val and P.
    kesmor::LD(ctx, 0.0, val);
    kesmor::param_t(ctx, 0.0, P);

    double sink = 0;
    const std::size_t before = testing_support::allocationCount();
    // Times go forward, back and repeat, so moves in both directions are counted.
    for (double t : {0.5, 3.0, 24.0, 7.25, 7.25, 1.0, 12.0}) {
        kesmor::LD(ctx, t, val);
        // Summing the results keeps them in use.
        sink += kesmor::TEMP(ctx, t).value();
        kesmor::param_t(ctx, t, P);
    }
    EXPECT_EQ(testing_support::allocationCount() - before, 0u);
    EXPECT_GT(sink, 0);
}

}  // namespace
