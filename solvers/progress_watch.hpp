#pragma once
// Guards a solve against crawling: a solution that approaches a singularity (or a stiff problem
// under an explicit method) can take ever shorter steps that stay above the smallest step the
// precision of t allows, so that the span would never end. The progress made in each `window`
// of attempts is compared with the one before: a growth between them, continued as a geometric
// trend, says how many more windows the rest of the span needs (without growth, the latest
// window's advance does). When that is more than `windowsAllowed` (about 3e9 attempts), the
// solve gives up with a warning. Judging the trend, not one window, lets a solve whose steps grow
// geometrically from a tiny start (1e-12 to 1e9, say) go on, however little its early windows
// advance.
#include <cmath>
#include <cstdio>
#include <string>

namespace solvers {

class ProgressWatch {
public:
    static constexpr long window = 1L << 18;
    static constexpr double windowsAllowed = 1e4;

    ProgressWatch(double t0, double tf) : tf_(tf), checkpoint_(t0) {}

    /// Called once per attempted step at the current time t; true when the solve must give up.
    bool stalled(double t) {
        if (++attempts_ < window) return false;
        attempts_ = 0;
        const double advanced = std::abs(t - checkpoint_), before = lastAdvance_;
        checkpoint_ = t;
        lastAdvance_ = advanced;
        if (advanced == 0) return true;
        if (before < 0) return false;  // the first window: no trend yet
        return windowsNeeded(std::abs(tf_ - t), advanced, advanced / before) > windowsAllowed;
    }

    /// The warning text for a solve that gave up at t.
    std::string reason(double t) const {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Integration stopped at t = %.17g: "
                      "at the trend of the last two windows of %ld step attempts "
                      "(the latest advanced %g), "
                      "the rest of the span would need more than %.0e steps "
                      "(the solution may approach a singularity, "
                      "or the problem is too stiff for the method).",
                      t, window, lastAdvance_, window * windowsAllowed);
        return text;
    }

    /// Windows needed to cover `remaining` from the latest window's `advance`: continuing its
    /// growth by `ratio` per window when it grows, at that advance when it does not (a trend
    /// of shrinking windows is not extrapolated: windows also vary with the solution).
    static double windowsNeeded(double remaining, double advance, double ratio) {
        const double share = remaining / advance;
        if (!(ratio > 1 + 1e-9)) return share;
        return std::log1p(share * (ratio - 1)) / std::log(ratio);  // sum of ratio^k, k < m
    }

private:
    double tf_;
    double checkpoint_;
    double lastAdvance_ = -1;  // advance of the latest window; negative before the first
    long attempts_ = 0;
};

}  // namespace solvers
