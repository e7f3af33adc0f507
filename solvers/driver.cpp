#include "solvers/driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "solvers/progress_watch.hpp"
#include "solvers/step_control.hpp"
#include "solvers/warning.hpp"

namespace solvers {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

/// Records output points into the result and makes the output calls, each right after an
/// evaluation of f at exactly the point it reports.
class OutputChannel {
public:
    OutputChannel(const OutputFunction& fcn, RhsEvaluator& rhs, OdeResult& result, Eigen::Index n,
                  bool keep)
        : fcn_(fcn), rhs_(rhs), result_(result), dydt_(n), keep_(keep) {
        result_.n = static_cast<std::size_t>(n);
    }

    /// Records the start; true when the callback asks to stop.
    bool init(double t, const Vector& y) { return emit(t, y, OutputKind::Init); }

    /// Records one output point; true when the callback asks to stop.
    bool point(double t, const Vector& y) { return emit(t, y, OutputKind::Point); }

    /// Makes the Done call with the last recorded point.
    void done(Vector& scratch) {
        if (!fcn_) return;
        scratch = Eigen::Map<const Vector>(result_.state(result_.size() - 1), scratch.size());
        fcn_(result_.t.back(), scratch, OutputKind::Done);
    }

private:
    bool emit(double t, const Vector& y, OutputKind kind) {
        if (!keep_) {
            result_.t.clear();
            result_.y.clear();
        }
        result_.t.push_back(t);
        result_.y.insert(result_.y.end(), y.data(), y.data() + y.size());
        ++result_.points;
        if (!fcn_) return false;
        if (!rhs_.latestWasAt(t, y)) {
            rhs_(t, y, dydt_);
            ++result_.stats.outputEvals;
        }
        return fcn_(t, y, kind) != 0;
    }

    const OutputFunction& fcn_;
    RhsEvaluator& rhs_;
    OdeResult& result_;
    Vector dydt_;
    bool keep_;
};

/// The points no step crosses: the stop times strictly inside the span in the order they are
/// reached, then the span end. Evaluations of f stay short of the next one: f may jump there,
/// at the span end too.
class Barriers {
public:
    Barriers(double t0, double tf, double direction, const std::vector<double>& stopTimes,
             RhsEvaluator& rhs)
        : rhs_(rhs), direction_(direction) {
        for (double s : stopTimes)
            if (direction * (s - t0) > 0 && direction * (tf - s) > 0) times_.push_back(s);
        std::sort(times_.begin(), times_.end(),
                  [direction](double a, double b) { return direction * (b - a) > 0; });
        times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
        times_.push_back(tf);
        limitEvaluations();
    }

    double next() const { return times_[next_]; }
    /// True when the next barrier is a stop time, not the span end.
    bool nextIsStopTime() const { return next_ + 1 < times_.size(); }
    /// A step landed on the next barrier.
    void pass() {
        ++next_;
        limitEvaluations();
    }

private:
    void limitEvaluations() {
        rhs_.keepBefore(next_ < times_.size() ? times_[next_] : direction_ * infinity);
    }

    RhsEvaluator& rhs_;
    double direction_;
    std::vector<double> times_;
    std::size_t next_ = 0;  // an index: one comparison per step however many barriers there are
};

/// Where the next attempt from t ends.
struct StepPlan {
    double tNew;
    bool onBarrier;
};

/// Lands on the next barrier when it is within reach; approaches it in two equal steps when it
/// is just beyond, so that no sliver of a step remains.
StepPlan planStep(double t, double absH, double barrier, double direction, double maxStep) {
    const double remaining = std::abs(barrier - t);
    const bool onBarrier = remaining <= 1.1 * absH && remaining <= maxStep;
    double tNew = onBarrier              ? barrier
                  : remaining < 2 * absH ? t + direction * remaining / 2
                                         : t + direction * absH;
    if (std::abs(tNew - t) > maxStep) tNew = std::nextafter(tNew, t);  // t + h rounded outwards
    return {tNew, onBarrier};
}

/// The output points inside the step just accepted from t to tNew, from the stepper's
/// interpolant; true when the callback asks to stop.
bool outputInside(const Stepper& stepper, OutputChannel& output, long refine, double t, double tNew,
                  Vector& scratch) {
    for (long j = 1; j < refine; ++j) {
        const double theta = static_cast<double>(j) / static_cast<double>(refine);
        stepper.interpolate(theta, scratch);
        if (output.point(t + theta * (tNew - t), scratch)) return true;
    }
    return false;
}

/// Why the latest attempt failed, for the too-small-step warning.
enum class LastFailure { ErrorTest, NotFinite, Newton };

Warning stepTooSmall(double t, double absH, LastFailure failure) {
    const char* reason = failure == LastFailure::NotFinite
                             ? "f or the state is not finite over every step tried"
                         : failure == LastFailure::Newton
                             ? "the stage iteration did not converge for any longer step"
                             : "the error test failed for every longer step";
    char text[300];
    std::snprintf(text, sizeof text,
                  "Integration stopped at t = %.17g: the step size %.3g is below "
                  "the smallest step %.3g that the precision of t allows (%s).",
                  t, absH, minimumStep(t), reason);
    return {stepSizeTooSmallId, text};
}

/// Why the solve ends at t before the span's end, if it does: the step planned is below what the
/// precision of t allows, or at the progress of its latest attempts it would never arrive.
std::optional<Warning> givingUp(double t, double absH, LastFailure lastFailure,
                                ProgressWatch& progress) {
    if (!(absH >= minimumStep(t))) return stepTooSmall(t, absH, lastFailure);  // also a NaN step
    if (progress.stalled(t)) return Warning{stalledId, progress.reason(t)};
    return std::nullopt;
}

}  // namespace

