#include "solvers/bvp/block_bidiagonal_lu.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <Eigen/SVD>
#include <sys/mman.h>

#include "solvers/bvp/column_kernels.hpp"
#include "solvers/elimination.hpp"

namespace solvers::bvp {

// The factors of a long mesh take megabytes, written once per factorisation. In 4 KiB pages the
// first touches of a fresh process cost as much as the elimination, so storage of a quarter of a
// huge page or more is rounded up to huge pages and asks for them where the system grants them on
// request (one fault and one clearing of 2 MiB cost less than 128 faults of 4 KiB).
void BlockBidiagonalLu::Storage::reserve(std::size_t count) {
    if (count <= capacity_) return;
    constexpr std::size_t kHugePage = std::size_t{2} << 20, kLine = 64;
    const std::size_t bytes = count * sizeof(double);
    const bool huge = bytes >= kHugePage / 4;
    const std::size_t alignment = huge ? kHugePage : kLine;
    const std::size_t size = (bytes + alignment - 1) / alignment * alignment;
    data_.reset(static_cast<double*>(std::aligned_alloc(alignment, size)));
    if (!data_) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge) madvise(data_.get(), size, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#endif
    capacity_ = size / sizeof(double);
}

void BlockBidiagonalLu::Storage::Free::operator()(double* p) const { std::free(p); }

Eigen::Map<Matrix> BlockBidiagonalLu::stack(Index k) const {
    return {factors_.data() + k * stride(), 2 * n_, 3 * n_ + np_};
}

Eigen::Map<Matrix> BlockBidiagonalLu::lower(Index k) const {
    return {factors_.data() + k * stride(), 2 * n_, n_};
}

BlockBidiagonalLu::StridedMap BlockBidiagonalLu::upper(Index k) const {
    return {factors_.data() + k * stride() + 2 * n_ * n_, n_, 2 * n_ + np_,
            Eigen::OuterStride<>(2 * n_)};
}

BlockBidiagonalLu::StridedMap BlockBidiagonalLu::carried() const {
    if (added_ == 0)
        return {const_cast<double*>(first_.data()), n_, 2 * n_ + np_, Eigen::OuterStride<>(n_)};
    return {factors_.data() + (added_ - 1) * stride() + 2 * n_ * n_ + n_, n_, 2 * n_ + np_,
            Eigen::OuterStride<>(2 * n_)};
}

void BlockBidiagonalLu::start(Index points, const Matrix& a0, const Matrix& b0, const Matrix& p0) {
    const Index n = a0.rows(), np = p0.cols(), interior = points - 2;
    n_ = n;
    np_ = np;
    points_ = points;
    added_ = 0;
    regular_ = true;
    factors_.reserve(static_cast<std::size_t>(stride() * interior));
    pivots_.resize(static_cast<std::size_t>(n * interior));
    first_.resize(n, 2 * n + np);
    closing_.resize(2 * n + np, 2 * n + np);
    stackRhs_.resize(2 * n);
    closingRhs_.resize(2 * n + np);
    solved_.resize(2 * n + np);
    // Phi_0 is the first carried row set: B_0 in y_1, A_0 and P_0 in the fill columns.
    first_.leftCols(n) = b0;
    first_.middleCols(n, n) = a0;
    first_.rightCols(np) = p0;
}

void BlockBidiagonalLu::add(const Matrix& a, const Matrix& b, const Matrix& p) {
    const Index n = n_, np = np_, k = added_;
    auto stackK = stack(k);
    const auto before = carried();
    stackK.topLeftCorner(n, n) = before.leftCols(n);
    stackK.block(0, n, n, n).setZero();
    stackK.topRightCorner(n, n + np) = before.rightCols(n + np);
    stackK.bottomLeftCorner(n, n) = a;
    stackK.block(n, n, n, n) = b;
    stackK.block(n, 2 * n, n, n).setZero();
    stackK.bottomRightCorner(n, np) = p;
    ++added_;
    // Partial pivoting within the panel: each pivot is the largest entry of its column among the
    // 2n rows, the one row set that has entries there.
    const auto eliminate = wideVectorsAvailable() ? eliminateColumnsWide : eliminateColumns;
    regular_ =
        eliminate(stackK.data(), 2 * n, 3 * n + np, n, &pivots_[static_cast<std::size_t>(k * n)]) &&
        regular_;
}

bool BlockBidiagonalLu::close(const Matrix& ga, const Matrix& gb, const Matrix& gp) {
    const Index n = n_, np = np_;
    closing_.topRows(n) = carried();
    closing_.bottomLeftCorner(n + np, n) = gb;
    closing_.block(n, n, n + np, n) = ga;
    closing_.bottomRightCorner(n + np, np) = gp;
    closingLu_.compute(closing_);
    return regular_ && (closingLu_.matrixLU().diagonal().array() != 0).all();
}

// One body for one right-hand side and for many (the columns of a matrix): each stack's
// exchanges and L^{-1} forward, what its pivot rows leave (the right-hand side of U) waiting in
// x's rows of y_k for the backward pass.
template <class Rhs>
void BlockBidiagonalLu::solveInto(const Rhs& rhs, Rhs& x, Rhs& stackRhs, Rhs& closingRhs,
                                  Rhs& solved) const {
    const Index n = n_, np = np_, N = points_;
    if (&x != &rhs) x.resize(n * N + np, rhs.cols());
    stackRhs.resize(2 * n, rhs.cols());
    closingRhs.resize(2 * n + np, rhs.cols());
    auto carried = closingRhs.topRows(n);
    carried = rhs.topRows(n);
    for (Index k = 1; k + 1 < N; ++k) {
        const auto lowerK = lower(k - 1);
        const Index* pivots = &pivots_[static_cast<std::size_t>((k - 1) * n)];
        stackRhs.topRows(n) = carried;
        stackRhs.bottomRows(n) = rhs.middleRows(k * n, n);
        for (Index j = 0; j < n; ++j)
            if (pivots[j] != j) stackRhs.row(j).swap(stackRhs.row(pivots[j]));
        lowerK.topRows(n).template triangularView<Eigen::UnitLower>().solveInPlace(
            stackRhs.topRows(n));
        stackRhs.bottomRows(n).noalias() -= lowerK.bottomRows(n) * stackRhs.topRows(n);
        x.middleRows(k * n, n) = stackRhs.topRows(n);
        carried = stackRhs.bottomRows(n);
    }
    closingRhs.bottomRows(n + np) = rhs.bottomRows(n + np);
    solved = closingLu_.solve(closingRhs);
    x.middleRows((N - 1) * n, n) = solved.topRows(n);
    x.topRows(n) = solved.middleRows(n, n);
    x.bottomRows(np) = solved.bottomRows(np);
    // Backward: U y_k = what the forward pass left, less U's part times (y_{k+1}, y_0, p).
    for (Index k = N - 2; k >= 1; --k) {
        auto yk = x.middleRows(k * n, n);
        yk.noalias() -= upper(k - 1) * solved;
        lower(k - 1).topRows(n).template triangularView<Eigen::Upper>().solveInPlace(yk);
        solved.topRows(n) = yk;
    }
}

void BlockBidiagonalLu::solve(const Vector& rhs, Vector& x) const {
    solveInto(rhs, x, stackRhs_, closingRhs_, solved_);
}

void BlockBidiagonalLu::solveInPlace(Matrix& b) const {
    Matrix stackRhs, closingRhs, solved;
    solveInto(b, b, stackRhs, closingRhs, solved);
}

namespace {

// The triangular solves of the transposed solve, on blocks of m functionals as in
// column_kernels.hpp.

// x (m x n, leading dimension ld) := x U^-1, U the upper triangle of the n x n block at u
// (leading dimension ldu).
void solveUpperOnTheRight(Eigen::Index m, Eigen::Index ld, Eigen::Index n, const double* u,
                          Eigen::Index ldu, double* x) {
    for (Eigen::Index j = 0; j < n; ++j) {
        double* xj = x + j * ld;
        subtractCombination(m, j, u + j * ldu, x, ld, xj);
        const double d = u[j + j * ldu];
        for (Eigen::Index r = 0; r < m; ++r) xj[r] /= d;
    }
}

// x (m x n) := x L^-1, L the unit lower triangle of the n x n block at l (leading dimension ldl).
void solveUnitLowerOnTheRight(Eigen::Index m, Eigen::Index n, const double* l, Eigen::Index ldl,
                              double* x) {
    for (Eigen::Index j = n - 2; j >= 0; --j)
        subtractCombination(m, n - 1 - j, l + (j + 1) + j * ldl, x + (j + 1) * m, m, x + j * m);
}

}  // namespace

// The solve is x = U^-1 E rhs, with E the row operations of the stacks in turn and U the pivot
// rows of y_1 .. y_{N-2} over the closing block; so v = E^T U^-T c: U^T forward from y_1, which
// leaves the closing block's share, then the stacks' operations transposed, from the last back.
// It runs on X = c^T, one column per unknown, so that each step is a product of X's blocks with a
// block of the factors from the right.
void BlockBidiagonalLu::solveTransposedInPlace(Matrix& c) const {
    Matrix X = c.transpose();
    solveRowsInPlace(X);
    c = X.transpose();
}

// A functional whose weights reach none of y_1 .. y_k has s_1 .. s_k = 0: the forward pass takes
// the functionals in the order their weights first reach an interior point, each from there on.
void BlockBidiagonalLu::solveRowsInPlace(Matrix& X) const {
    const Index n = n_, np = np_, N = points_, m = X.rows();
    std::vector<Index> first(static_cast<std::size_t>(m), N - 1);
    for (Index r = 0; r < m; ++r)
        for (Index k = 1; k + 1 < N; ++k)
            if (!X.row(r).segment(k * n, n).isZero(0)) {
                first[static_cast<std::size_t>(r)] = k;
                break;
            }
    Eigen::PermutationMatrix<Eigen::Dynamic> order(m);
    order.setIdentity();
    std::stable_sort(order.indices().data(), order.indices().data() + m, [&](Index a, Index b) {
        return first[static_cast<std::size_t>(a)] < first[static_cast<std::size_t>(b)];
    });
    X = order.transpose() * X;  // row r of the result is row order(r) of X
    const auto block = [&X, m, n](Index k) { return X.data() + k * n * m; };
    // U^T: pivot row k's multiplier s_k replaces X's block of y_k; minus what the rows reach in
    // (y_0, p) gathers in `lessFill`.
    Matrix lessFill = Matrix::Zero(m, n + np);
    Index active = 0;  // the functionals that have reached y_k
    for (Index k = 1; k + 1 < N; ++k) {
        while (active < m && first[static_cast<std::size_t>(order.indices()[active])] <= k)
            ++active;
        if (active == 0) continue;
        if (k > 1)
            subtractProduct(active, m, n, n, block(k - 1), upper(k - 2).data(), 2 * n, block(k));
        solveUpperOnTheRight(active, m, n, lower(k - 1).data(), 2 * n, block(k));
        subtractProduct(active, m, n, n + np, block(k), upper(k - 1).data() + 2 * n * n, 2 * n,
                        lessFill.data());
    }
    Matrix closingRhs(m, 2 * n + np);  // transposed, as X
    closingRhs.leftCols(n) = X.middleCols((N - 1) * n, n);
    if (N > 2)
        subtractProduct(m, m, n, n, block(N - 2), upper(N - 3).data(), 2 * n, closingRhs.data());
    closingRhs.middleCols(n, n) = X.leftCols(n) + lessFill.leftCols(n);
    closingRhs.rightCols(np) = X.rightCols(np) + lessFill.rightCols(np);
    const Matrix closingColumns = closingRhs.transpose();
    const Matrix closedColumns = closingLu_.transpose().solve(closingColumns);
    const Matrix closed = closedColumns.transpose();
    X.rightCols(n + np) = closed.rightCols(n + np);  // the boundary rows g
    // E^T: a stack's pivot rows and carried rows map back to [carried before; Phi_k] as in
    // periodicLeftNullVector, here with the pivot rows' multipliers s_k as well.
    Matrix stacked(m, 2 * n), carried = closed.leftCols(n);
    for (Index k = N - 2; k >= 1; --k) {
        const Index* pivots = &pivots_[static_cast<std::size_t>((k - 1) * n)];
        stacked.leftCols(n) = X.middleCols(k * n, n);
        subtractProduct(m, m, n, n, carried.data(), lower(k - 1).data() + n, 2 * n, stacked.data());
        solveUnitLowerOnTheRight(m, n, lower(k - 1).data(), 2 * n, stacked.data());
        stacked.rightCols(n) = carried;
        for (Index j = n - 1; j >= 0; --j)
            if (pivots[j] != j) stacked.col(j).swap(stacked.col(pivots[j]));
        X.middleCols(k * n, n) = stacked.rightCols(n);
        carried = stacked.leftCols(n);
    }
    X.leftCols(n) = carried;
    X = order * X;
}

Matrix BlockBidiagonalLu::monodromy() const {
    const auto rows = carried();
    return -rows.leftCols(n_).partialPivLu().solve(rows.middleCols(n_, n_));
}

}  // namespace solvers::bvp

