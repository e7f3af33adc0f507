// The trapezoidal rule y_new = y + h/2 (f + f_new), solved by simplified Newton.
//
// L. F. Shampine, M. W. Reichelt, J. A. Kierzenka, SIAM Review 41(3):538-552, 1999: the
// trapezoidal rule for moderately stiff problems, whose lack of damping (R(-inf) = -1) is wanted
// where damping would be wrong, with its free interpolant: the cubic Hermite interpolant on the
// values and slopes at both ends (the slopes of stiff components filtered, see
// interpolationSlopes).
//
// Without damping, whatever error a stiff component picks up (from the iteration, from a step
// across a change of the solution) neither decays nor grows: it alternates in sign from step to
// step ("ringing"; P. M. Gresho, D. F. Griffiths, D. J. Silvester, SIAM J. Sci. Comput.
// 30(4):2018-2054, 2008, where it is removed by averaging). Three consequences shape the code:
// - Slopes are evaluated, f_new = f(t_new, y_new), not taken from the iteration as e / (h/2): the
//   recurrence f_new = 2 (y_new - y)/h - f carries an error in a slope unchanged to every later
//   step, in every component, where the error estimate sees it.
// - The local error -h^3/12 y''' is estimated inside the step, by Simpson's rule against the
//   trapezoidal rule with f at the midpoint of the step (one evaluation per attempt), filtered
//   by W^-1 as Hosea and Shampine filter the estimates of TR-BDF2 and of their variant of two
//   trapezoidal half-steps (Appl. Numer. Math. 20:21-37, 1996). Differences of f over earlier
//   steps, the cheaper estimate, lag behind: they missed the start of every relaxation spike of
//   the Oregonator (true local errors 40 to 400 times the tolerance) and the jumps of van der
//   Pol's oscillator (up to 4000 times).
// - Ringing is measured at each step, from the last four points (y_k = s(t_k) + (-1)^k d with s
//   quadratic), restricted to the stiff components by (I - W^-1); above a tenth of the tolerance
//   it is removed from the accepted point (a smoothing of the kind Lindberg, BIT 11:29-52, 1971,
//   applies to the stiff components only). Left alone at the tolerance it keeps the stiff
//   components off their slow manifold, so that predictions extrapolate the oscillation and the
//   iteration fails for every longer step (Robertson to 1e11 crawled at steps 1e-4 of those
//   needed).
// The iteration is accepted only when the correction that the evaluated slope at its result
// would still ask for is within the iteration's tolerance: with a Jacobian from a distant point
// the rate seen over two iterations can hide a component that is barely contracted.
#include "solvers/methods/trapezoidal.hpp"

#include <algorithm>

#include "solvers/hermite.hpp"
#include "solvers/methods/implicit_stepper.hpp"

namespace solvers {
namespace {

/// Ringing above this share of the tolerance is removed from the accepted point.
constexpr double ringingLimit = 0.1;

class Trapezoidal final : public ImplicitStepper {
public:
    Trapezoidal(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
        : ImplicitStepper(rhs, norm, n), yOlder_(n), f_(n), fNew_(n), fOld_(n), a_(n),
          b_(Vector::Zero(n)), e_(n), fLast_(n), estimate_(n), error_(n), ringing_(n),
          candidateRinging_(n), slopeOld_(n), slope_(n) {}

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        restart(dydt);  // the span may start where f jumps
    }

    Attempt attempt(double tNew) override {
        const double h = tNew - t_, c = h / 2, hOld = lastStep();
        for (;;) {
            if (!prepare(&f_, tNew, c)) return {AttemptStatus::NewtonFailed, 0};
            a_ = y_ + c * f_;
            // Start on the parabola through the last three points (the secant after one step).
            // The slope f at the start would carry the undamped oscillation of stiff
            // components, times h |lambda|, into the start value; past values only carry it
            // times a bounded factor.
            if (points_ >= 3) {
                const double hOlder = tOld_ - tOlder_;
                e_ = (h / hOld) * (y_ - yOld_) +
                     (h * (h + hOld) / (hOld + hOlder)) *
                         ((y_ - yOld_) / hOld - (yOld_ - yOlder_) / hOlder) -
                     c * f_;
            } else if (points_ == 2) {
                e_ = (h / hOld) * (y_ - yOld_) - c * f_;
            } else {
                e_ = c * f_;
            }
            // The rate seen over two or three iterations can hide a component that a Jacobian
            // from a distant point barely contracts: the iteration ends only where the
            // correction that the slope evaluated there would still ask for is within its
            // tolerance.
            newtonResult_ =
                newton_.solveToEvaluatedPoint(rhs_, matrix_, tNew, a_, b_, c, e_, yNew_, fNew_);
            if (newtonResult_.converged) break;
            // Ringing that is harmless at the current point is not when the start parabola
            // extrapolates it (by about 40 for a step 3.4 times the last): in a stiff component
            // small against AbsTol the start value is then off by the component's whole size,
            // and the iteration failed for every longer step (Robertson to 1e11 at AbsTol 1e-4
            // RelTol: millions of steps). Removed, the same step is tried again.
            if (ringingKept_ && ringingNorm_ * std::abs(ringingExtrapolated(tNew)) > ringingLimit) {
                suppressRinging();
                continue;
            }
            if (matrix_.afterNewtonFailure() == NewtonRecovery::ShrinkStep)
                return {AttemptStatus::NewtonFailed, 0};
        }

        // Simpson's rule against the trapezoidal rule over this step, -h^3/12 y''' + O(h^5).
        // The midpoint is the Hermite interpolant's, (y + y_new)/2 + h/8 (f - f_new), with the
        // slope term filtered by 2 W^-1 - W^-2 = I - (h/2)^2 J^2 + ...: in a stiff component
        // that rings, f - f_new is h |lambda| times the oscillation and would put the midpoint
        // far off the solution; W^-1 alone would shift the midpoint of the components with
        // h |lambda| near 1 at first order (on the clock model 7 times the global error).
        estimate_ = (h / 8) * (f_ - fNew_);
        matrix_.solve(estimate_, error_);
        matrix_.solve(error_, fLast_);
        error_ = 2 * error_ - fLast_ + 0.5 * (y_ + yNew_);
        rhs_(t_ + h / 2, error_, fLast_);
        estimate_ = (2 * h / 3) * (fLast_ - 0.5 * (f_ + fNew_));
        matrix_.solve(estimate_, error_);
        tNew_ = tNew;
        const double errorNorm = norm_(error_, y_, yNew_);
        measureRinging(tNew, candidateRinging_);
        return {AttemptStatus::Completed, errorNorm};
    }

