#include "solvers/newton.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvers {

SimplifiedNewton::SimplifiedNewton(Eigen::Index n, const ErrorNorm& norm)
    : norm_(norm),
      // A few per cent of the tolerance at crude tolerances, never below what rounding allows.
      tolerance_(std::max(10 * std::numeric_limits<double>::epsilon() / norm.relTol(),
                          std::min(0.03, std::sqrt(norm.relTol())))),
      residual_(n), delta_(n), previousDelta_(n) {}

NewtonResult SimplifiedNewton::solve(RhsEvaluator& rhs, IterationMatrix& W, double t,
                                     const Vector& a, const Vector& b, double c, Vector& e,
                                     Vector& y, Vector& fy) {
    NewtonResult result;
    double previous = 0;
    y = a + e;
    for (int k = 1; k <= maxIterations; ++k) {
        rhs(t, y, fy);
        if (!fy.allFinite()) break;
        residual_ = c * fy + b - e;
        W.solve(residual_, delta_);
        e += delta_;
        y = a + e;
        result.iterations = k;
        const double size = norm_(delta_, y);
        if (!std::isfinite(size)) break;
        if (size == 0) {
            result.converged = true;
            break;
        }
        if (k > 1) {
            result.rate = size / previous;
            const double slowest = contraction(size, previous, y);
            if (slowest >= 1) break;
            // Even at this rate the remaining iterations could not meet the test.
            if (std::pow(slowest, maxIterations - k + 1) / (1 - slowest) * size > tolerance_) break;
            if (slowest / (1 - slowest) * size <= tolerance_) {
                result.converged = true;
                break;
            }
        }
        previous = size;
        previousDelta_.swap(delta_);
    }
    return result;
}

double SimplifiedNewton::contraction(double size, double previous, const Vector& y) const {
    // The norm's rate is set by the largest component. One that a Jacobian from an earlier
    // point barely contracts can stay below it and pass as converged: on E5 the corrections of
    // y3 and y4 grew by 1.5 while the norm fell by 25, and the step kept 9 times the tolerance
    // in them.
    double rate = size / previous;
    for (Eigen::Index i = 0; i < delta_.size(); ++i)
        if (norm_.component(delta_[i], std::abs(y[i])) > tolerance_ &&
            norm_.component(previousDelta_[i], std::abs(y[i])) > tolerance_)
            rate = std::max(rate, std::abs(delta_[i] / previousDelta_[i]));
    return rate;
}

NewtonResult SimplifiedNewton::solveToEvaluatedPoint(RhsEvaluator& rhs, IterationMatrix& W,
                                                     double t, const Vector& a, const Vector& b,
                                                     double c, Vector& e, Vector& y, Vector& fy) {
    NewtonResult result;
    double previous = 0;
    // The last of the evaluations only checks its point, as a plain iteration's final test does.
    for (int k = 1; k <= maxIterations + 1; ++k) {
        y = a + e;
        rhs(t, y, fy);
        if (!fy.allFinite()) break;
        residual_ = c * fy + b - e;
        W.solve(residual_, delta_);
        const double size = norm_(delta_, y);
        if (!std::isfinite(size)) break;
        result.iterations = k;
        if (size <= tolerance_) {
            result.converged = true;
            break;
        }
        if (k > 1) {
            result.rate = size / previous;
            if (result.rate >= 1) break;
            // Even at this rate the remaining evaluations could not meet the test.
            if (std::pow(result.rate, maxIterations + 1 - k) * size > tolerance_) break;
        }
        e += delta_;
        previous = size;
    }
    return result;
}

}  // namespace solvers
