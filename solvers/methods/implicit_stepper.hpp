#pragma once
// What the implicit steppers share: the iteration matrix with its Jacobian and refresh rule, the
// simplified Newton iteration, and the work counters they report.
#include <cmath>
#include <limits>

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
    void useJacobianPattern(const SparsityPattern& pattern) override {
        matrix_.usePattern(pattern);
    }

    void addWork(SolverStats& stats) const override {
        stats.jacobians += work_.jacobians;
        stats.factorizations += work_.factorizations;
        stats.linearSolves += work_.linearSolves;
        stats.jacobianEvals += work_.jacobianEvals;
    }

protected:
    /// LU reuse: an LU whose c is within this fraction of the present one still converges fast.
    static constexpr double luReuse = 0.2;

    /// `jacobianReach`: a J kept across steps is evaluated anew once c exceeds this multiple of
    /// the c it was first factored with (infinite: kept while the iteration converges fast).
    ImplicitStepper(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n,
                    double jacobianReach = std::numeric_limits<double>::infinity())
        : Stepper(n), rhs_(rhs), norm_(norm), matrix_(n, work_),
          jacobian_([this](double t, const Vector& y, Vector& dydt) { jacobianRhs(t, y, dydt); },
                    norm.absTol()),
          newton_(n, norm), jacobianReach_(jacobianReach), fHere_(n) {}

    /// Makes W = I - c J ready for a step from the current point (t_, y_) towards tNew: a
    /// Jacobian first when one is wanted (f is evaluated there for it unless `fExact` already
    /// holds f(t_, y_)), then the LU unless the one in place has a c within `relativeChange`.
    /// False when W is singular.
    bool prepare(const Vector* fExact, double tNew, double c, double relativeChange = luReuse) {
        // W's error from an old J is c times J's: one that served short steps, as in a fast
        // transient, can make W^-1 all but cancel the corrections of a component under far longer
        // ones, and the iteration then seems to converge while it stays where it was.
        if (!matrix_.jacobianCurrent() && std::abs(c) > jacobianReach_ * jacobianC_)
            matrix_.requestFreshJacobian();
        if (matrix_.wantsJacobian()) {
            jacobianC_ = std::abs(c);
            // At a jump of f the evaluations at t itself may belong to the side the step
            // leaves; differences taken just inside the step describe the side it enters.
            const double t = atJump_ ? std::nextafter(t_, tNew) : t_;
            if (atJump_) fExact = nullptr;
            if (!fExact && !jacobian_.analytic()) {
                jacobianRhs(t, y_, fHere_);
                fExact = &fHere_;
            }
            jacobian_.update(matrix_, t, y_, fExact ? *fExact : fHere_);
            atJump_ = false;
        }
        return matrix_.factor(c, relativeChange);
    }

    /// The step was accepted after stage iterations whose slowest contraction rate was
    /// `slowestRate`: J belongs to an earlier point now, and an iteration slower than `slowRate`
    /// asks for a fresh one.
    void stepAccepted(double slowestRate, double slowRate = SimplifiedNewton::slowRate) {
        matrix_.stepMoved();
        if (slowestRate > slowRate) matrix_.requestFreshJacobian();
    }

    /// Records that the step start is a point where f jumps: J is re-evaluated there.
    void markJump() {
        atJump_ = true;
        matrix_.stepMoved();
        matrix_.requestFreshJacobian();
    }

    RhsEvaluator& rhs_;
    const ErrorNorm& norm_;
    SolverStats work_;  // only the linear-algebra and Jacobian counters are used
    IterationMatrix matrix_;
    JacobianUpdater jacobian_;
    SimplifiedNewton newton_;

private:
    /// An evaluation of f made only for a difference Jacobian.
    void jacobianRhs(double t, const Vector& y, Vector& dydt) {
        rhs_(t, y, dydt);
        ++work_.jacobianEvals;
    }

    double jacobianReach_;
    double jacobianC_ = 0;  // |c| of the first W formed with the J in place
    Vector fHere_;
    bool atJump_ = false;
};

}  // namespace solvers