    void accept() override {
        tOlder_ = tOld_;
        yOlder_.swap(yOld_);
        advance();
        fOld_.swap(f_);
        f_.swap(fNew_);
        points_ = std::min(points_ + 1, 3);
        stepAccepted(newtonResult_.rate, SimplifiedNewton::oneStepSlowRate);
        ringing_.swap(candidateRinging_);
        ringingNorm_ = candidateRingingNorm_;
        ringingKept_ = ringingNorm_ > 0;
        if (ringingNorm_ > ringingLimit) suppressRinging();
        interpolationSlopes();
    }

    void interpolate(double theta, Vector& y) const override {
        cubicHermite(theta, yOld_, slopeOld_, y_, slope_, lastStep(), y);
    }

    void restart(const Vector& dydt) override {
        f_ = dydt;
        points_ = 1;  // differences across a jump of f say nothing about y'''
        ringingKept_ = false;
        markJump();
    }

    int errorOrder() const override { return 2; }

private:
    /// The part of the candidate that alternates in sign from step to step, restricted to the
    /// stiff components: d from y_k = s(t_k) + (-1)^k d with s quadratic through the last four
    /// points; (I - W^-1) d keeps the components with h |lambda| >> 1 and shrinks the others.
    void measureRinging(double tNew, Vector& ringing) {
        candidateRingingNorm_ = 0;
        if (points_ < 3) return;
        // Third divided differences over the last four points: zero for a quadratic s.
        const double t0 = tOlder_, t1 = tOld_, t2 = t_, t3 = tNew;
        const auto third = [&](const auto& v0, const auto& v1, const auto& v2, const auto& v3) {
            return (((v3 - v2) / (t3 - t2) - (v2 - v1) / (t2 - t1)) / (t3 - t1) -
                    ((v2 - v1) / (t2 - t1) - (v1 - v0) / (t1 - t0)) / (t2 - t0)) /
                   (t3 - t0);
        };
        estimate_ = third(yOlder_, yOld_, y_, yNew_) / third(-1.0, 1.0, -1.0, 1.0);
        matrix_.solve(estimate_, ringing);
        ringing = estimate_ - ringing;
        candidateRingingNorm_ = norm_(ringing, y_, yNew_);
    }

    /// What the parabola through the last three points makes at tNew of an alternating part
    /// that is d at the current point: this factor times d.
    double ringingExtrapolated(double tNew) const {
        const double t0 = tOlder_, t1 = tOld_, t2 = t_;
        const double l0 = (tNew - t1) * (tNew - t2) / ((t0 - t1) * (t0 - t2));
        const double l1 = (tNew - t0) * (tNew - t2) / ((t1 - t0) * (t1 - t2));
        const double l2 = (tNew - t0) * (tNew - t1) / ((t2 - t0) * (t2 - t1));
        return l0 - l1 + l2;
    }

    /// Slopes for the interpolant of the step just accepted: the secant plus W^-1 times the
    /// slope's difference from it. A stiff component within the tolerance of its slow manifold
    /// still has a slope h |lambda| times its deviation off the secant, which the Hermite
    /// interpolant would carry into the inside of the step; the others keep their slopes to
    /// O(h^2 J).
    void interpolationSlopes() {
        const double h = lastStep();
        estimate_ = fOld_ - (y_ - yOld_) / h;
        matrix_.solve(estimate_, slopeOld_);
        slopeOld_ += (y_ - yOld_) / h;
        estimate_ = f_ - (y_ - yOld_) / h;
        matrix_.solve(estimate_, slope_);
        slope_ += (y_ - yOld_) / h;
    }

    /// Removes the alternating stiff part from the current point.
    void suppressRinging() {
        y_ -= ringing_;
        rhs_(t_, y_, f_);
        ringingKept_ = false;
    }

    double tOlder_ = 0;  // the time before tOld_
    int points_ = 1;     // points of the solution since the last start or jump, up to 3
    NewtonResult newtonResult_;
    double ringingNorm_ = 0;           // of the current point's alternating stiff part
    double candidateRingingNorm_ = 0;  // of the latest candidate's
    bool ringingKept_ = false;         // the current point holds the part in ringing_
    Vector yOlder_, f_, fNew_, fOld_, a_, b_, e_, fLast_, estimate_, error_;
    Vector ringing_, candidateRinging_, slopeOld_, slope_;
};

}  // namespace

std::unique_ptr<Stepper> makeTrapezoidal(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n) {
    return std::make_unique<Trapezoidal>(rhs, norm, n);
}

}  // namespace solvers
