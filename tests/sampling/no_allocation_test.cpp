// Recording rows within the allocated tables allocates nothing.
#include <gtest/gtest.h>

#include "sampling/sampling_fixture.hpp"
#include "sampling/write_data.hpp"
#include "support/allocation_counter.hpp"

namespace {

TEST(NoAllocation, RowsAreCopiedIntoTheAllocatedTables) {
    kesmor::RunContext ctx = sampling_test::recorderContext(20);
    sampling_test::evaluationLeft(ctx, 1);
    kesmor::WriteData(ctx, 0.0, "init");

    const std::size_t before = testing_support::allocationCount();
    for (int k = 1; k < 20; ++k) kesmor::WriteData(ctx, k, "");
    kesmor::WriteData(ctx, 20.0, "done");
    kesmor::WriteData(ctx, 20.0, "init");
    EXPECT_EQ(testing_support::allocationCount() - before, 0u);
    EXPECT_EQ(ctx.NextRow, 20u);
}

}  // namespace
