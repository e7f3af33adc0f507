/*
 * Factors a column-major n by n array in place and solves with it, touching only the entries that
 * can be nonzero. The constructor does the elimination once on the pattern alone, fixing the pivot
 * order and recording every multiplication as array positions; factor and solve then replay those
 * lists on the numbers. The factors live in the caller's array, so solve needs one on which factor
 * has returned true. Pivots are never exchanged at run time: factor refuses a matrix the fixed
 * order does not suit.
 */
#include "solvers/sparse_lu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvers {

SparseLu::SparseLu(const SparsityPattern& pattern) : n_(static_cast<std::int32_t>(pattern.rows())) {
    const Eigen::Index n = n_;
    SparsityPattern nonzero = pattern;
    // Every pivot is taken from the diagonal, so each diagonal entry needs a place even where the
    // pattern has none.
    nonzero.diagonal().setConstant(true);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            if (nonzero(i, j)) entries_.push_back(i + n * j);

    const auto position = [n](Eigen::Index i, Eigen::Index j) {
        return static_cast<std::int32_t>(i + n * j);
    };
    std::vector<bool> eliminated(static_cast<std::size_t>(n), false);
    const auto left = [&](Eigen::Index k) { return !eliminated[static_cast<std::size_t>(k)]; };
    for (Eigen::Index s = 0; s < n; ++s) {
        // The pivot whose row and column reach fewest others, so whose update fills least.
        Eigen::Index pivot = -1;
        long fewest = std::numeric_limits<long>::max();
        for (Eigen::Index k = 0; k < n; ++k) {
            if (!left(k)) continue;
            long rows = 0, columns = 0;
            for (Eigen::Index i = 0; i < n; ++i) {
                if (i == k || !left(i)) continue;
                rows += nonzero(i, k);
                columns += nonzero(k, i);
            }
            // The product is the number of updates this pivot would cause: 3 rows and 2 columns
            // make 6. The strict comparison gives ties to the lowest index.
            if (rows * columns < fewest) {
                fewest = rows * columns;
                pivot = k;
            }
        }
        const auto p = static_cast<std::int32_t>(pivot);
        const std::size_t lowerBegin = lower_.size();
        const std::size_t upperBegin = upper_.size();
        for (Eigen::Index i = 0; i < n; ++i) {
            if (i == pivot || !left(i)) continue;
            const auto k = static_cast<std::int32_t>(i);
            if (nonzero(i, pivot)) lower_.push_back({k, position(i, pivot), p});
            if (nonzero(pivot, i)) upper_.push_back({p, position(pivot, i), k});
        }
        for (std::size_t c = upperBegin; c < upper_.size(); ++c)
            for (std::size_t r = lowerBegin; r < lower_.size(); ++r) {
                const Eigen::Index i = lower_[r].target, j = upper_[c].source;
                // Marking the fill at once lets the later pivot choices count it. Its place in the
                // array must hold zero when factor starts, since updates subtract from it.
                if (!nonzero(i, j)) {
                    nonzero(i, j) = true;
                    fill_.push_back(i + n * j);
                }
                updates_.push_back({position(i, j), lower_[r].position, upper_[c].position});
            }
        eliminated[static_cast<std::size_t>(pivot)] = true;
        // The ends into lower_ and updates_ are running totals, which factor follows with one
        // index each; the range in upper_ needs its begin too, as the rows are reordered below.
        steps_.push_back(
            {position(pivot, pivot), lower_.size(), updates_.size(), upperBegin, upper_.size()});
    }
    // The backward solve takes the rows of U from the last pivot to the first.
    std::vector<Product> backward;
    for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {
        const std::size_t begin = backward.size();
        backward.insert(backward.end(), upper_.begin() + static_cast<std::ptrdiff_t>(s->upperBegin),
                        upper_.begin() + static_cast<std::ptrdiff_t>(s->upperEnd));
        s->upperBegin = begin;
        s->upperEnd = backward.size();
    }
    upper_.swap(backward);
}

// On false the array is left partly overwritten and must be filled again before another try.
bool SparseLu::factor(double* a) const {
    std::size_t lower = 0, update = 0;
    for (const Step& s : steps_) {
        const double pivot = a[s.position], reciprocal = 1 / pivot;
        double largest = 0;
        for (; lower < s.lowerEnd; ++lower) {
            double& l = a[lower_[lower].position];
            const double magnitude = std::abs(l);
            if (!(magnitude <= largest)) largest = magnitude;  // a NaN stays, and refuses below
            l *= reciprocal;
        }
        // Written so that a NaN pivot fails as well.
        if (!(std::abs(pivot) >= pivotThreshold * largest && pivot != 0 && std::isfinite(pivot)))
            return false;
        a[s.position] = reciprocal;
        for (; update < s.updatesEnd; ++update) {
            const Product& u = updates_[update];
            // L is already scaled here and U not yet: with pivot 4, l = 2, u = 8 and target 10, l
            // becomes 0.5, the target 10 - 0.5 * 8 = 6, and only then u becomes 2.
            a[u.target] -= a[u.position] * a[u.source];
        }
        // Its row of U has done its part in the elimination: divided by the pivot for the solves.
        for (std::size_t e = s.upperBegin; e < s.upperEnd; ++e) a[upper_[e].position] *= reciprocal;
    }
    return true;
}

// On entry x holds the right-hand side, on return the solution. The middle loop multiplies by the
// reciprocal pivots that factor left on the diagonal.
void SparseLu::solve(const double* a, double* x) const {
    for (const Product& p : lower_) x[p.target] -= a[p.position] * x[p.source];  // L y = b
    for (std::int32_t k = 0; k < n_; ++k) x[k] *= a[k * (n_ + 1)];
    for (const Product& p : upper_) x[p.target] -= a[p.position] * x[p.source];  // U x = y
}

}  // namespace solvers
