// The bridge between the model and the solver library: the exact Jacobian as the implicit methods
// see it, and the work it saves them.
#include <vector>

#include <gtest/gtest.h>

#include "integration/model_ode.hpp"
#include "model/equations.hpp"
#include "support/entrained_example.hpp"

namespace kesmor {
namespace {

TEST(ModelJacobian, GivesTheModelsJacobianAndLeavesTheLatestEvaluationAsItWas) {
    RunContext ctx = testing_support::entrainedContext();
    ctx.PARAM_PET = {{44, 10, 20, 3, 'f'}};
    const std::vector<double> y0 = testing_support::exampleNumbers("States.txt");
    const solvers::Vector y = Eigen::Map<const solvers::Vector>(y0.data(), 19);
    solvers::Vector dydt(19);
    modelRhs(ctx)(5, y, dydt);  // light on, window not in force
    const std::vector<double> light = ctx.LD_VAL, P = ctx.P;

    solvers::Matrix J(19, 19);
    modelJacobian(ctx)(15, y, J);  // light off, window in force
    EXPECT_EQ(ctx.LD_VAL, light);
    EXPECT_EQ(ctx.P, P);

    RunContext direct = testing_support::entrainedContext();
    direct.PARAM_PET = ctx.PARAM_PET;
    std::vector<double> expected(19 * 19);
    jacobian(direct, 15, y0.data(), 19, expected.data());
    EXPECT_EQ(std::vector<double>(J.data(), J.data() + J.size()), expected);
}

// The pattern the sparse LU relies on: an entry it leaves out would be taken as zero. At the
// example's state every entry a formula can make nonzero is nonzero, so the two agree exactly.
TEST(ModelJacobianPattern, HoldsExactlyTheNonzerosOfTheJacobian) {
    RunContext ctx = testing_support::entrainedContext();
    const std::vector<double> y0 = testing_support::exampleNumbers("States.txt");
    solvers::Matrix J(19, 19);
    modelJacobian(ctx)(5, Eigen::Map<const solvers::Vector>(y0.data(), 19), J);
    const solvers::SparsityPattern pattern = modelJacobianPattern();
    ASSERT_EQ(pattern.rows(), 19);
    ASSERT_EQ(pattern.cols(), 19);
    for (Eigen::Index i = 0; i < 19; ++i)
        for (Eigen::Index j = 0; j < 19; ++j)
            EXPECT_EQ(pattern(i, j), J(i, j) != 0) << "dydt(" << i + 1 << ") by y(" << j + 1 << ")";
}

// Exact Jacobians cost no evaluations of f: the W-method's only f calls are its stages, the
// evaluation at each output point, and the error estimate's.
TEST(ModelJacobian, RosenbrockNeedsNoEvaluationsForItsJacobians) {
    RunContext ctx = testing_support::entrainedContext();
    const std::vector<double> y0 = testing_support::exampleNumbers("States.txt");
    solvers::OdeOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    options.StopTimes = switchTimes(ctx, 0, 48);
    options.Jacobian = modelJacobian(ctx);
    const solvers::OdeResult r =
        solvers::solveOde(solvers::Method::Rosenbrock23, modelRhs(ctx), 0, 48,
                          Eigen::Map<const solvers::Vector>(y0.data(), 19), options);
    // 1435 steps here; differences would add 19 evaluations to each Jacobian.
    const long attempts = r.stats.steps + r.stats.failedSteps;
    EXPECT_EQ(r.stats.jacobians, r.stats.steps);
    EXPECT_LE(r.stats.rhsEvals, 3 * attempts + 10);
    EXPECT_GE(r.stats.rhsEvals, 3 * attempts);
}

}  // namespace
}  // namespace kesmor
