#pragma once
// LU of a matrix whose pattern of nonzeros is known beforehand, as W = I - c J is when the ODE
// states where df/dy may be nonzero. The pivots are the diagonal entries, taken in an order
// chosen once from the pattern for little fill (Markowitz's count), so that each factorisation
// and solve touches only the entries that can be nonzero. The order cannot know the values: a
// pivot below a tenth of the largest entry under it in its column (the threshold of partial
// pivoting's usual sparse variant) refuses the factorisation, and the caller falls back to
// partial pivoting for that matrix.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "solvers/ode.hpp"

namespace solvers {

/// Symbolic analysis of one pattern, and the numeric factorisation and solves it permits, on a
/// dense column-major n x n array of which only the pattern's and the fill's entries are used.
class SparseLu {
public:
    /// A pivot smaller than this fraction of the largest magnitude below it refuses the order.
    static constexpr double pivotThreshold = 0.1;

    /// Analyses `pattern` (n x n, true where the matrix may be nonzero; the diagonal always is).
    explicit SparseLu(const SparsityPattern& pattern);

    /// Positions (i + n j) where the matrix itself may be nonzero: the pattern and the diagonal.
    const std::vector<Eigen::Index>& entries() const { return entries_; }
    /// Positions the elimination fills in beyond entries(): they must hold 0 before factor().
    const std::vector<Eigen::Index>& fill() const { return fill_; }

    /// Replaces the matrix at `a` by its factors in the pivot order: L (unit diagonal implied),
    /// the reciprocals of the pivots on the diagonal and U divided by them above it, so that a
    /// solve only multiplies. False, with `a` part-way eliminated, when a pivot is zero, not
    /// finite or below the threshold.
    bool factor(double* a) const;
    /// x = A^-1 x, with the factors that factor() left at `a`.
    void solve(const double* a, double* x) const;

private:
    /// One product, x[target] -= a[position] * x[source] in a solve, or a[target] -= a[position] *
    /// a[source] in the elimination.
    struct Product {
        std::int32_t target, position, source;
    };
    /// One elimination step: its pivot's position, where its column of L and its updates end in
    /// lower_ and updates_ (each begins where the step before ends), and where its row of U is
    /// in upper_.
    struct Step {
        std::int32_t position;
        std::size_t lowerEnd, updatesEnd, upperBegin, upperEnd;
    };

    std::int32_t n_;
    std::vector<Step> steps_;
    // The solves' products in the order they run: L's columns by step, then U's rows by step
    // backwards; the entries' positions in `a` and the indices of x they meet.
    std::vector<Product> lower_, upper_;
    std::vector<Product> updates_;  // the elimination's, by step
    std::vector<Eigen::Index> entries_, fill_;
};

}  // namespace solvers
