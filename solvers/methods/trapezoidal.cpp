// The trapezoidal rule y_new = y + h/2 (f + f_new), solved by simplified Newton.
//
// L. F. Shampine, M. W. Reichelt, J. A. Kierzenka, SIAM Review 41(3):538-552, 1999: the
// trapezoidal rule for moderately stiff problems, whose lack of damping (R(-inf) = -1) is wanted where damping would be wrong, with
// its free interpolant: the Hermite interpolant on the values and slopes at both ends, which
// for this rule is the quadratic y + h (s f + s^2/2 (f_new - f)).
// Local error -h^3/12 y''' (Milne), estimated from the second divided difference of f over the
// last two steps, y''' ~ 2 f[t_prev, t, t_new]; on the first step after a start or a jump, where
// there is no earlier step, from Simpson's rule with f at the interpolated midpoint. Both
// estimates are filtered by W^-1 (Hosea and Shampine, Appl. Numer. Math. 20:21-37, 1996), which
// keeps stiff components, which the estimate would otherwise see as huge, from stalling the step.
// The slope f_new is taken from the converged iteration, e / (h/2), not from a new evaluation.
#include "solvers/methods/trapezoidal.hpp"

#include <algorithm>

#include "solvers/methods/implicit_stepper.hpp"

namespace solvers {
namespace {

/// LU reuse: an LU whose h/2 is within this fraction of the present one still converges fast.
constexpr double luReuse = 0.2;

class Trapezoidal final : public ImplicitStepper {
public:
    Trapezoidal(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
        : ImplicitStepper(rhs, norm, n), yOlder_(n), f_(n), fNew_(n), fOld_(n),
          a_(n), b_(Vector::Zero(n)), e_(n), fLast_(n), estimate_(n), error_(n) {}

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        restart(dydt);   // the span may start where f jumps
    }

    Attempt attempt(double tNew) override {
        const double h = tNew - t_, c = h / 2, hOld = lastStep();
        for (;;) {
            if (!prepare(fExact_ ? &f_ : nullptr, tNew, c, luReuse))
                return {AttemptStatus::NewtonFailed, 0};
            a_ = y_ + c * f_;
            // Start on the parabola through the last three points (the secant after one step).
            // The slope f at the start would carry the undamped oscillation of stiff
            // components, times h |lambda|, into the start value; past values only carry it
            // times a bounded factor.
            if (points_ >= 3) {
                const double hOlder = tOld_ - tOlder_;
                e_ = (h / hOld) * (y_ - yOld_) +
                     (h * (h + hOld) / (hOld + hOlder)) * ((y_ - yOld_) / hOld - (yOld_ - yOlder_) / hOlder) -
                     c * f_;
            } else if (points_ == 2) {
                e_ = (h / hOld) * (y_ - yOld_) - c * f_;
            } else {
                e_ = c * f_;
            }
            newtonResult_ = newton_.solve(rhs_, matrix_, tNew, a_, b_, c, e_, yNew_, fLast_);
            if (newtonResult_.converged) break;
            if (matrix_.afterNewtonFailure() == NewtonRecovery::ShrinkStep)
                return {AttemptStatus::NewtonFailed, 0};
        }
        fNew_ = e_ / c;

        if (points_ >= 2) {
            // -h^3/12 y''' with y''' = 2 f[t_old, t, t_new].
            estimate_ = ((fNew_ - f_) / h - (f_ - fOld_) / hOld) * (-h * h * h / (6 * (h + hOld)));
        } else {
            // Simpson minus trapezoid over this step.
            error_ = y_ + h * (0.5 * f_ + 0.125 * (fNew_ - f_));
            rhs_(t_ + h / 2, error_, fLast_);
            estimate_ = (2 * h / 3) * (fLast_ - 0.5 * (f_ + fNew_));
        }
        matrix_.solve(estimate_, error_);
        tNew_ = tNew;
        return {AttemptStatus::Completed, norm_(error_, y_, yNew_)};
    }

    void accept() override {
        tOlder_ = tOld_;
        yOlder_.swap(yOld_);
        advance();
        fOld_.swap(f_);
        f_.swap(fNew_);
        points_ = std::min(points_ + 1, 3);
        fExact_ = false;
        matrix_.stepMoved();
        if (newtonResult_.rate > SimplifiedNewton::slowRate) matrix_.requestFreshJacobian();
    }

    void interpolate(double theta, Vector& y) const override {
        const double h = lastStep();
        y = yOld_ + (h * theta) * fOld_ + (h * theta * theta / 2) * (f_ - fOld_);
    }

    void restart(const Vector& dydt) override {
        f_ = dydt;
        fExact_ = true;
        points_ = 1;   // differences across a jump of f say nothing about y'''
        markJump();
    }

    int errorOrder() const override { return 2; }

private:
    double tOlder_ = 0;   // the time before tOld_
    int points_ = 1;   // points of the solution since the last start or jump, up to 3
    bool fExact_ = false;   // f_ is f(t, y) evaluated, not the slope of the iteration
    NewtonResult newtonResult_;
    Vector yOlder_, f_, fNew_, fOld_, a_, b_, e_, fLast_, estimate_, error_;
};

}  // namespace

std::unique_ptr<Stepper> makeTrapezoidal(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n) {
    return std::make_unique<Trapezoidal>(rhs, norm, n);
}

}  // namespace solvers
