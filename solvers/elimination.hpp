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

// column_c[from, to) -= first_c * pivotColumns[0][from, to), then -= second_c *
// pivotColumns[1][from, to), for `Columns` columns at once: two pivots' updates in one pass over
// each column, each entry getting the two products and differences in the order of two passes.
template <int Columns>
[[gnu::always_inline]] inline void subtractPairMultiples(double* const* columns,
                                                         const double* first, const double* second,
                                                         const double* __restrict pivotColumn0,
                                                         const double* __restrict pivotColumn1,
                                                         Eigen::Index from, Eigen::Index to) {
    double* __restrict c0 = columns[0];
    double* __restrict c1 = columns[Columns > 1 ? 1 : 0];
    double* __restrict c2 = columns[Columns > 2 ? 2 : 0];
    double* __restrict c3 = columns[Columns > 3 ? 3 : 0];
    for (Eigen::Index i = from; i < to; ++i) {
        const double l0 = pivotColumn0[i], l1 = pivotColumn1[i];
        c0[i] = (c0[i] - first[0] * l0) - second[0] * l1;
        if constexpr (Columns > 1) c1[i] = (c1[i] - first[1] * l0) - second[1] * l1;
        if constexpr (Columns > 2) c2[i] = (c2[i] - first[2] * l0) - second[2] * l1;
        if constexpr (Columns > 3) c3[i] = (c3[i] - first[3] * l0) - second[3] * l1;
    }
}

// Columns waiting for the update by one pivot column, or by two in turn, gathered four at a time.
class PendingUpdates {
public:
    PendingUpdates(const double* pivotColumn0, const double* pivotColumn1, Eigen::Index from,
                   Eigen::Index to)
        : pivot0_(pivotColumn0), pivot1_(pivotColumn1), from_(from), to_(to) {}
    ~PendingUpdates() {
        flushSingle(single0_, pivot0_);
        flushSingle(single1_, pivot1_);
        flushPair();
    }
    PendingUpdates(const PendingUpdates&) = delete;
    PendingUpdates& operator=(const PendingUpdates&) = delete;

    /// Column c gets -= u0 times the first pivot column, then -= u1 times the second; a zero
    /// multiplier's update is left out, as one pivot at a time leaves it out.
    [[gnu::always_inline]] void add(double* c, double u0, double u1) {
        if (u0 != 0 && u1 != 0) {
            pair_.columns[pair_.count] = c;
            pair_.first[pair_.count] = u0;
            pair_.second[pair_.count] = u1;
            if (++pair_.count == kGroup) flushPair();
        } else if (u0 != 0) {
            push(single0_, c, u0, pivot0_);
        } else if (u1 != 0) {
            push(single1_, c, u1, pivot1_);
        }
    }
    /// Column c gets -= u0 times the first pivot column alone.
    void addFirst(double* c, double u0) {
        if (u0 != 0) push(single0_, c, u0, pivot0_);
    }

private:
    static constexpr int kGroup = 4;
    struct Group {
        double* columns[kGroup];
        double first[kGroup], second[kGroup];
        int count = 0;
    };
    void push(Group& g, double* c, double u, const double* pivot) {
        g.columns[g.count] = c;
        g.first[g.count] = u;
        if (++g.count == kGroup) flushSingle(g, pivot);
    }
    void flushSingle(Group& g, const double* pivot) {
        switch (g.count) {
            case 4: subtractMultiples<4>(g.columns, g.first, pivot, from_, to_); break;
            case 3: subtractMultiples<3>(g.columns, g.first, pivot, from_, to_); break;
            case 2: subtractMultiples<2>(g.columns, g.first, pivot, from_, to_); break;
            case 1: subtractMultiples<1>(g.columns, g.first, pivot, from_, to_); break;
            default: break;
        }
        g.count = 0;
    }
    void flushPair() {
        Group& g = pair_;
        switch (g.count) {
            case 4:
                subtractPairMultiples<4>(g.columns, g.first, g.second, pivot0_, pivot1_, from_,
                                         to_);
                break;
            case 3:
                subtractPairMultiples<3>(g.columns, g.first, g.second, pivot0_, pivot1_, from_,
                                         to_);
                break;
            case 2:
                subtractPairMultiples<2>(g.columns, g.first, g.second, pivot0_, pivot1_, from_,
                                         to_);
                break;
            case 1:
                subtractPairMultiples<1>(g.columns, g.first, g.second, pivot0_, pivot1_, from_,
                                         to_);
                break;
            default: break;
        }
        g.count = 0;
    }

