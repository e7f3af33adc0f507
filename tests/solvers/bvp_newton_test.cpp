// The collocation's Newton iteration and Jacobian on problems small enough to know by hand: when
// a Jacobian is formed again after a damped step, and the difference columns by the parameters.
#include <cmath>

#include <gtest/gtest.h>

#include "solvers/bvp.hpp"
#include "solvers/bvp/stages.hpp"

namespace solvers {
namespace {

// y' = 0 on [0, 1] with g = atan(ya - 1), defined only for ya >= 0: from ya = 1 + d0 the full
// Newton step overshoots to 1 - 1.39 (no finite g there), so the first step is halved, and d0 is
// chosen so that the half step lands 1e-3 beside the root. Its correction under the old Jacobian
// is tiny next to the first one; a Jacobian kept for that reason alone, though the step was
// damped, has a third of the slope at the root: the next step overshoots and needs damping, one
// iteration more.
TEST(BvpNewton, FormsAFreshJacobianAfterADampedStep) {
    // d0 - atan(d0) (1 + d0^2) / 2 = 1e-3, by bisection between 1 and 2.
    double low = 1, high = 2;
    for (int k = 0; k < 100; ++k) {
        const double d = (low + high) / 2;
        (d - std::atan(d) * (1 + d * d) / 2 > 1e-3 ? low : high) = d;
    }
    const double start = 1 + (low + high) / 2;
    long bcJacobians = 0;
    const RhsFunction f = [](double, const Vector&, Vector& dydx) { dydx.setZero(); };
    const BcFunction bc = [](const Vector& ya, const Vector&, Vector& g) {
        g[0] = std::atan(ya[0] - 1) + 0 * std::sqrt(ya[0]);  // NaN below 0
    };
    const BcJacobianFunction bcjac = [&](const Vector& ya, const Vector&, Matrix& A, Matrix& B) {
        ++bcJacobians;
        A(0, 0) = 1 / (1 + (ya[0] - 1) * (ya[0] - 1));
        B(0, 0) = 0;
    };
    BvpOptions options;
    options.FJacobian = [](double, const Vector&, Matrix& J) { J.setZero(); };
    const BvpResult r =
        solveBvp(f, bc, bcjac, Vector::LinSpaced(2, 0, 1), Matrix::Constant(1, 2, start), options);
    EXPECT_NEAR(r.y(0, 0), 1, 1e-8);
    // A damped step to 1 + 1e-3, then one full Newton step to within 1e-9: two iterations, each
    // from a Jacobian formed at its own start.
    EXPECT_EQ(r.stats.newtonIterations, 2);
    EXPECT_EQ(r.stats.jacobians, 2);
    EXPECT_EQ(bcJacobians, 2);
}

// y' = sin(p0) (1 + x) + p1^2: Phi_i = y_{i+1} - y_i - h_i/6 (f_i + 4 f_mid + f_{i+1}) does not
// depend on y through f, so its columns by the parameters are -h_i cos(p0) (1 + x_mid) and
// -2 h_i p1 exactly, and the boundary rows (ya, yb - 1, p0 - p1 - 1) add 1 and -1 in the last.
// With J's p columns right, J^-1 applied to either exact column is
// the unit vector of that parameter.
TEST(BvpCollocationJacobian, DifferenceColumnsByTheParametersMatchTheExactOnes) {
    const BvpOptions options;
    const bvp::Problem problem{
        [](double x, const Vector&, const Vector& p, Vector& d) {
            d[0] = std::sin(p[0]) * (1 + x) + p[1] * p[1];
        },
        [](const Vector& ya, const Vector& yb, const Vector& p, Vector& g) {
            g << ya[0], yb[0] - 1, p[0] - p[1] - 1;
        },
        [](const Vector&, const Vector&, const Vector&, Matrix& A, Matrix& B, Matrix& P) {
            A(0, 0) = 1;
            B(1, 0) = 1;
            P(2, 0) = 1;
            P(2, 1) = -1;
        },
        {},
        options,
        1,
        2,
        {}};
    bvp::Collocation c;
    c.x = (Vector(4) << 0, 0.2, 0.5, 1).finished();
    c.y = Matrix::Constant(1, 4, 0.3);
    c.p = (Vector(2) << 3.0, -2.5).finished();  // increments scale with |p| here
    bvp::markOneSided(problem, c);
    ASSERT_TRUE(bvp::collocationResidual(problem, c));
    bvp::CollocationJacobian jacobian(problem);
    jacobian.factor(c);

    const Eigen::Index intervals = c.points() - 1, unknowns = c.unknowns();
    for (Eigen::Index k = 0; k < 2; ++k) {
        Vector column = Vector::Zero(unknowns);
        for (Eigen::Index i = 0; i < intervals; ++i) {
            const double h = c.h(i), xMid = c.x[i] + h / 2;
            column[i] = k == 0 ? -h * std::cos(c.p[0]) * (1 + xMid) : -2 * h * c.p[1];
        }
        column[unknowns - 1] = k == 0 ? 1 : -1;  // the third boundary row, p0 - p1 - 1
        const Vector solved = jacobian.solve(column);
        const Vector unit = Vector::Unit(unknowns, unknowns - 2 + k);
        EXPECT_LT((solved - unit).lpNorm<Eigen::Infinity>(), 1e-6) << "parameter " << k << ":\n"
                                                                   << solved;
    }
}

}  // namespace
}  // namespace solvers
