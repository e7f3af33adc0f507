// Equilibrium branches with special points known in closed form: the Brusselator's Hopf point
// at B = 1 + A^2 (frequency A), the fold of x' = mu - mu0 - x^2 / k at mu0, and a neutral saddle
// (real eigenvalues p and -1 summing to zero at p = 1), which is no Hopf point.
#include <cmath>

#include <gtest/gtest.h>

#include "solvers/continuation.hpp"

namespace solvers {
namespace {

std::vector<EquilibriumPoint> labelled(const EquilibriumBranch& b, PointLabel label) {
    std::vector<EquilibriumPoint> found;
    for (const EquilibriumPoint& p : b.points)
        if (p.label == label) found.push_back(p);
    return found;
}

struct BrusselatorCase {
    double A;
    bool exactJacobian;
    double tolerance;
};
class Brusselator : public testing::TestWithParam<BrusselatorCase> {};

TEST_P(Brusselator, HopfPointAtOnePlusASquared) {
    const auto [A, exact, tolerance] = GetParam();
    EquilibriumProblem problem;
    problem.f = [A](const Vector& x, double B, Vector& f) {
        f[0] = A - (B + 1) * x[0] + x[0] * x[0] * x[1];
        f[1] = B * x[0] - x[0] * x[0] * x[1];
    };
    if (exact)
        problem.dfdx = [](const Vector& x, double B, Matrix& J) {
            J << -(B + 1) + 2 * x[0] * x[1], x[0] * x[0], B - 2 * x[0] * x[1], -x[0] * x[0];
        };
    ContinuationOptions options;
    options.target = 3 + 2 * A * A;
    options.tolerance = tolerance;
    const double B0 = 0.5;
    const EquilibriumBranch branch =
        continueEquilibria(problem, Vector::Constant(2, 1.0), B0, options);
    EXPECT_EQ(branch.end, BranchEnd::Target);
    EXPECT_DOUBLE_EQ(branch.points.back().p, options.target);
    const std::vector<EquilibriumPoint> hopf = labelled(branch, PointLabel::Hopf);
    ASSERT_EQ(hopf.size(), 1u);
    const double expected = 1 + A * A;
    EXPECT_NEAR(hopf[0].p, expected, 1e-6 * expected);
    EXPECT_NEAR(hopf[0].x[0], A, 1e-6 * A);
    EXPECT_NEAR(hopf[0].x[1], expected / A, 1e-6 * expected / A);
    EXPECT_NEAR(hopf[0].eigenvalues[0].real(), 0, 1e-6 * A);
    EXPECT_NEAR(hopfPair(problem, hopf[0]).omega, A, 1e-6 * A);
    EXPECT_TRUE(labelled(branch, PointLabel::Fold).empty());
    // Stable (both real parts negative) before the Hopf point, unstable after.
    for (const EquilibriumPoint& p : branch.points) {
        if (std::abs(p.p - expected) > 1e-3) {
            EXPECT_EQ(p.eigenvalues[0].real() < 0, p.p < expected) << p.p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Brusselator,
                         testing::Values(BrusselatorCase{1, true, 1e-10},
                                         BrusselatorCase{2, true, 1e-8},
                                         BrusselatorCase{2, false, 1e-10},
                                         BrusselatorCase{0.3, false, 1e-12}));

struct FoldCase {
    double mu0;  // the fold
    double k;    // the unit of x
};
class Fold : public testing::TestWithParam<FoldCase> {};

TEST_P(Fold, LocatedWhereTheBranchTurns) {
    const auto [mu0, k] = GetParam();
    // A second, decoupled component keeps the fold's Jacobian singular in one direction only.
    EquilibriumProblem problem;
    problem.f = [mu0, k](const Vector& x, double mu, Vector& f) {
        f[0] = mu - mu0 - x[0] * x[0] / k;
        f[1] = -x[1] + 1;
    };
    ContinuationOptions options;
    options.target = mu0 / 2;  // below the fold: never reached
    options.maxPoints = 60;
    const double mu = 2 * mu0;  // start on the upper branch, x = sqrt(k mu0)
    const EquilibriumBranch branch =
        continueEquilibria(problem, Vector{{std::sqrt(k * mu0) * 1.1, 1.2}}, mu, options);
    EXPECT_EQ(branch.end, BranchEnd::MaxPoints);
    const std::vector<EquilibriumPoint> folds = labelled(branch, PointLabel::Fold);
    ASSERT_EQ(folds.size(), 1u);
    EXPECT_NEAR(folds[0].p, mu0, 1e-6 * mu0);
    EXPECT_NEAR(folds[0].x[0], 0, 1e-6 * std::sqrt(k * mu0));
    EXPECT_TRUE(labelled(branch, PointLabel::Hopf).empty());
    // The branch comes back on the other side: x < 0 after the fold.
    EXPECT_LT(branch.points.back().x[0], -0.1 * std::sqrt(k * mu0));
    EXPECT_GT(branch.points.back().p, mu0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fold,
                         testing::Values(FoldCase{2, 1}, FoldCase{0.01, 1e4}, FoldCase{300, 1e-6}));

TEST(NeutralSaddle, IsNoHopfPoint) {
    // f = diag(p, -1) (x - c): eigenvalues p and -1, whose sum vanishes at p = 1.
    EquilibriumProblem problem;
    problem.f = [](const Vector& x, double p, Vector& f) {
        f[0] = p * (x[0] - 2);
        f[1] = -(x[1] - 3);
    };
    ContinuationOptions options;
    options.target = 2;
    const EquilibriumBranch branch = continueEquilibria(problem, Vector{{2.0, 3.0}}, 0.5, options);
    EXPECT_EQ(branch.end, BranchEnd::Target);
    EXPECT_TRUE(labelled(branch, PointLabel::Hopf).empty());
    EXPECT_EQ(branch.points.front().label, PointLabel::EndPoint);
    EXPECT_EQ(branch.points.back().label, PointLabel::EndPoint);
}

TEST(Equilibria, AStartAtTheTargetIsTheWholeBranch) {
    EquilibriumProblem problem;
    problem.f = [](const Vector& x, double p, Vector& f) { f[0] = x[0] - p; };
    ContinuationOptions options;
    options.target = 0.5;
    const EquilibriumBranch branch = continueEquilibria(problem, Vector{{0.5}}, 0.5, options);
    EXPECT_EQ(branch.end, BranchEnd::Target);
    ASSERT_EQ(branch.points.size(), 1u);
    EXPECT_EQ(branch.points.front().label, PointLabel::EndPoint);
}

TEST(Equilibria, NoEquilibriumNearTheStartIsAnError) {
    EquilibriumProblem problem;
    problem.f = [](const Vector& x, double p, Vector& f) { f[0] = x[0] * x[0] + 1 + p * p; };
    ContinuationOptions options;
    options.target = 1;
    EXPECT_THROW(continueEquilibria(problem, Vector{{1.0}}, 0, options), SolverError);
}

}  // namespace
}  // namespace solvers