    const double *pivot0_, *pivot1_;
    Eigen::Index from_, to_;
    Group single0_, single1_, pair_;
};

}  // namespace elimination

/// Eliminates the first `count` columns of the rows x cols column-major matrix at `a`, right-
/// looking: each pivot is the first largest magnitude of its column from the diagonal down, its
/// row exchanged over the whole width (recorded in pivots[0 .. count-1]), the column below it
/// divided by it and the columns to its right updated. Afterwards the first `count` columns hold
/// L (unit diagonal implied) below and U on and above the diagonal; the rows below `count` of the
/// other columns hold what is left. Returns false when a column had no nonzero pivot (left as it
/// was).
///
/// For matrices of a few dozen rows a blocked factorisation spends more on its blocking than on
/// the arithmetic; column by column each update runs down a column, contiguous in memory, and an
/// entry of the pivot row that is zero (a zero block, a sparse Jacobian) costs nothing. Pivots
/// are taken two at a time: the second's column and row are first brought up to date by the
/// first, then the columns to their right get both updates in one pass, four columns at a time,
/// which loads and stores each entry half as often. Every entry gets the products and
/// differences of one pivot at a time, in the same order, so the result is bit for bit the same.
/// Inline always, as the inner loop of every factorisation: the compiler would take it out of
/// line, and there the collocation's factorisation took 0.3 to 0.5 ms longer a search.
[[gnu::always_inline]] inline bool eliminateColumns(double* a, Eigen::Index rows, Eigen::Index cols,
                                                    Eigen::Index count, Eigen::Index* pivots) {
    using elimination::PendingUpdates;
    auto at = [a, rows](Eigen::Index i, Eigen::Index j) -> double& { return a[i + j * rows]; };
    // Pivot search, exchange and scaling of column k; false for a column without a nonzero pivot.
    auto pivotOn = [&](Eigen::Index k) {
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
        if (largest == 0) return false;
        const double pivot = pivotColumn[k];
        for (Eigen::Index i = k + 1; i < rows; ++i) pivotColumn[i] /= pivot;
        return true;
    };
    bool regular = true;
    for (Eigen::Index k = 0; k < count;) {
        const double* const l0 = a + k * rows;
        if (!pivotOn(k)) {
            regular = false;
            ++k;
            continue;
        }
        const Eigen::Index next = k + 1;
        if (next == count || next == rows) {  // a last pivot: its update alone
            PendingUpdates updates(l0, nullptr, k + 1, rows);
            for (Eigen::Index j = k + 1; j < cols; ++j) updates.addFirst(a + j * rows, at(k, j));
            ++k;
            continue;
        }
        // The second pivot's column, up to date, gives its pivot.
        {
            PendingUpdates column(l0, nullptr, k + 1, rows);
            column.addFirst(a + next * rows, at(k, next));
        }
        const bool second = pivotOn(next);
        regular = regular && second;
        const double* const l1 = a + next * rows;
        if (!second) {  // the first pivot's update alone, the second row's included
            PendingUpdates updates(l0, nullptr, k + 1, rows);
            for (Eigen::Index j = next + 1; j < cols; ++j) updates.addFirst(a + j * rows, at(k, j));
            k += 2;
            continue;
        }
        // The second pivot's row, then both updates on the rows below it.
        for (Eigen::Index j = next + 1; j < cols; ++j)
            if (at(k, j) != 0) at(next, j) -= at(k, j) * l0[next];
        {
            PendingUpdates updates(l0, l1, next + 1, rows);
            for (Eigen::Index j = next + 1; j < cols; ++j)
                updates.add(a + j * rows, at(k, j), at(next, j));
        }
        k += 2;
    }
    return regular;
}

/// eliminateColumns compiled for AVX2: four doubles an instruction in the updates instead of two,
/// each entry getting the same products and differences (no fused multiply-add), so the same
/// bits. Call it only where wideVectorsAvailable().
[[gnu::target("avx2")]] inline bool eliminateColumnsWide(double* a, Eigen::Index rows,
                                                         Eigen::Index cols, Eigen::Index count,
                                                         Eigen::Index* pivots) {
    return eliminateColumns(a, rows, cols, count, pivots);
}

/// Whether this processor runs eliminateColumnsWide.
inline bool wideVectorsAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

}  // namespace solvers
