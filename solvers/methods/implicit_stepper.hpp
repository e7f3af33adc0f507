#pragma once
// What the implicit steppers share: the iteration matrix with its Jacobian and refresh rule, the
// simplified Newton iteration, and the work counters they report.
#include <cmath>

#include "solvers/error_norm.hpp"
#include "solvers/linear_system.hpp"
#include "solvers/newton.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Base of the steppers that solve with W = I - c J.
class ImplicitStepper : public Stepper {
public:
    void useJacobian(const JacobianFunction& jacobian) override { jacobian_.useAnalytic(jacobian); }

    void addWork(SolverStats& stats) const override {
        stats.jacobians += work_.jacobians;
        stats.factorizations += work_.factorizations;
        stats.linearSolves += work_.linearSolves;
    }

protected:
    ImplicitStepper(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
        : rhs_(rhs),
          norm_(norm),
          matrix_(n, work_),
          jacobian_([&rhs](double t, const Vector& y, Vector& dydt) { rhs(t, y, dydt); },
                    norm.absTol()),
          newton_(n, norm),
          fHere_(n) {}

    /// Makes W = I - c J ready for a step from (t, y) towards tNew: a Jacobian first when one
    /// is wanted (f is evaluated at (t, y) for it unless `fExact` already holds f(t, y)), then
    /// the LU unless the one in place has a c within `relativeChange`. False when W is singular.
    bool prepare(double t, const Vector& y, const Vector* fExact, double tNew, double c,
                 double relativeChange) {
        if (matrix_.wantsJacobian()) {
            if (atJump_) {
                // At a jump of f the evaluations at t itself may belong to the side the step
                // leaves; differences taken just inside the step describe the side it enters.
                t = std::nextafter(t, tNew);
                fExact = nullptr;
            }
            if (!fExact && !jacobian_.analytic()) {
                rhs_(t, y, fHere_);
                fExact = &fHere_;
            }
            jacobian_.update(matrix_, t, y, fExact ? *fExact : fHere_);
            atJump_ = false;
        }
        return matrix_.factor(c, relativeChange);
    }

    /// prepare() for a stepper that does not mark jumps: J is taken at t itself.
    bool prepare(double t, const Vector& y, const Vector* fExact, double c, double relativeChange) {
        return prepare(t, y, fExact, t, c, relativeChange);
    }

    /// Records that the step start is a point where f jumps: J is re-evaluated there.
    void markJump() {
        atJump_ = true;
        matrix_.stepMoved(true);
    }

    RhsEvaluator& rhs_;
    const ErrorNorm& norm_;
    SolverStats work_;   // only the linear-algebra counters are used
    IterationMatrix matrix_;
    JacobianUpdater jacobian_;
    SimplifiedNewton newton_;

private:
    Vector fHere_;
    bool atJump_ = false;
};

}  // namespace solvers
