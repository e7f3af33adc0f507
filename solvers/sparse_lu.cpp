#include "solvers/sparse_lu.hpp"

#include <cmath>
#include <limits>

namespace solvers {

SparseLu::SparseLu(const SparsityPattern& pattern) : n_(pattern.rows()) {
    SparsityPattern nonzero = pattern;
    nonzero.diagonal().setConstant(true);
    for (Eigen::Index j = 0; j < n_; ++j)
        for (Eigen::Index i = 0; i < n_; ++i)
            if (nonzero(i, j)) entries_.push_back(i + n_ * j);

    std::vector<bool> eliminated(static_cast<std::size_t>(n_), false);
    const auto left = [&](Eigen::Index k) { return !eliminated[static_cast<std::size_t>(k)]; };
    for (Eigen::Index s = 0; s < n_; ++s) {
        // The pivot whose row and column reach fewest others, so whose update fills least.
        Eigen::Index pivot = -1;
        long fewest = std::numeric_limits<long>::max();
        for (Eigen::Index k = 0; k < n_; ++k) {
            if (!left(k)) continue;
            long rows = 0, columns = 0;
            for (Eigen::Index i = 0; i < n_; ++i) {
                if (i == k || !left(i)) continue;
                rows += nonzero(i, k);
                columns += nonzero(k, i);
            }
            if (rows * columns < fewest) {
                fewest = rows * columns;
                pivot = k;
            }
        }
        Step step{pivot, indices_.size(), 0, 0};
        for (Eigen::Index i = 0; i < n_; ++i)
            if (i != pivot && left(i) && nonzero(i, pivot)) indices_.push_back(i);
        step.right = indices_.size();
        for (Eigen::Index j = 0; j < n_; ++j)
            if (j != pivot && left(j) && nonzero(pivot, j)) indices_.push_back(j);
        step.end = indices_.size();
        for (std::size_t r = step.below; r < step.right; ++r)
            for (std::size_t c = step.right; c < step.end; ++c) {
                const Eigen::Index i = indices_[r], j = indices_[c];
                if (!nonzero(i, j)) {
                    nonzero(i, j) = true;
                    fill_.push_back(i + n_ * j);
                }
            }
        eliminated[static_cast<std::size_t>(pivot)] = true;
        steps_.push_back(step);
    }
}

bool SparseLu::factor(double* a) const {
    for (const Step& s : steps_) {
        const Eigen::Index k = s.pivot;
        double* column = a + n_ * k;
        const double pivot = column[k];
        double largest = 0;
        for (std::size_t r = s.below; r < s.right; ++r)
            largest = std::fmax(largest, std::abs(column[indices_[r]]));
        // Written so that a NaN pivot fails as well.
        if (!(std::abs(pivot) >= pivotThreshold * largest && pivot != 0 && std::isfinite(pivot)))
            return false;
        for (std::size_t r = s.below; r < s.right; ++r) column[indices_[r]] /= pivot;
        for (std::size_t c = s.right; c < s.end; ++c) {
            double* target = a + n_ * indices_[c];
            const double u = target[k];
            if (u == 0) continue;
            for (std::size_t r = s.below; r < s.right; ++r)
                target[indices_[r]] -= column[indices_[r]] * u;
        }
    }
    return true;
}

void SparseLu::solve(const double* a, double* x) const {
    for (const Step& s : steps_) {  // L y = b
        const double xk = x[s.pivot];
        if (xk == 0) continue;
        const double* column = a + n_ * s.pivot;
        for (std::size_t r = s.below; r < s.right; ++r) x[indices_[r]] -= column[indices_[r]] * xk;
    }
    for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {  // U x = y
        const Eigen::Index k = s->pivot;
        double sum = x[k];
        for (std::size_t c = s->right; c < s->end; ++c)
            sum -= a[k + n_ * indices_[c]] * x[indices_[c]];
        x[k] = sum / a[k + n_ * k];
    }
}

}  // namespace solvers
