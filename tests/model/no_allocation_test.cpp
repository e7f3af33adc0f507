// An evaluation of the model, with or without outputs, and of its Jacobian, with both schedules
// and active perturbations, allocates nothing once the context's vectors have their sizes.
#include <array>

#include <gtest/gtest.h>

#include "model/model_fixture.hpp"
#include "support/allocation_counter.hpp"

namespace {

using namespace model_test;

TEST(NoAllocation, EvaluationsReuseTheContextsVectors) {
    kesmor::RunContext ctx = contextWith(someParams());
    for (int h = 1; h <= 48; ++h) ctx.LD_DEF.appendRow({h * 0.5, h % 2 ? 1.0 : 0.0});
    ctx.HAS_TEMP = 1;
    for (int h = 0; h <= 48; ++h) ctx.TEMP_DEF.appendRow({h * 0.5, 20.0 + h});
    ctx.PARAM_PET = {{7, 2.0, 10.0, 3.0, 'f'}, {7, 5.0, 0.0, 0.1, '+'}, {20, 1.0, 30.0, 2.0, 'a'}};
    const State y = someState();
    Derivatives dydt{};
    std::array<double, 19 * 19> dfdy{};
    kesmor::equations(ctx, 0.0, y.data(), y.size(), dydt.data());

    const std::size_t before = testing_support::allocationCount();
    for (double t : {0.5, 3.0, 24.0, 7.25, 7.25, 1.0, 12.0}) {
        kesmor::equations(ctx, t, y.data(), y.size(), dydt.data());
        kesmor::derivatives(ctx, t + 0.25, y.data(), y.size(), dydt.data());
        kesmor::jacobian(ctx, t + 0.5, y.data(), y.size(), dfdy.data());
    }
    EXPECT_EQ(testing_support::allocationCount() - before, 0u);
}

}  // namespace