namespace solvers::bvp {

// Row operations on the stack of y_k made [pivot rows; carried rows] = L^-1 Pi [carried before;
// Phi_k], with L = [L11 0; L21 I]. A combination a of the carried rows alone is the combination
// Pi^T L^-T (0, a) = Pi^T (-L11^-T L21^T a, a) of the rows stacked: its tail weighs Phi_k, its
// head the rows carried before.
Vector BlockBidiagonalLu::periodicLeftNullVector() const {
    const Index n = n_, N = points_;
    const auto rows = carried();
    const Matrix closed = rows.leftCols(n) + rows.middleCols(n, n);
    Eigen::JacobiSVD<Matrix> svd(closed, Eigen::ComputeFullU);
    Vector a = svd.matrixU().col(n - 1);  // the smallest singular value's
    Vector w(n * (N - 1)), stacked(2 * n);
    for (Index k = N - 2; k >= 1; --k) {
        const auto lowerK = lower(k - 1);
        const Index* pivots = &pivots_[static_cast<std::size_t>((k - 1) * n)];
        stacked.head(n).noalias() = -lowerK.bottomRows(n).transpose() * a;
        lowerK.topRows(n).triangularView<Eigen::UnitLower>().transpose().solveInPlace(
            stacked.head(n));
        stacked.tail(n) = a;
        for (Index j = n - 1; j >= 0; --j) std::swap(stacked[j], stacked[pivots[j]]);
        w.segment(k * n, n) = stacked.tail(n);
        a = stacked.head(n);
    }
    w.head(n) = a;  // what is carried into the first stack is Phi_0 itself
    return w;
}

}  // namespace solvers::bvp
