#include "solvers/fd_jacobian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvers {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// A difference below kReject x |f| is mostly rounding: retry once with a ten times larger step.
const double kReject = std::pow(kEps, 0.875);
// Below kSmall x |f| the next call starts larger; above kBig x |f| it starts smaller.
const double kSmall = std::pow(kEps, 0.75);
const double kBig = std::pow(kEps, 0.25);
// f near zero says nothing about the rounding in the large rates it is the difference of (a
// quasi-steady component), so the increment is not allowed to shrink far below sqrt(eps).
const double kMinFactor = 1e-2 * std::sqrt(kEps);
// Beyond this the quotient no longer describes a derivative at y.
constexpr double kMaxFactor = 1e-2;

}  // namespace

FdJacobian::FdJacobian(double threshold) : threshold_(threshold) {}

double FdJacobian::difference(const RhsFunction& f, double t, const Vector& y, const Vector& f0,
                              Eigen::Index j, double factor, Vector& column, double& scale) {
    // Step in the direction the component moves, so that a state kept at a bound stays near it.
    const double yScale = (f0[j] >= 0 ? 1.0 : -1.0) * std::max(std::abs(y[j]), threshold_);
    const double h = (y[j] + factor * yScale) - y[j];  // exactly representable increment
    yShifted_ = y;
    yShifted_[j] += h;
    f(t, yShifted_, fShifted_);
    ++evaluations_;
    column = fShifted_ - f0;
    Eigen::Index k = 0;
    const double maxDiff = column.cwiseAbs().maxCoeff(&k);
    scale = std::max(std::abs(f0[k]), std::abs(fShifted_[k]));
    column /= h;
    return maxDiff;
}

void FdJacobian::compute(const RhsFunction& f, double t, const Vector& y, const Vector& f0,
                         Matrix& J) {
    const Eigen::Index n = y.size();
    if (factor_.size() != n) factor_ = Vector::Constant(n, std::sqrt(kEps));
    fShifted_.resize(n);
    J.resize(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        double scale = 0;
        double maxDiff = difference(f, t, y, f0, j, factor_[j], column_, scale);
        J.col(j) = column_;
        if (maxDiff < kReject * scale && factor_[j] < kMaxFactor) {
            const double larger = std::min(10 * factor_[j], kMaxFactor);
            double retryScale = 0;
            const double retryDiff = difference(f, t, y, f0, j, larger, column_, retryScale);
            if (retryDiff * scale > maxDiff * retryScale) {  // relative difference grew
                J.col(j) = column_;
                factor_[j] = larger;
                maxDiff = retryDiff;
                scale = retryScale;
            }
        }
        if (maxDiff < kSmall * scale)
            factor_[j] *= 10;
        else if (maxDiff > kBig * scale)
            factor_[j] *= 0.1;
        factor_[j] = std::clamp(factor_[j], kMinFactor, kMaxFactor);
    }
}

}  // namespace solvers
