#pragma once
// Guards a solve against crawling: a solution that approaches a singularity (or a stiff problem
// under an explicit method) can take ever shorter steps that stay above the smallest step the
// precision of t allows, so that the span would never end. Every `window` attempts the progress
// made is compared with the span; at a rate that would need more than 1e4 windows for the
// whole span (about 3e9 attempts), the solve gives up with a warning.
#include <cmath>
#include <cstdio>
#include <string>

namespace solvers {

class ProgressWatch {
public:
    static constexpr long window = 1L << 18;
    static constexpr double leastShareOfSpan = 1e-4;  // per window: more than 1e4 windows to go

    ProgressWatch(double t0, double tf) : span_(std::abs(tf - t0)), checkpoint_(t0) {}

    /// Called once per attempted step at the current time t; true when the solve must give up.
    bool stalled(double t) {
        if (++attempts_ < window) return false;
        attempts_ = 0;
        const double advanced = std::abs(t - checkpoint_);
        checkpoint_ = t;
        return advanced < leastShareOfSpan * span_;
    }

    /// The warning text for a solve that gave up at t.
    std::string reason(double t) const {
        char text[300];
        std::snprintf(text, sizeof text,
                      "Integration stopped at t = %.17g: the last %ld step attempts advanced less "
                      "than %g of the span length %g, so the span would need more than %.0e steps "
                      "(the solution may approach a singularity, or the problem is too stiff for "
                      "the method).",
                      t, window, leastShareOfSpan, span_, window / leastShareOfSpan);
        return text;
    }

private:
    double span_;
    double checkpoint_;
    long attempts_ = 0;
};

}  // namespace solvers
