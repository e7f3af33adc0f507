#pragma once
// Gaussian elimination with partial pivoting on a small dense column-major block, the one kernel
// under the implicit methods' LU and the collocation's block elimination.
#include <cmath>
#include <utility>

#include <Eigen/Core>

namespace solvers {

namespace elimination {

// column_c[from, to) -= multiplier_c * pivotColumn[from, to) for `Columns` columns at once, so
// that the pivot column is loaded once for all of them. Every entry gets the product and the
// difference of the one-column form, so the grouping leaves the result as it is.
template <int Columns>
inline void subtractMultiples(double* const* columns, const double* multipliers,
                              const double* __restrict pivotColumn, Eigen::Index from,
                              Eigen::Index to) {
    double* __restrict c0 = columns[0];
    double* __restrict c1 = columns[Columns > 1 ? 1 : 0];
    double* __restrict c2 = columns[Columns > 2 ? 2 : 0];
    double* __restrict c3 = columns[Columns > 3 ? 3 : 0];
    for (Eigen::Index i = from; i < to; ++i) {
        const double l = pivotColumn[i];
        c0[i] -= multipliers[0] * l;
        if constexpr (Columns > 1) c1[i] -= multipliers[1] * l;
        if constexpr (Columns > 2) c2[i] -= multipliers[2] * l;
        if constexpr (Columns > 3) c3[i] -= multipliers[3] * l;
    }
}

}  // namespace elimination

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
/// entry of the pivot row that is zero (a zero block, a sparse Jacobian) costs nothing. The
/// columns to update are taken four at a time, which reads the pivot column a quarter as often.
/// Inline, as the inner loop of every factorisation: out of line it costs a few per cent of a run.
inline bool eliminateColumns(double* a, Eigen::Index rows, Eigen::Index cols, Eigen::Index count,
                             Eigen::Index* pivots) {
    using elimination::subtractMultiples;
    auto at = [a, rows](Eigen::Index i, Eigen::Index j) -> double& { return a[i + j * rows]; };
    bool regular = true;
    constexpr int kGroup = 4;
    double* columns[kGroup];
    double multipliers[kGroup];
    for (Eigen::Index k = 0; k < count; ++k) {
        double* const pivotColumn = a + k * rows;
        Eigen::Index p = k;
        double largest = std::abs(pivotColumn[k]);
        for (Eigen::Index i = k + 1; i < rows; ++i)
            if (std::abs(pivotColumn[i]) > largest) {
                largest = std::abs(pivotColumn[i]);
                p = i;
            }
        pivots[k] = p;
        if (p != k)
            for (Eigen::Index j = 0; j < cols; ++j) std::swap(at(k, j), at(p, j));
        if (largest == 0) {
            regular = false;
            continue;
        }
        const double pivot = pivotColumn[k];
        for (Eigen::Index i = k + 1; i < rows; ++i) pivotColumn[i] /= pivot;
        int grouped = 0;
        for (Eigen::Index j = k + 1; j < cols; ++j) {
            const double u = at(k, j);
            if (u == 0) continue;
            columns[grouped] = a + j * rows;
            multipliers[grouped] = u;
            if (++grouped == kGroup) {
                subtractMultiples<kGroup>(columns, multipliers, pivotColumn, k + 1, rows);
                grouped = 0;
            }
        }
        switch (grouped) {
            case 3: subtractMultiples<3>(columns, multipliers, pivotColumn, k + 1, rows); break;
            case 2: subtractMultiples<2>(columns, multipliers, pivotColumn, k + 1, rows); break;
            case 1: subtractMultiples<1>(columns, multipliers, pivotColumn, k + 1, rows); break;
            default: break;
        }
    }
    return regular;
}

}  // namespace solvers
