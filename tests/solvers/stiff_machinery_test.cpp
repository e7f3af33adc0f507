// The shared machinery of the implicit methods: the iteration matrix's refresh rule and LU, the
// simplified Newton iteration's convergence and divergence tests, and the coefficient sets of the
// one-step methods (those of the NDFs are checked in ndf_test.cpp).
#include <cmath>
#include <complex>
#include <cstdlib>

#include <gtest/gtest.h>

#include "solvers/implicit_tableaus.hpp"
#include "solvers/linear_system.hpp"
#include "solvers/newton.hpp"
#include "solvers/sparse_lu.hpp"

namespace {

using solvers::IterationMatrix;
using solvers::Matrix;
using solvers::NewtonRecovery;
using solvers::SolverStats;
using solvers::Vector;

/// Where A is nonzero.
solvers::SparsityPattern patternOf(const Matrix& A) { return (A.array() != 0).matrix(); }

/// An n x n matrix with about `density` of its off-diagonal entries random in (-1, 1), a random
/// diagonal, and with `shifted` the entries (i + 1, i) and (0, n - 1) set to 4: the largest of
/// their columns, where partial pivoting takes its pivots.
Matrix sparseRandom(Eigen::Index n, double density, bool shifted = false) {
    Matrix A = Matrix::Random(n, n);
    const Matrix keep = Matrix::Random(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            if (i != j && std::abs(keep(i, j)) > density) A(i, j) = 0;
    if (shifted)
        for (Eigen::Index j = 0; j < n; ++j) A((j + 1) % n, j) = 4;
    return A;
}

Matrix stiffMatrix() {
    Matrix J(3, 3);
    J << -1000, 1, 0, 2, -3, 1, 0, 0.5, -0.1;
    return J;
}

TEST(IterationMatrix, FactorsOnlyWhenTheJacobianOrCChanges) {
    SolverStats stats;
    IterationMatrix W(3, stats);
    EXPECT_TRUE(W.wantsJacobian());
    W.jacobian() = stiffMatrix();
    W.jacobianEvaluated();
    EXPECT_EQ(stats.jacobians, 1);
    EXPECT_TRUE(W.jacobianCurrent());
    EXPECT_FALSE(W.wantsJacobian());

    struct Step {
        double c;
        double reuse;
        long factorizations;
    };
    const Step steps[] = {
        {0.1, 0.2, 1},                   // first LU
        {0.1, 0, 1},                     // same c: kept
        {0.115, 0.2, 1},                 // within 20 %: kept
        {0.13, 0.2, 2},                  // 30 % from the LU's c: re-formed
        {0.13, 0, 2},    {0.131, 0, 3},  // any change when no reuse is allowed
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(W.factor(s.c, s.reuse));
        EXPECT_EQ(stats.factorizations, s.factorizations) << "c = " << s.c;
    }
    W.jacobianEvaluated();  // a new J always gives a new LU
    ASSERT_TRUE(W.factor(0.131, 0.2));
    EXPECT_EQ(stats.factorizations, 4);
}

TEST(IterationMatrix, SolvesWithIMinusCJ) {
    SolverStats stats;
    IterationMatrix W(3, stats);
    W.jacobian() = stiffMatrix();
    W.jacobianEvaluated();
    ASSERT_TRUE(W.factor(0.25));
    Vector b(3), x(3);
    b << 1, -2, 3;
    W.solve(b, x);
    const Matrix direct = Matrix::Identity(3, 3) - 0.25 * stiffMatrix();
    EXPECT_LT((direct * x - b).cwiseAbs().maxCoeff(), 1e-13);
    EXPECT_EQ(stats.linearSolves, 1);
}

// W = I - c J with c = 1 and J = I - A is A itself: matrices whose elimination needs row
// exchanges (a zero leading entry, a small pivot below a large one), dense random ones of the
// sizes of the model and beyond, and sparse ones; each without a pattern and with the pattern
// of its nonzeros, where a pivot order from the pattern alone must give way to the values.
TEST(IterationMatrix, SolvesWhereTheEliminationMustExchangeRows) {
    struct Case {
        const char* name;
        Matrix A;
    };
    Matrix zeroLead(3, 3), smallPivot(3, 3);
    zeroLead << 0, 1, 2, 1, 0, 3, 4, 5, 0;
    smallPivot << 1e-14, 1, 1, 1, 1, 2, 2, 1, 1;
    std::srand(7);
    const Case cases[] = {
        {"zero leading entry", zeroLead},
        {"tiny pivot above large ones", smallPivot},
        {"random 19 x 19", Matrix::Random(19, 19)},
        {"random 40 x 40", Matrix::Random(40, 40)},
        {"sparse 19 x 19", sparseRandom(19, 0.15)},
        {"sparse 19 x 19, large entries below the diagonal", sparseRandom(19, 0.15, true)}};
    for (const Case& c : cases)
        for (const bool withPattern : {false, true}) {
            const Eigen::Index n = c.A.rows();
            SolverStats stats;
            IterationMatrix W(n, stats);
            if (withPattern) W.usePattern(patternOf(Matrix::Identity(n, n) - c.A));
            W.jacobian() = Matrix::Identity(n, n) - c.A;
            W.jacobianEvaluated();
            ASSERT_TRUE(W.factor(1.0)) << c.name;
            const Vector b = Vector::LinSpaced(n, -1, 2);
            Vector x(n);
            W.solve(b, x);
            const double scale =
                (c.A.cwiseAbs() * x.cwiseAbs()).maxCoeff() + b.cwiseAbs().maxCoeff();
            EXPECT_LT((c.A * x - b).cwiseAbs().maxCoeff(), 1e-14 * static_cast<double>(n) * scale)
                << c.name << (withPattern ? ", with its pattern" : "");
        }
}

// The pivot order keeps the fill small: an arrow matrix, dense in its first row and column,
// fills in completely when the first pivot comes first and not at all when it comes last; a
// band keeps its band. Its factors solve as a dense LU does.
TEST(SparseLu, ChoosesAnOrderWithoutFillAndSolves) {
    struct Case {
        const char* name;
        Matrix A;
        std::size_t fill;
    };
    const Eigen::Index n = 12;
    Matrix arrow = 4 * Matrix::Identity(n, n), band = arrow;
    arrow.row(0).setConstant(1);
    arrow.col(0).setConstant(1);
    arrow(0, 0) = 20;
    for (Eigen::Index i = 1; i < n; ++i) band(i, i - 1) = band(i - 1, i) = -1;
    const Case cases[] = {{"arrow", arrow, 0}, {"band", band, 0}};
    for (const Case& c : cases) {
        const solvers::SparseLu lu(patternOf(c.A));
        EXPECT_EQ(lu.fill().size(), c.fill) << c.name;
        Matrix a = c.A;
        ASSERT_TRUE(lu.factor(a.data())) << c.name;
        Vector x = Vector::LinSpaced(n, 1, 2);
        lu.solve(a.data(), x.data());
        EXPECT_LT((c.A * x - Vector::LinSpaced(n, 1, 2)).cwiseAbs().maxCoeff(), 1e-14) << c.name;
    }
}

// Only the values can tell a pivot that is too small, or a column that holds a NaN: the order is
// refused, not used.
TEST(SparseLu, RefusesAPivotFarBelowItsColumn) {
    struct Case {
        const char* name;
        double pivot, right, below;  // A = [pivot right; below 1]
    };
    // Without an entry to its right the NaN reaches no later pivot: only the test can see it.
    const Case cases[] = {{"a thousandth of the entry below", 1e-3, 1, 1},
                          {"zero", 0, 1, 1},
                          {"NaN below, nothing to the right", 1, 0, NAN}};
    for (const Case& c : cases) {
        Matrix A(2, 2);
        A << c.pivot, c.right, c.below, 1;
        const solvers::SparseLu lu(patternOf(A));
        Matrix a = A;
        EXPECT_FALSE(lu.factor(a.data())) << c.name;
    }
}

TEST(IterationMatrix, ReportsASingularMatrix) {
    SolverStats stats;
    IterationMatrix W(2, stats);
    W.jacobian() = Matrix::Identity(2, 2);
    W.jacobianEvaluated();
    EXPECT_FALSE(W.factor(1.0));  // I - J = 0
    EXPECT_TRUE(W.factor(0.5));
}

TEST(IterationMatrix, FreshJacobianOnlyAfterAFailureWithAnOldOne) {
    SolverStats stats;
    IterationMatrix W(3, stats);
    W.jacobian() = stiffMatrix();
    W.jacobianEvaluated();
    EXPECT_EQ(W.afterNewtonFailure(), NewtonRecovery::ShrinkStep);  // J is current: shorter step
    W.stepMoved();
    EXPECT_FALSE(W.jacobianCurrent());
    EXPECT_FALSE(W.wantsJacobian()) << "an old J is kept while it works";
    EXPECT_EQ(W.afterNewtonFailure(), NewtonRecovery::RetryWithFreshJacobian);
    EXPECT_TRUE(W.wantsJacobian());
    W.jacobianEvaluated();
    W.stepMoved();
    W.requestFreshJacobian();  // slow convergence on the step just accepted
    EXPECT_TRUE(W.wantsJacobian());
}

/// Stage equation e = c f(a + e) of backward Euler on y' = J y + g(y), g a mild nonlinearity.
struct StageProblem {
    double nonlinearity;
    solvers::RhsFunction f() const {
        const double k = nonlinearity;
        return [k](double, const Vector& y, Vector& dy) {
            dy = stiffMatrix() * y;
            dy[2] += k * y[2] * y[2];
        };
    }
};

TEST(SimplifiedNewton, ConvergesFastWithAGoodMatrixAndFailsWithABadOne) {
    struct Case {
        const char* name;
        double nonlinearity;
        double jacobianScale;  // W formed with this multiple of the true linear part
        bool converges;
        int maxIterations;
    };
    const Case cases[] = {
        {"linear, exact J", 0, 1, true, 2},
        {"mildly nonlinear, exact linear part", 0.05, 1, true, 3},
        {"J 10 % off", 0, 0.9, true, 4},
        {"J without its stiff part", 0, 0.001, false, 4},
    };
    for (const Case& c : cases) {
        SolverStats stats;
        IterationMatrix W(3, stats);
        W.jacobian() = c.jacobianScale * stiffMatrix();
        W.jacobianEvaluated();
        const double h = 0.1;
        ASSERT_TRUE(W.factor(h));
        // The start e = 0 is some 100 tolerances from the solution.
        const solvers::ErrorNorm norm(1e-2, 1e-2);
        solvers::SimplifiedNewton newton(3, norm);
        const solvers::RhsFunction f = StageProblem{c.nonlinearity}.f();
        solvers::RhsEvaluator rhs(f, 3, 1);
        Vector a(3), b = Vector::Zero(3), e = Vector::Zero(3), y(3), fy(3);
        a << 1, 2, 3;
        const solvers::NewtonResult r = newton.solve(rhs, W, h, a, b, h, e, y, fy);
        EXPECT_EQ(r.converged, c.converges) << c.name;
        EXPECT_LE(r.iterations, c.maxIterations) << c.name;
        if (c.converges) {
            // The correction one more iteration would make is within the iteration tolerance.
            Vector fy2(3), next(3);
            f(h, y, fy2);
            W.solve(h * fy2 - e, next);
            EXPECT_LT(norm(next, y), newton.tolerance()) << c.name;
        }
    }
}

// A Jacobian from an earlier point can be right in the component with the largest correction
// and far off in a small one: the norm of the corrections then falls fast while that component
// barely moves. A converged iteration must be within its tolerance in every component.
TEST(SimplifiedNewton, ConvergedOnlyWhereEveryComponentIsWithinTheTolerance) {
    struct Case {
        const char* name;
        double lambda2;  // the true eigenvalue of the second component; J says -1000
        bool converges;
    };
    const Case cases[] = {
        {"J exact", -1000, true},
        // The first component contracts by 0.01 from 100 tolerances, the second by 0.9 from 5.
        {"J off in the small component", -99.1, false},
    };
    for (const Case& c : cases) {
        SolverStats stats;
        IterationMatrix W(2, stats);
        W.jacobian() << -1, 0, 0, -1000;
        W.jacobianEvaluated();
        const double h = 1;
        ASSERT_TRUE(W.factor(h));
        const Vector lambda = (Vector(2) << -0.98, c.lambda2).finished();
        const solvers::RhsFunction f = [lambda](double, const Vector& y, Vector& dy) {
            dy = lambda.cwiseProduct(y);
        };
        solvers::RhsEvaluator rhs(f, 2, 1);
        const solvers::ErrorNorm norm(1e-2, 1e-2);
        solvers::SimplifiedNewton newton(2, norm);
        const Vector a = Vector::Zero(2);
        const Vector b = (Vector(2) << 2.0, 0.05 * (1 - c.lambda2)).finished();
        Vector e = Vector::Zero(2), y(2), fy(2);
        const solvers::NewtonResult r = newton.solve(rhs, W, 0, a, b, h, e, y, fy);
        // The stage solution of e = h lambda e + b.
        const Vector exact = b.cwiseQuotient(Vector::Ones(2) - h * lambda);
        EXPECT_EQ(r.converged, c.converges) << c.name;
        if (r.converged) {
            EXPECT_LE(norm(Vector(e - exact), y), newton.tolerance()) << c.name;
        }
    }
}

TEST(ImplicitCoefficients, Rosenbrock23IsLStableAndOfOrderTwo) {
    const double d = solvers::rosenbrock23.d;
    EXPECT_DOUBLE_EQ(d, 1 / (2 + std::sqrt(2.0)));
    EXPECT_DOUBLE_EQ(solvers::rosenbrock23.e32, 6 + std::sqrt(2.0));
    // One step on y' = lambda y, z = h lambda: the stages of the formula with exact J.
    auto R = [d](std::complex<double> z) {
        const std::complex<double> w = 1.0 - d * z;
        const std::complex<double> k1 = 1.0 / w;  // per unit lambda y
        const std::complex<double> F1 = 1.0 + 0.5 * z * k1;
        const std::complex<double> k2 = (F1 - k1) / w + k1;
        return 1.0 + z * k2;
    };
    EXPECT_LT(std::abs(R(-1e8)), 1e-7);  // R(-inf) = 0
    EXPECT_LT(std::abs(R({0, 1e4})), 1e-3);
    for (double z : {0.01, 0.005})  // R(z) - e^z = O(z^3)
        EXPECT_NEAR(std::abs(R(z) - std::exp(z)) / (z * z * z), 0.0412, 0.003);
    for (double x : {-0.5, -3.0, -40.0})
        for (double y : {0.0, 1.0, 30.0}) EXPECT_LE(std::abs(R({x, y})), 1.0);  // A-stable
}

TEST(ImplicitCoefficients, TRBDF2IsAStifflyAccurateOrderTwoPairWithAnOrderThreeCompanion) {
    const auto& k = solvers::trbdf2;
    EXPECT_DOUBLE_EQ(k.gamma, 2 - std::sqrt(2.0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(k.A[i][0] + k.A[i][1] + k.A[i][2], k.c[i], 1e-15) << "row " << i;
        EXPECT_EQ(k.b[i], k.A[2][i]) << "stiffly accurate";
    }
    EXPECT_EQ(k.A[1][1], k.d);
    EXPECT_EQ(k.A[2][2], k.d);
    auto dot = [](const std::array<double, 3>& w, auto g) {
        return w[0] * g(0) + w[1] * g(1) + w[2] * g(2);
    };
    const auto& c = k.c;
    auto Ac = [&](int i) { return k.A[i][0] * c[0] + k.A[i][1] * c[1] + k.A[i][2] * c[2]; };
    EXPECT_NEAR(dot(k.b, [](int) { return 1.0; }), 1, 1e-15);
    EXPECT_NEAR(dot(k.b, [&](int i) { return c[i]; }), 0.5, 1e-15);
    EXPECT_GT(std::abs(dot(k.b, [&](int i) { return c[i] * c[i]; }) - 1.0 / 3), 1e-3)
        << "order 2 only";
    EXPECT_NEAR(dot(k.bHat, [](int) { return 1.0; }), 1, 1e-15);
    EXPECT_NEAR(dot(k.bHat, [&](int i) { return c[i]; }), 0.5, 1e-15);
    EXPECT_NEAR(dot(k.bHat, [&](int i) { return c[i] * c[i]; }), 1.0 / 3, 1e-15);
    EXPECT_NEAR(dot(k.bHat, Ac), 1.0 / 6, 1e-15);
    // The predictor of z_1 is the slope at t + h of the cubic through (0, 0, z0) and
    // (gamma, d (z0 + z_gamma), z_gamma), per unit of h.
    for (int unit = 0; unit < 2; ++unit) {
        const double z0 = unit == 0, zg = unit == 1, g = k.gamma, D = k.d * (z0 + zg);
        // p(s) = z0 s + a2 s^2 + a3 s^3 with p(g) = D, p'(g) = zg.
        const double a3 = (zg * g - 2 * D + z0 * g) / (g * g * g),
                     a2 = (D - z0 * g - a3 * g * g * g) / (g * g);
        EXPECT_NEAR(z0 + 2 * a2 + 3 * a3, k.predictor[unit], 1e-13);
    }
}

}  // namespace
