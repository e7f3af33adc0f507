// The block LU of the collocation's Newton matrix against a dense LU of the same matrix, its
// solves and transposed solves alike, on random well-conditioned blocks of the shapes a solve
// produces: with and without parameters, boundary rows separated, periodic or coupling
// everything, blocks that need a pivot from the other block row of their stack, and the
// monodromy against the product of the transfer matrices.
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <Eigen/LU>
#include <gtest/gtest.h>

#include "solvers/bvp/block_bidiagonal_lu.hpp"

namespace solvers::bvp {
namespace {

using Index = Eigen::Index;

enum class Boundary { Separated, Periodic, Coupled };

struct BlockSystem {
    std::vector<Matrix> a, b, p;
    Matrix ga, gb, gp;

    Index points() const { return static_cast<Index>(a.size()) + 1; }
    /// The matrix the blocks stand for, dense.
    Matrix dense() const {
        const Index n = ga.cols(), np = gp.cols(), N = points();
        Matrix m = Matrix::Zero(n * N + np, n * N + np);
        for (Index i = 0; i + 1 < N; ++i) {
            const auto k = static_cast<std::size_t>(i);
            m.block(i * n, i * n, n, n) = a[k];
            m.block(i * n, (i + 1) * n, n, n) = b[k];
            m.block(i * n, n * N, n, np) = p[k];
        }
        m.block((N - 1) * n, 0, n + np, n) = ga;
        m.block((N - 1) * n, (N - 1) * n, n + np, n) = gb;
        m.bottomRightCorner(n + np, np) = gp;
        return m;
    }
    bool factor(BlockBidiagonalLu& lu) const {
        lu.start(points(), a[0], b[0], p[0]);
        for (std::size_t k = 1; k < a.size(); ++k) lu.add(a[k], b[k], p[k]);
        return lu.close(ga, gb, gp);
    }
};

// Blocks near those of a collocation step, -I and I plus a random part of norm about 0.4; the
// boundary rows random in the columns their kind allows.
BlockSystem randomSystem(Index n, Index np, Index N, Boundary boundary, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    auto random = [&](Index rows, Index cols, double spread) {
        return Matrix(Matrix::NullaryExpr(rows, cols, [&] { return spread * u(rng); }));
    };
    const double spread = 0.8 / std::sqrt(static_cast<double>(n));
    BlockSystem s;
    for (Index i = 0; i + 1 < N; ++i) {
        s.a.push_back(-Matrix::Identity(n, n) + random(n, n, spread));
        s.b.push_back(Matrix::Identity(n, n) + random(n, n, spread));
        s.p.push_back(random(n, np, 0.5));
    }
    s.ga = random(n + np, n, 1);
    s.gb = random(n + np, n, 1);
    s.gp = random(n + np, np, 1);
    if (boundary == Boundary::Separated) {  // the first half of the conditions at a, the rest at b
        const Index atA = (n + np) / 2;
        s.ga.bottomRows(n + np - atA).setZero();
        s.gb.topRows(atA).setZero();
    } else if (boundary == Boundary::Periodic) {
        s.ga.topRows(n).setIdentity();
        s.gb.topRows(n) = -Matrix::Identity(n, n);
        s.gp.topRows(n).setZero();
    }
    return s;
}

struct Case {
    const char* name;
    Index n, np, N;
    Boundary boundary;
    std::vector<std::size_t>
        zeroB;  // intervals whose B_i is zero: y_{i+1}'s pivots come from A_{i+1}
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlockLuTest : public testing::TestWithParam<Case> {};

TEST_P(BlockLuTest, SolvesAndSolvesTransposedAsADenseLuDoes) {
    const Case& c = GetParam();
    std::mt19937 rng(7);
    BlockSystem s = randomSystem(c.n, c.np, c.N, c.boundary, rng);
    for (const std::size_t k : c.zeroB) s.b[k].setZero();
    const Matrix dense = s.dense();
    BlockBidiagonalLu lu;
    ASSERT_TRUE(s.factor(lu));
    for (int trial = 0; trial < 2; ++trial) {  // the factors serve every right-hand side
        std::uniform_real_distribution<double> u(-1, 1);
        const Vector rhs = Vector::NullaryExpr(dense.rows(), [&] { return u(rng); });
        const Vector expected = dense.fullPivLu().solve(rhs);
        Vector x;
        lu.solve(rhs, x);
        ASSERT_EQ(x.size(), expected.size());
        EXPECT_LE((x - expected).norm(), 1e-11 * expected.norm()) << c.name;
        EXPECT_LE((dense * x - rhs).norm(), 1e-12 * rhs.norm()) << c.name;
    }
    // Few functionals of many solutions, w^T J^-1 b = (J^-T w)^T b: each column of w against
    // the dense transposed system; 3 and 11 columns reach every way the solve groups them, and
    // the 11 begin at rows of their own, out of order (as weights of a few mesh points do).
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Eigen::Index functionals : {3, 11}) {
        Matrix weights = Matrix::NullaryExpr(dense.rows(), functionals, [&] { return u(rng); });
        if (functionals > 3)
            for (Eigen::Index j = 0; j < functionals; ++j)
                weights.col(j).head((j * 7) % functionals * dense.rows() / functionals).setZero();
        const Matrix expected = dense.transpose().fullPivLu().solve(weights);
        Matrix v = weights;
        lu.solveTransposedInPlace(v);
        ASSERT_EQ(v.rows(), expected.rows());
        ASSERT_EQ(v.cols(), functionals);
        EXPECT_LE((v - expected).norm(), 1e-11 * expected.norm()) << c.name << functionals;
        EXPECT_LE((dense.transpose() * v - weights).norm(), 1e-12 * weights.norm())
            << c.name << functionals;
    }
}

// The blocks carry y_0 to y_{N-1} with the transfer matrices -B_i^{-1} A_i, whatever the boundary
// rows (here those of every case, as the factors leave them out).
TEST_P(BlockLuTest, MonodromyIsTheProductOfTransferMatrices) {
    const Case& c = GetParam();
    if (!c.zeroB.empty()) GTEST_SKIP() << "a zero B_i has no transfer matrix";
    std::mt19937 rng(11);
    const BlockSystem s = randomSystem(c.n, c.np, c.N, c.boundary, rng);
    Matrix product = Matrix::Identity(c.n, c.n);
    for (std::size_t k = 0; k < s.a.size(); ++k)
        product = -s.b[k].partialPivLu().solve(s.a[k] * product);
    BlockBidiagonalLu lu;
    s.factor(lu);
    EXPECT_LE((lu.monodromy() - product).norm(), 1e-11 * product.norm()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BlockLuTest,
    testing::Values(Case{"Separated", 4, 0, 9, Boundary::Separated, {}},
                    Case{"SeparatedWithAParameter", 4, 1, 9, Boundary::Separated, {}},
                    Case{"Periodic", 5, 0, 12, Boundary::Periodic, {}},
                    Case{"PeriodicWithAParameter", 5, 1, 12, Boundary::Periodic, {}},
                    Case{"CoupledWithTwoParameters", 3, 2, 7, Boundary::Coupled, {}},
                    Case{"TwoPoints", 3, 1, 2, Boundary::Periodic, {}},
                    Case{"NineteenStates", 19, 1, 30, Boundary::Periodic, {}},
                    Case{"ZeroLeadingBlocks", 4, 1, 9, Boundary::Periodic, {0, 3, 4}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A block row of zeros makes the matrix singular, with an exactly zero pivot.
TEST(BlockLu, SingularMatrixIsReported) {
    std::mt19937 rng(3);
    BlockSystem s = randomSystem(3, 1, 6, Boundary::Periodic, rng);
    s.a[2].setZero();
    s.b[2].setZero();
    s.p[2].setZero();
    BlockBidiagonalLu lu;
    EXPECT_FALSE(s.factor(lu));
}

}  // namespace
}  // namespace solvers::bvp
