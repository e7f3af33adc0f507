#pragma once
// Gaussian elimination with partial pivoting on a small dense column-major block, the one kernel
// under the implicit methods' LU and the collocation's block elimination.
#include <Eigen/Core>

namespace solvers {

/// Eliminates the first `count` columns of the rows x cols column-major matrix at `a`, right-
/// looking and column by column: each pivot is the first largest magnitude of its column from
/// the diagonal down, its row exchanged over the whole width (recorded in pivots[0 .. count-1]),
/// the column below it divided by it and the columns to its right updated. Afterwards the first
/// `count` columns hold L (unit diagonal implied) below and U on and above the diagonal; the rows
/// below `count` of the other columns hold what is left. Returns false when a column had no
/// nonzero pivot (left as it was).
///
/// For matrices of a few dozen rows a blocked factorisation spends more on its blocking than on
/// the arithmetic; column by column each update runs down a column, contiguous in memory, and an
/// entry of the pivot row that is zero (a zero block, a sparse Jacobian) costs nothing. Inline,
/// as the inner loop of every factorisation: out of line it costs a few per cent of a run.
inline bool eliminateColumns(double* a, Eigen::Index rows, Eigen::Index cols, Eigen::Index count,
                             Eigen::Index* pivots) {
    Eigen::Map<Eigen::MatrixXd> s(a, rows, cols);
    bool regular = true;
    for (Eigen::Index k = 0; k < count; ++k) {
        Eigen::Index p = 0;
        const double largest = s.col(k).tail(rows - k).cwiseAbs().maxCoeff(&p);
        p += k;
        pivots[k] = p;
        if (p != k) s.row(k).swap(s.row(p));
        if (largest == 0) {
            regular = false;
            continue;
        }
        const Eigen::Index below = rows - k - 1;
        s.col(k).tail(below) /= s(k, k);
        for (Eigen::Index j = k + 1; j < cols; ++j) {
            const double u = s(k, j);
            if (u != 0) s.col(j).tail(below) -= u * s.col(k).tail(below);
        }
    }
    return regular;
}

}  // namespace solvers
