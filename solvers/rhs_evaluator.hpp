#pragma once
// The right-hand side as the driver and the steppers call it. Every evaluation goes through here,
// so that the count is complete, the latest evaluation point is known (the caller's f has side
// effects that its output callback reads) and no evaluation lands on the far side of a stop time.
#include <cmath>
#include <limits>

#include "solvers/ode.hpp"

namespace solvers {

/// Counting, remembering wrapper of f that keeps evaluation times short of the next stop time.
class RhsEvaluator {
public:
    /// Wraps f for states of size n in a solve running in `direction` (+1 or -1).
    RhsEvaluator(const RhsFunction& f, Eigen::Index n, double direction)
        : f_(f), direction_(direction), lastY_(n) {
        keepBefore(direction * std::numeric_limits<double>::infinity());
    }

    /// dydt = f(t, y); a time at or past the limit is replaced by the last double before it.
    void operator()(double t, const Vector& y, Vector& dydt) {
        if (direction_ * (t - limit_) >= 0) t = beforeLimit_;
        ++count_;
        lastT_ = t;
        lastY_ = y;
        f_(t, y, dydt);
    }

    /// From now on, evaluations at or past `stop` (in the direction of the solve) are made just
    /// before it, so that a step ending there sees the values f has on its own side.
    void keepBefore(double stop) {
        limit_ = stop;
        beforeLimit_ = std::nextafter(stop, -direction_ * std::numeric_limits<double>::infinity());
    }

    /// True when the latest evaluation was at exactly (t, y).
    bool latestWasAt(double t, const Vector& y) const {
        return count_ > 0 && lastT_ == t && lastY_ == y;
    }

    /// Evaluations so far.
    long count() const { return count_; }

private:
    const RhsFunction& f_;
    double direction_;
    double limit_ = 0;
    double beforeLimit_ = 0;
    long count_ = 0;
    double lastT_ = 0;
    Vector lastY_;
};

}  // namespace solvers
