// The elimination kernel groups its column updates; every entry must get the products and
// differences of one pivot at a time in the same order, so that every factorisation built on it
// (the implicit methods' and the collocation's) keeps its bits whatever grouping a faster kernel
// takes, and whichever width of vectors the processor runs it with. The reference here is the
// textbook right-looking elimination with partial pivoting.
#include "solvers/elimination.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "solvers/ode.hpp"

namespace solvers {
namespace {

bool eliminateOneAtATime(Matrix& a, Eigen::Index count, std::vector<Eigen::Index>& pivots) {
    bool regular = true;
    for (Eigen::Index k = 0; k < count; ++k) {
        Eigen::Index p = k;
        for (Eigen::Index i = k + 1; i < a.rows(); ++i)
            if (std::abs(a(i, k)) > std::abs(a(p, k))) p = i;
        pivots[static_cast<std::size_t>(k)] = p;
        a.row(k).swap(a.row(p));
        if (a(k, k) == 0) {
            regular = false;
            continue;
        }
        for (Eigen::Index i = k + 1; i < a.rows(); ++i) a(i, k) /= a(k, k);
        for (Eigen::Index j = k + 1; j < a.cols(); ++j) {
            if (a(k, j) == 0) continue;
            for (Eigen::Index i = k + 1; i < a.rows(); ++i) a(i, j) -= a(k, j) * a(i, k);
        }
    }
    return regular;
}

// Random entries where `filled` says, others zero; some whole columns zero.
Matrix sparseRandom(Eigen::Index rows, Eigen::Index cols, double filled, int zeroColumnEvery) {
    Matrix a = Matrix::Zero(rows, cols);
    for (Eigen::Index j = 0; j < cols; ++j) {
        if (zeroColumnEvery > 0 && j % zeroColumnEvery == zeroColumnEvery - 1) continue;
        for (Eigen::Index i = 0; i < rows; ++i)
            if (std::rand() < filled * RAND_MAX)
                a(i, j) = std::rand() / (RAND_MAX + 1.0) - 0.5 + (i == j ? 2e-3 : 0);
    }
    return a;
}

TEST(EliminateColumns, GivesTheBitsOfOnePivotAtATime) {
    std::srand(11);
    struct Case {
        const char* name;
        Matrix a;
        Eigen::Index count;
    };
    const Case cases[] = {
        {"square, dense", Matrix::Random(19, 19), 19},
        {"square, odd count of pivots", Matrix::Random(7, 7), 7},
        {"the collocation's stack", Matrix::Random(38, 57), 19},
        {"a stack with a zero block", sparseRandom(38, 58, 1, 0), 19},
        {"sparse, zero pivots", sparseRandom(20, 31, 0.15, 3), 20},
        {"sparse, every second column zero", sparseRandom(24, 30, 0.3, 2), 16},
        {"one row", Matrix::Random(1, 5), 1},
        {"more pivots than rows below", sparseRandom(6, 9, 0.5, 0), 6},
    };
    struct Kernel {
        const char* name;
        bool (*eliminate)(double*, Eigen::Index, Eigen::Index, Eigen::Index, Eigen::Index*);
    };
    std::vector<Kernel> kernels = {{"two doubles an instruction", eliminateColumns}};
    if (wideVectorsAvailable()) kernels.push_back({"AVX2", eliminateColumnsWide});
    for (const Kernel& kernel : kernels)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernel.name) + ", " + c.name);
            Matrix expected = c.a, got = c.a;
            std::vector<Eigen::Index> expectedPivots(static_cast<std::size_t>(c.count)),
                gotPivots(expectedPivots.size());
            const bool regular = eliminateOneAtATime(expected, c.count, expectedPivots);
            EXPECT_EQ(
                kernel.eliminate(got.data(), got.rows(), got.cols(), c.count, gotPivots.data()),
                regular);
            EXPECT_EQ(gotPivots, expectedPivots);
            EXPECT_EQ(std::memcmp(got.data(), expected.data(),
                                  sizeof(double) * static_cast<std::size_t>(got.size())),
                      0)
                << (got - expected).cwiseAbs().maxCoeff();
        }
}

}  // namespace
}  // namespace solvers
