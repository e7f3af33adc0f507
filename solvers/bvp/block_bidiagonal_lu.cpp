#include "solvers/bvp/block_bidiagonal_lu.hpp"

#include <utility>

namespace solvers::bvp {

void BlockBidiagonalLu::start(Index points, const Matrix& a0, const Matrix& b0, const Matrix& p0) {
    const Index n = a0.rows(), np = p0.cols(), interior = points - 2;
    n_ = n;
    np_ = np;
    points_ = points;
    added_ = 0;
    regular_ = true;
    stack_.resize(2 * n, 3 * n + np);
    lower_.resize(2 * n, n * interior);
    upper_.resize(n, (2 * n + np) * interior);
    pivots_.resize(static_cast<std::size_t>(n * interior));
    carried_.resize(n, 2 * n + np);
    closing_.resize(2 * n + np, 2 * n + np);
    stackRhs_.resize(2 * n);
    closingRhs_.resize(2 * n + np);
    closingSolution_.resize(2 * n + np);
    global_.resize(n + np);
    // Phi_0 is the first carried row set: B_0 in y_1, A_0 and P_0 in the fill columns.
    carried_.leftCols(n) = b0;
    carried_.middleCols(n, n) = a0;
    carried_.rightCols(np) = p0;
}

// Partial pivoting within the panel: each pivot is the largest entry of its column among the 2n
// rows, the one row set that has entries there. The right part follows the same exchanges, then
// L11^{-1} on its top rows and the Schur update of its bottom rows.
bool BlockBidiagonalLu::eliminate(Index* pivots) {
    Matrix& s = stack_;
    const Index n = n_, rows = 2 * n;
    bool regular = true;
    for (Index j = 0; j < n; ++j) {
        Index r = 0;
        const double largest = s.col(j).segment(j, rows - j).cwiseAbs().maxCoeff(&r);
        r += j;
        pivots[j] = r;
        if (r != j) s.row(j).swap(s.row(r));
        if (largest == 0) {  // a zero column: nothing to eliminate, and no solution
            regular = false;
            continue;
        }
        const Index below = rows - j - 1;
        s.col(j).tail(below) /= s(j, j);
        s.block(j + 1, j + 1, below, n - j - 1).noalias() -=
            s.col(j).tail(below) * s.row(j).segment(j + 1, n - j - 1);
    }
    auto right = s.rightCols(s.cols() - n);
    s.topLeftCorner(n, n).triangularView<Eigen::UnitLower>().solveInPlace(right.topRows(n));
    right.bottomRows(n).noalias() -= s.bottomLeftCorner(n, n) * right.topRows(n);
    return regular;
}

void BlockBidiagonalLu::add(const Matrix& a, const Matrix& b, const Matrix& p) {
    const Index n = n_, np = np_, k = added_++;
    stack_.topLeftCorner(n, n) = carried_.leftCols(n);
    stack_.block(0, n, n, n).setZero();
    stack_.topRightCorner(n, n + np) = carried_.rightCols(n + np);
    stack_.bottomLeftCorner(n, n) = a;
    stack_.block(n, n, n, n) = b;
    stack_.block(n, 2 * n, n, n).setZero();
    stack_.bottomRightCorner(n, np) = p;
    regular_ = eliminate(&pivots_[static_cast<std::size_t>(k * n)]) && regular_;
    lower_.middleCols(k * n, n) = stack_.leftCols(n);
    upper_.middleCols(k * (2 * n + np), 2 * n + np) = stack_.topRightCorner(n, 2 * n + np);
    carried_ = stack_.bottomRightCorner(n, 2 * n + np);
}

bool BlockBidiagonalLu::close(const Matrix& ga, const Matrix& gb, const Matrix& gp) {
    const Index n = n_, np = np_;
    closing_.topRows(n) = carried_;
    closing_.bottomLeftCorner(n + np, n) = gb;
    closing_.block(n, n, n + np, n) = ga;
    closing_.bottomRightCorner(n + np, np) = gp;
    closingLu_.compute(closing_);
    return regular_ && (closingLu_.matrixLU().diagonal().array() != 0).all();
}

void BlockBidiagonalLu::solve(const Vector& rhs, Vector& x) const {
    const Index n = n_, np = np_, N = points_, width = 2 * n + np;
    x.resize(n * N + np);
    // Forward: each stack's exchanges and L^{-1}; what its pivot rows leave (the right-hand side
    // of U) waits in x's slot of y_k for the backward pass.
    auto carried = closingRhs_.head(n);
    carried = rhs.head(n);
    for (Index k = 1; k + 1 < N; ++k) {
        const auto lower = lower_.middleCols((k - 1) * n, n);
        const Index* pivots = &pivots_[static_cast<std::size_t>((k - 1) * n)];
        stackRhs_.head(n) = carried;
        stackRhs_.tail(n) = rhs.segment(k * n, n);
        for (Index j = 0; j < n; ++j) std::swap(stackRhs_[j], stackRhs_[pivots[j]]);
        lower.topRows(n).triangularView<Eigen::UnitLower>().solveInPlace(stackRhs_.head(n));
        stackRhs_.tail(n).noalias() -= lower.bottomRows(n) * stackRhs_.head(n);
        x.segment(k * n, n) = stackRhs_.head(n);
        carried = stackRhs_.tail(n);
    }
    closingRhs_.tail(n + np) = rhs.tail(n + np);
    closingSolution_ = closingLu_.solve(closingRhs_);
    x.segment((N - 1) * n, n) = closingSolution_.head(n);
    x.head(n) = closingSolution_.segment(n, n);
    x.tail(np) = closingSolution_.tail(np);
    global_ = closingSolution_.tail(n + np);
    // Backward: U y_k = what the forward pass left, less U's part times y_{k+1} and (y_0, p).
    for (Index k = N - 2; k >= 1; --k) {
        const auto upper = upper_.middleCols((k - 1) * width, width);
        auto yk = x.segment(k * n, n);
        yk.noalias() -= upper.leftCols(n) * x.segment((k + 1) * n, n);
        yk.noalias() -= upper.rightCols(n + np) * global_;
        lower_.middleCols((k - 1) * n, n).topRows(n).triangularView<Eigen::Upper>().solveInPlace(yk);
    }
}

Matrix BlockBidiagonalLu::monodromy() const {
    return -carried_.leftCols(n_).partialPivLu().solve(carried_.middleCols(n_, n_));
}

}  // namespace solvers::bvp
