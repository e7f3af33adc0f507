// The modified Rosenbrock formula of order 2 with an order-3 error estimate.
//
// L. F. Shampine, M. W. Reichelt, SIAM J. Sci. Comput. 18(1):1-22, 1997, section 4.1: a
// W-method (order 2 whatever the Jacobian) with W = I - h d J, d = 1/(2 + sqrt 2), which is
// L-stable; the time derivative T of f enters every stage because f depends on t.
// With F0 = f(t, y):
//     k1 = W^-1 (F0 + h d T),             F1 = f(t + h/2, y + h/2 k1)
//     k2 = W^-1 (F1 - k1) + k1,           y_new = y + h k2,  F2 = f(t + h, y_new)
//     k3 = W^-1 (F2 - e32 (k2 - F1) - 2 (k1 - F0) + h d T)
//     error = h/6 (k1 - 2 k2 + k3)
// and the free interpolant y(t + s h) = y + h (s(1-s) k1 + s(s-2d) k2) / (1-2d).
// J and T are evaluated at the start of every step, by finite differences.
#include "solvers/methods/rosenbrock23.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solvers/implicit_tableaus.hpp"
#include "solvers/methods/implicit_stepper.hpp"

namespace solvers {
namespace {

class Rosenbrock23 final : public ImplicitStepper {
public:
    Rosenbrock23(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
        : ImplicitStepper(rhs, norm, n), F0_(n), F1_(n), F2_(n), T_(n), k1_(n), k2_(n), k3_(n),
          work1_(n), work2_(n) {}

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        restart(dydt);  // the span may start where f jumps
    }

    Attempt attempt(double tNew) override {
        const double h = tNew - t_;
        const double d = rosenbrock23.d;
        // A singular W fails the attempt like a failed stage iteration: a shorter step follows.
        if (!matrix_.jacobianCurrent()) {
            timeDerivative(h);
            const bool factored = prepare(&F0_, tNew, h * d, 0);
            startsAtJump_ = false;
            if (!factored) return {AttemptStatus::NewtonFailed, 0};
        } else if (!matrix_.factor(h * d)) {
            return {AttemptStatus::NewtonFailed, 0};
        }

        work1_ = F0_ + (h * d) * T_;
        matrix_.solve(work1_, k1_);
        work2_ = y_ + (h / 2) * k1_;
        rhs_(t_ + h / 2, work2_, F1_);
        work1_ = F1_ - k1_;
        matrix_.solve(work1_, k2_);
        k2_ += k1_;
        yNew_ = y_ + h * k2_;
        rhs_(tNew, yNew_, F2_);
        work1_ = F2_ - rosenbrock23.e32 * (k2_ - F1_) - 2 * (k1_ - F0_) + (h * d) * T_;
        matrix_.solve(work1_, k3_);
        work1_ = (h / 6) * (k1_ - 2 * k2_ + k3_);
        tNew_ = tNew;
        return {AttemptStatus::Completed, norm_(work1_, y_, yNew_)};
    }

    void accept() override {
        advance();
        F0_.swap(F2_);  // f at the new point: the first stage of the next step
        matrix_.stepMoved();
        matrix_.requestFreshJacobian();  // a fresh J at every step
    }

    void interpolate(double theta, Vector& y) const override {
        const double h = lastStep(), d = rosenbrock23.d;
        const double w1 = theta * (1 - theta) / (1 - 2 * d),
                     w2 = theta * (theta - 2 * d) / (1 - 2 * d);
        y = yOld_ + (h * w1) * k1_ + (h * w2) * k2_;
    }

    void restart(const Vector& dydt) override {
        F0_ = dydt;
        startsAtJump_ = true;
        markJump();
    }

    int errorOrder() const override { return 2; }

private:
    /// T = df/dt at the step start by a forward difference that stays inside the step, so that
    /// it never reaches past a stop time. After a restart at a jump of f the derivative at the
    /// start may belong to either side, so both points of the difference are taken inside.
    void timeDerivative(double h) {
        const double direction = h >= 0 ? 1 : -1;
        const double delta = std::min(
            std::sqrt(std::numeric_limits<double>::epsilon()) * std::max(std::abs(t_), std::abs(h)),
            std::abs(h) / 2);
        const double t1 = t_ + direction * delta, t2 = t_ + 2 * direction * delta;
        rhs_(t2, y_, work1_);
        if (startsAtJump_) {
            rhs_(t1, y_, work2_);
            T_ = (work1_ - work2_) / (t2 - t1);
        } else {
            T_ = (work1_ - F0_) / (t2 - t_);
        }
    }

    bool startsAtJump_ = false;  // the step starts where f jumps
    Vector F0_, F1_, F2_, T_, k1_, k2_, k3_, work1_, work2_;
};

}  // namespace

std::unique_ptr<Stepper> makeRosenbrock23(RhsEvaluator& rhs, const ErrorNorm& norm,
                                          Eigen::Index n) {
    return std::make_unique<Rosenbrock23>(rhs, norm, n);
}

}  // namespace solvers
