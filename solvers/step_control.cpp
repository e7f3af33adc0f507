#include "solvers/step_control.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvers {

double StepController::afterAccept(double errorNorm, int errorOrder, bool rejectedBefore) {
    return limit(errorNorm == 0 ? maxFactor : safety * std::pow(errorNorm, -1.0 / (errorOrder + 1)),
                 rejectedBefore);
}

double StepController::afterReject(double errorNorm, int errorOrder) {
    return limit(safety * std::pow(errorNorm, -1.0 / (errorOrder + 1)), true);
}

double StepController::limit(double factor, bool rejectedBefore) {
    // Growing right after a rejection would invite the same rejection again.
    return std::clamp(factor, minFactor, rejectedBefore ? 1.0 : maxFactor);
}

double initialStep(RhsEvaluator& rhs, const ErrorNorm& norm, double t0, const Vector& y0,
                   const Vector& f0, double direction, double spanLength, double maxStep,
                   int errorOrder, Vector& y1, Vector& f1) {
    const double d0 = norm(y0, y0);
    const double d1 = norm(f0, y0);
    if (!std::isfinite(d1)) return 0;
    const double h0 = std::min(d0 < 1e-5 || d1 < 1e-5 ? 1e-6 : 0.01 * d0 / d1, spanLength);

    y1 = y0 + (direction * h0) * f0;
    rhs(t0 + direction * h0, y1, f1);
    f1 -= f0;
    const double d2 = norm(f1, y0) / h0;

    const double largest = std::max(d1, d2);
    double h1;
    if (!std::isfinite(d2))
        h1 = h0;  // the trial point says nothing about curvature; let the error test decide
    else if (largest <= 1e-15)
        h1 = std::max(1e-6, 1e-3 * h0);
    else
        h1 = std::pow(0.01 / largest, 1.0 / (errorOrder + 1));
    return std::min({100 * h0, h1, spanLength, maxStep});
}

double minimumStep(double t) {
    // At t = 0 the relative bound vanishes; the smallest normal double keeps the loop finite.
    return std::max(16 * std::numeric_limits<double>::epsilon() * std::abs(t),
                    std::numeric_limits<double>::min());
}

}  // namespace solvers
