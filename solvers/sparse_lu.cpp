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

    const auto append = [](std::vector<std::int32_t>& stream, const Entry* begin,
                           const Entry* end) {
        stream.push_back(static_cast<std::int32_t>(end - begin));
        for (const Entry* e = begin; e != end; ++e)
            stream.insert(stream.end(), {e->index, e->position});
    };
    std::size_t lowerBegin = 0;
    for (const Step& step : steps_) {
        if (step.lowerEnd > lowerBegin) {
            forward_.push_back(step.pivot);
            append(forward_, lower_.data() + lowerBegin, lower_.data() + step.lowerEnd);
        }
        lowerBegin = step.lowerEnd;
    }
    for (std::size_t k = steps_.size(); k-- > 0;) {
        const std::size_t upperBegin = k == 0 ? 0 : steps_[k - 1].upperEnd;
        backward_.insert(backward_.end(), {steps_[k].pivot, steps_[k].position});
        append(backward_, upper_.data() + upperBegin, upper_.data() + steps_[k].upperEnd);
    }
}

bool SparseLu::factor(double* a) const {
    std::size_t lower = 0, update = 0;
    for (const Step& s : steps_) {
        const double pivot = a[s.position];
        double largest = 0;
        for (std::size_t e = lower; e < s.lowerEnd; ++e) {
            const double magnitude = std::abs(a[lower_[e].position]);
            if (!(magnitude <= largest)) largest = magnitude;  // a NaN stays, and refuses below
        }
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
    for (const std::int32_t* p = forward_.data(); p != forward_.data() + forward_.size();) {
        const double xk = x[*p++];  // L y = b
        for (std::int32_t count = *p++; count > 0; --count, p += 2) x[p[0]] -= a[p[1]] * xk;
    }
    for (const std::int32_t* p = backward_.data(); p != backward_.data() + backward_.size();) {
        const std::int32_t k = *p++;  // U x = y
        const double reciprocal = a[*p++];
        double sum = x[k];
        for (std::int32_t count = *p++; count > 0; --count, p += 2) sum -= a[p[1]] * x[p[0]];
        x[k] = sum * reciprocal;
    }
}

}  // namespace solvers
