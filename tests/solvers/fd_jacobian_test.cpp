#include "solvers/fd_jacobian.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace solvers {
namespace {

struct JacobianCase {
    std::string name;
    RhsFunction f;
    std::function<Matrix(double, const Vector&)> exact;
    Vector y;
    double relTol;  // of the worst entry, relative to the column's largest exact entry
};

Vector vec(std::initializer_list<double> v) {
    Vector r(static_cast<Eigen::Index>(v.size()));
    Eigen::Index k = 0;
    for (double x : v) r[k++] = x;
    return r;
}

std::vector<JacobianCase> cases() {
    std::vector<JacobianCase> c;
    Matrix A(3, 3);
    A << -2, 1, 0, 1, -2, 1, 0, 1, -2;
    c.push_back({"linear", [A](double, const Vector& y, Vector& d) { d = A * y; },
                 [A](double, const Vector&) { return A; }, vec({1, -2, 3}), 1e-7});
    // Components nine orders apart: each increment must follow its own component's size.
    c.push_back({"scales apart",
                 [](double t, const Vector& y, Vector& d) {
                     d[0] = y[0] * y[1] + t;
                     d[1] = y[1] * y[1] * y[0];
                 },
                 [](double, const Vector& y) {
                     Matrix J(2, 2);
                     J << y[1], y[0], y[1] * y[1], 2 * y[1] * y[0];
                     return J;
                 },
                 vec({3e-5, 2e4}), 1e-6});
    // A component at zero: the increment is scaled by the threshold, so small at first that the
    // difference is only a few rounding units; it grows over the calls until the difference is
    // eps^(3/4) |f|, which leaves a rounding error of about eps^(1/4) relative.
    c.push_back({"zero component",
                 [](double, const Vector& y, Vector& d) {
                     d[0] = std::exp(y[0]) - y[1];
                     d[1] = y[0] * y[0] * y[0] + 2 * y[1];
                 },
                 [](double, const Vector& y) {
                     Matrix J(2, 2);
                     J << std::exp(y[0]), -1, 3 * y[0] * y[0], 2;
                     return J;
                 },
                 vec({0, 1.5}), 2e-4});
    return c;
}

TEST(FdJacobian, MatchesTheExactJacobian) {
    for (const JacobianCase& c : cases()) {
        SCOPED_TRACE(c.name);
        FdJacobian fd(1e-6);
        Vector f0(c.y.size());
        c.f(0.5, c.y, f0);
        Matrix J;
        for (int call = 0; call < 5; ++call) fd.compute(c.f, 0.5, c.y, f0, J);
        const Matrix exact = c.exact(0.5, c.y);
        for (Eigen::Index j = 0; j < J.cols(); ++j) {
            const double size = exact.col(j).cwiseAbs().maxCoeff();
            EXPECT_LE((J.col(j) - exact.col(j)).cwiseAbs().maxCoeff(), c.relTol * size)
                << "column " << j;
        }
    }
}

TEST(FdJacobian, OneEvaluationPerColumnWhenDifferencesAreClean) {
    const JacobianCase c = cases()[0];
    FdJacobian fd(1e-6);
    Vector f0(3);
    c.f(0, c.y, f0);
    Matrix J;
    fd.compute(c.f, 0, c.y, f0, J);
    fd.compute(c.f, 0, c.y, f0, J);
    EXPECT_EQ(fd.evaluations(), 6);
}

// f = 1e12 + y: at the first increment (sqrt(eps) |y|) the difference is below the spacing of the
// doubles near 1e12 and comes out as 0. The increment grows from call to call until the derivative
// is resolved; the retry makes the grown increments cost one extra evaluation each.
TEST(FdJacobian, IncrementGrowsWhereTheDifferenceIsLostInRounding) {
    const RhsFunction f = [](double, const Vector& y, Vector& d) { d[0] = 1e12 + y[0]; };
    FdJacobian fd(1e-6);
    const Vector y = vec({1});
    Vector f0(1);
    f(0, y, f0);
    Matrix J;
    fd.compute(f, 0, y, f0, J);
    EXPECT_EQ(J(0, 0), 0);
    const double first = fd.factors()[0];
    for (int call = 0; call < 8; ++call) fd.compute(f, 0, y, f0, J);
    EXPECT_GT(fd.factors()[0], 100 * first);
    EXPECT_NEAR(J(0, 0), 1, 0.02);
}

// f = y - 1 at y = 1 is 0: every difference is as large as f itself, so the increment shrinks
// to its floor, a hundredth of the usual sqrt(eps); the derivative stays exact.
TEST(FdJacobian, IncrementShrinksWhereTheDifferenceDominatesF) {
    const RhsFunction f = [](double, const Vector& y, Vector& d) { d[0] = y[0] - 1; };
    FdJacobian fd(1e-6);
    const Vector y = vec({1});
    Vector f0(1);
    f(0, y, f0);
    Matrix J;
    const double start = std::sqrt(std::numeric_limits<double>::epsilon());
    for (int call = 0; call < 5; ++call) fd.compute(f, 0, y, f0, J);
    EXPECT_LT(fd.factors()[0], start / 10);
    EXPECT_GE(fd.factors()[0], start / 100);
    EXPECT_NEAR(J(0, 0), 1, 1e-9);
}

// A quasi-steady component: f is a small difference of large rates, so f itself is no measure
// of the rounding in it. The floor keeps the increment large enough that the rounding of the
// rates does not swamp the difference, call after call.
TEST(FdJacobian, QuasiSteadyComponentKeepsAnAccurateDerivative) {
    const RhsFunction f = [](double, const Vector& y, Vector& d) { d[0] = 1e6 * y[0] - 1e6; };
    FdJacobian fd(1e-6);
    const Vector y = vec({1});
    Vector f0(1);
    f(0, y, f0);
    Matrix J;
    for (int call = 0; call < 10; ++call) {
        fd.compute(f, 0, y, f0, J);
        EXPECT_NEAR(J(0, 0), 1e6, 1e6 * 1e-5) << "call " << call;
    }
}

}  // namespace
}  // namespace solvers
