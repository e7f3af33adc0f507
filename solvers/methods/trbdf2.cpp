// TR-BDF2: a trapezoidal stage to t + gamma h, then the second-order BDF through t, t + gamma h
// and t + h, with gamma = 2 - sqrt 2 so that both stages share one iteration matrix.
//
// R. E. Bank, W. M. Coughran, W. Fichtner, E. H. Grosse, D. J. Rose, R. K. Smith, IEEE Trans.
// CAD 4(4):436-451, 1985: the formula.
// M. E. Hosea, L. F. Shampine, Appl. Numer. Math. 20(1-2):21-37, 1996: the formula as a
// stiffly accurate ESDIRK in the stage values z_i = h f(Y_i), its order-3 companion for the
// error estimate, the estimate filtered by (I - d h J)^-1 so that it stays bounded on stiff
// components, the predictors of the stages (the first from the last step's interpolant), and the
// C1 piecewise cubic Hermite interpolant through (y, z_0), (y_gamma, z_gamma), (y_new, z_1).
// Each stage is solved by simplified Newton with W = I - d h J, d = gamma / 2.
#include "solvers/methods/trbdf2.hpp"

#include "solvers/hermite.hpp"
#include "solvers/implicit_tableaus.hpp"
#include "solvers/methods/implicit_stepper.hpp"

namespace solvers {
namespace {

class TRBDF2 final : public ImplicitStepper {
public:
    /// Its steps grow by orders of magnitude within a few steps after a fast transient (van der
    /// Pol, mu = 1000, ended 0.23 off at RelTol 1e-2 with the J of the jump kept 4e5 times
    /// longer steps later): a fresh J at every hundredfold growth costs a few per transient.
    static constexpr double jacobianReach = 100;

    TRBDF2(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
        : ImplicitStepper(rhs, norm, n, jacobianReach), yGamma_(n), f_(n), z0_(n), zGamma_(n),
          z1_(n), a_(n), b_(Vector::Zero(n)), e_(n), fLast_(n), error_(n), previousYGamma_(n),
          previousZGamma_(n), m0_(n), m1_(n) {}

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        restart(dydt);  // the span may start where f jumps
    }

    Attempt attempt(double tNew) override {
        const TRBDF2Coefficients& k = trbdf2;
        const double h = tNew - t_, c = k.d * h;
        for (;;) {
            if (!prepare(fExact_ ? &f_ : nullptr, tNew, c)) return {AttemptStatus::NewtonFailed, 0};
            z0_ = h * f_;
            // Trapezoidal stage: Y = y + d z0 + d z_gamma, started from the last step's
            // interpolant extended to t + gamma h when the step has not grown much, else from
            // z_gamma = z0.
            a_ = y_ + k.d * z0_;
            if (hasPrevious_ && std::abs(h) <= 2 * std::abs(lastStep())) {
                const double hPrevious = lastStep();
                const double u = 1 + k.gamma * h / ((1 - k.gamma) * hPrevious);
                m0_ = (1 - k.gamma) * previousZGamma_;
                m1_ = ((1 - k.gamma) * hPrevious) * f_;  // f_ is z_1 / h of that step
                cubicHermite(u, previousYGamma_, m0_, y_, m1_, 1, e_);
                e_ -= a_;
            } else {
                e_ = k.d * z0_;
            }
            NewtonResult r =
                newton_.solve(rhs_, matrix_, t_ + k.gamma * h, a_, b_, c, e_, yGamma_, fLast_);
            if (r.converged) {
                zGamma_ = e_ / k.d;
                slowest_ = r.rate;
                // BDF2 stage: Y = y + w z0 + w z_gamma + d z1.
                a_ = y_ + k.w * (z0_ + zGamma_);
                e_ = k.d * (k.predictor[0] * z0_ + k.predictor[1] * zGamma_);
                r = newton_.solve(rhs_, matrix_, tNew, a_, b_, c, e_, yNew_, fLast_);
                slowest_ = std::max(slowest_, r.rate);
            }
            if (r.converged) break;
            if (matrix_.afterNewtonFailure() == NewtonRecovery::ShrinkStep)
                return {AttemptStatus::NewtonFailed, 0};
        }
        z1_ = e_ / k.d;
        Vector& estimate = fLast_;  // the iterations' scratch, free now
        estimate = (k.bHat[0] - k.b[0]) * z0_ + (k.bHat[1] - k.b[1]) * zGamma_ +
                   (k.bHat[2] - k.b[2]) * z1_;
        matrix_.solve(estimate, error_);
        tNew_ = tNew;
        return {AttemptStatus::Completed, norm_(error_, y_, yNew_)};
    }

    void accept() override {
        advance();
        // Stiffly accurate: the last stage's slope is f at the new point.
        f_ = z1_ / lastStep();
        fExact_ = false;
        previousYGamma_ = yGamma_;
        previousZGamma_ = zGamma_;
        hasPrevious_ = true;
        stepAccepted(slowest_, SimplifiedNewton::oneStepSlowRate);
    }

    void interpolate(double theta, Vector& y) const override {
        const double gamma = trbdf2.gamma;
        // Slopes per unit of the local variable: z (per unit of theta) times the piece's length.
        if (theta <= gamma) {
            m0_ = gamma * z0_;
            m1_ = gamma * zGamma_;
            cubicHermite(theta / gamma, yOld_, m0_, yGamma_, m1_, 1, y);
        } else {
            m0_ = (1 - gamma) * zGamma_;
            m1_ = (1 - gamma) * z1_;
            cubicHermite((theta - gamma) / (1 - gamma), yGamma_, m0_, y_, m1_, 1, y);
        }
    }

    void restart(const Vector& dydt) override {
        f_ = dydt;
        fExact_ = true;
        hasPrevious_ = false;  // the interpolant does not reach across a jump of f
        markJump();
    }

    int errorOrder() const override { return 2; }

private:
    double slowest_ = 0;
    bool hasPrevious_ = false;  // the last accepted step's second piece is at hand
    bool fExact_ = false;       // f_ is f(t, y) evaluated, not the slope of the iteration
    Vector yGamma_, f_, z0_, zGamma_, z1_, a_, b_, e_, fLast_, error_;
    Vector previousYGamma_, previousZGamma_;  // of the last accepted step
    mutable Vector m0_, m1_;                  // interpolation workspace
};

}  // namespace

std::unique_ptr<Stepper> makeTRBDF2(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n) {
    return std::make_unique<TRBDF2>(rhs, norm, n);
}

}  // namespace solvers