OdeResult integrate(Stepper& stepper, RhsEvaluator& rhs, const ErrorNorm& norm, double t0,
                    double tf, const Vector& y0, const DriverOptions& options) {
    const Eigen::Index n = y0.size();
    const double direction = tf >= t0 ? 1 : -1;
    OdeResult result;
    OutputChannel output(options.outputFcn, rhs, result, n, options.keepOutputs);
    Vector scratch(n), freshDerivative(n), trialDerivative(n);
    Barriers barriers(t0, tf, direction, options.stopTimes, rhs);
    // Taking f at a jump to be the value that follows it in forward time, a derivative that
    // starts steps into the span at t is f at t itself going forwards, and just below t going
    // backwards (then the output call at t needs an evaluation of its own).
    const auto intoSpan = [direction](double t) {
        return direction > 0 ? t : std::nextafter(t, -infinity);
    };
    // The first step from (t, y), whose derivative is in freshDerivative.
    const auto initialStepFrom = [&](double t, const Vector& y) {
        return initialStep(rhs, norm, t, y, freshDerivative, direction, std::abs(tf - t),
                           options.maxStep, stepper.errorOrder(), scratch, trialDerivative);
    };

    rhs(intoSpan(t0), y0, freshDerivative);
    bool stopRequested = output.init(t0, y0);
    if (!stopRequested && tf != t0) {
        stepper.start(t0, y0, freshDerivative);
        double absH = initialStepFrom(t0, y0);
        LastFailure lastFailure =
            freshDerivative.allFinite() ? LastFailure::ErrorTest : LastFailure::NotFinite;
        bool rejectedBefore = false;
        ProgressWatch progress(t0, tf);
        while (!stopRequested) {
            const double t = stepper.time();
            absH = std::min(absH, options.maxStep);
            if (std::optional<Warning> reason = givingUp(t, absH, lastFailure, progress)) {
                result.warning = std::move(*reason);
                break;
            }
            const StepPlan plan = planStep(t, absH, barriers.next(), direction, options.maxStep);
            const double tNew = plan.tNew, hUsed = std::abs(tNew - t);

            const Attempt attempt = stepper.attempt(tNew);
            if (attempt.status == AttemptStatus::NewtonFailed) {
                lastFailure = LastFailure::Newton;
                ++result.stats.failedSteps;
                absH = hUsed * StepController::afterNewtonFailure;
                rejectedBefore = true;
                continue;
            }
            if (attempt.errorNorm > 1) {
                lastFailure =
                    std::isinf(attempt.errorNorm) ? LastFailure::NotFinite : LastFailure::ErrorTest;
                ++result.stats.failedSteps;
                absH = hUsed * stepper.factorAfterReject(attempt.errorNorm);
                rejectedBefore = true;
                continue;
            }
            stepper.accept();
            ++result.stats.steps;
            const double factor = stepper.factorAfterAccept(attempt.errorNorm, rejectedBefore);
            // A step shortened for a barrier does not shrink the step planned before it.
            absH = factor >= 1 ? std::max(absH, hUsed * factor) : hUsed * factor;
            rejectedBefore = false;

            if (outputInside(stepper, output, options.refine, t, tNew, scratch)) break;
            const bool atStopTime = plan.onBarrier && barriers.nextIsStopTime();
            if (plan.onBarrier) barriers.pass();
            // f jumps at a stop time: the next step needs its derivative from the new side.
            if (atStopTime) rhs(intoSpan(tNew), stepper.state(), freshDerivative);
            stopRequested = output.point(tNew, stepper.state());
            if (plan.onBarrier && !atStopTime) break;
            if (atStopTime) {
                const int orderBefore = stepper.errorOrder();
                stepper.restart(freshDerivative);
                // A multistep method restarts at a lower order, for which the step planned is
                // too long: it starts again as at the span start.
                if (stepper.errorOrder() < orderBefore)
                    absH = std::min(absH, initialStepFrom(tNew, stepper.state()));
            }
        }
    }
    output.done(scratch);
    result.stats.rhsEvals = rhs.count();
    stepper.addWork(result.stats);
    return result;
}

}  // namespace solvers
