#include "solvers/sparse_lu.hpp"

#include <cmath>
#include <limits>

namespace solvers {

SparseLu::SparseLu(const SparsityPattern& pattern) {
    const Eigen::Index n = pattern.rows();
    SparsityPattern nonzero = pattern;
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
            if (rows * columns < fewest) {
                fewest = rows * columns;
                pivot = k;
            }
        }
        const std::size_t lowerBegin = lower_.size(), upperBegin = upper_.size();
        for (Eigen::Index i = 0; i < n; ++i) {
            if (i == pivot || !left(i)) continue;
            if (nonzero(i, pivot))
                lower_.push_back({static_cast<std::int32_t>(i), position(i, pivot)});
            if (nonzero(pivot, i))
                upper_.push_back({static_cast<std::int32_t>(i), position(pivot, i)});
        }
        for (std::size_t c = upperBegin; c < upper_.size(); ++c)
            for (std::size_t r = lowerBegin; r < lower_.size(); ++r) {
                const Eigen::Index i = lower_[r].index, j = upper_[c].index;
                if (!nonzero(i, j)) {
                    nonzero(i, j) = true;
                    fill_.push_back(i + n * j);
                }
                updates_.push_back({position(i, j), lower_[r].position, upper_[c].position});
            }
        eliminated[static_cast<std::size_t>(pivot)] = true;
        steps_.push_back({static_cast<std::int32_t>(pivot), position(pivot, pivot), lower_.size(),
                          upper_.size(), updates_.size()});
    }
}

bool SparseLu::factor(double* a) const {
    std::size_t lower = 0, update = 0;
    for (const Step& s : steps_) {
        const double pivot = a[s.position];
        double largest = 0;
        for (std::size_t e = lower; e < s.lowerEnd; ++e)
            largest = std::fmax(largest, std::abs(a[lower_[e].position]));
        // Written so that a NaN pivot fails as well.
        if (!(std::abs(pivot) >= pivotThreshold * largest && pivot != 0 && std::isfinite(pivot)))
            return false;
        const double reciprocal = 1 / pivot;
        a[s.position] = reciprocal;
        for (; lower < s.lowerEnd; ++lower) a[lower_[lower].position] *= reciprocal;
        for (; update < s.updatesEnd; ++update) {
            const Update& u = updates_[update];
            a[u.target] -= a[u.multiplier] * a[u.pivotRow];
        }
    }
    return true;
}

void SparseLu::solve(const double* a, double* x) const {
    std::size_t lower = 0;
    for (const Step& s : steps_) {  // L y = b
        const double xk = x[s.pivot];
        for (; lower < s.lowerEnd; ++lower)
            x[lower_[lower].index] -= a[lower_[lower].position] * xk;
    }
    std::size_t upper = upper_.size();
    for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {  // U x = y
        const std::size_t upperBegin = s + 1 == steps_.rend() ? 0 : (s + 1)->upperEnd;
        double sum = x[s->pivot];
        for (; upper > upperBegin; --upper) {
            const Entry& e = upper_[upper - 1];
            sum -= a[e.position] * x[e.index];
        }
        x[s->pivot] = sum * a[s->position];
    }
}

}  // namespace solvers
