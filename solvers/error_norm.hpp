#pragma once
// The one error measure of every error test, step-size choice and iteration test in the library:
// a mixed relative/absolute maximum norm. Component i passes when
//     |e_i| <= max(RelTol * |y_i|, AbsTol),
// where |y_i| is the larger of the magnitudes at the two ends of the step; the norm is the largest
// ratio |e_i| / max(RelTol * |y_i|, AbsTol), so a step passes when the norm is at most 1.
#include <cmath>
#include <limits>

#include "solvers/ode.hpp"

namespace solvers {

/// Weighted maximum norm of errors relative to the tolerances; never NaN.
class ErrorNorm {
public:
    ErrorNorm(double relTol, double absTol) : relTol_(relTol), absTol_(absTol) {}

    /// Norm of e for a step from yOld to yNew; infinite when e or yNew is not finite.
    double operator()(const Vector& e, const Vector& yOld, const Vector& yNew) const {
        double largest = 0;
        for (Eigen::Index i = 0; i < e.size(); ++i) {
            const double ratio = component(e[i], std::max(std::abs(yOld[i]), std::abs(yNew[i])));
            // NaN fails both tests, so a non-finite step always counts as infinitely wrong.
            if (!(ratio <= std::numeric_limits<double>::max()) || !std::isfinite(yNew[i]))
                return std::numeric_limits<double>::infinity();
            largest = std::max(largest, ratio);
        }
        return largest;
    }

    /// Norm of v measured against the tolerances at the state y alone.
    double operator()(const Vector& v, const Vector& y) const { return (*this)(v, y, y); }

    /// The share of the tolerance that an error e takes in a component of magnitude `size`.
    double component(double e, double size) const {
        return std::abs(e) / std::max(relTol_ * size, absTol_);
    }

    double relTol() const { return relTol_; }
    double absTol() const { return absTol_; }

private:
    double relTol_;
    double absTol_;
};

}  // namespace solvers
