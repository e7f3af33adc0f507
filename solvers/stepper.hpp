#pragma once
// The contract every one-step or multistep method implements so that the one driver can run it.
// The driver owns the time line: it chooses each step end, runs the accept/reject loop, honours
// MaxStep, stop times and the span end, issues the too-small-step warning and makes the only
// output calls. A stepper owns its workspace, its formulas and its error estimate.
//
// Call sequence: start, then repeatedly attempt until one is accepted, accept, optionally
// interpolate (any number of times); restart after a step that ended on a stop time.
// A multistep method adapts its history to whatever step the driver asks for; one that chooses
// its own step sizes and orders does so in factorAfterAccept and factorAfterReject.
// The base holds the points every method keeps: the current one, the one before it and the
// candidate of the latest attempt, advanced by swapping buffers; a method adds its formulas, its
// history and its interpolant.
// Evaluations of f go through the RhsEvaluator the stepper was built with; the error estimate is
// measured with the ErrorNorm it was built with.
#include "solvers/ode.hpp"
#include "solvers/step_control.hpp"

namespace solvers {

/// Outcome of an attempted step apart from its error.
enum class AttemptStatus {
    Completed,     ///< a candidate and its error norm are ready
    NewtonFailed,  ///< the implicit stage iteration did not converge; no candidate
};

/// What an attempted step reports to the driver.
struct Attempt {
    AttemptStatus status = AttemptStatus::Completed;
    double errorNorm = 0;  ///< in the ErrorNorm; the step passes when <= 1
};

/// One initial-value method, stepped by the driver.
class Stepper {
public:
    virtual ~Stepper() = default;

    /// Begins at (t, y) where f(t, y) = dydt; sizes the workspace once for the whole solve.
    virtual void start(double t, const Vector& y, const Vector& dydt) = 0;

    /// Computes a candidate step from the current time to exactly tNew and its error; the
    /// current point is unchanged until accept.
    virtual Attempt attempt(double tNew) = 0;

    /// Makes the latest completed candidate the current point.
    virtual void accept() = 0;

    /// State at t_old + theta (t_new - t_old), 0 <= theta <= 1, on the step last accepted; valid
    /// until the next attempt or restart.
    virtual void interpolate(double theta, Vector& y) const = 0;

    /// Continues from the current point, where f jumped, with its fresh derivative dydt: the
    /// derivative from the old side and any history across the jump are dropped. A method whose
    /// errorOrder() drops here is given a fresh initial step by the driver.
    virtual void restart(const Vector& dydt) = 0;

    /// Order of the local error estimate of the next step (the controller's exponent is 1/(q+1)).
    virtual int errorOrder() const = 0;

    /// Factor for the size of the next step after accept, from that step's error norm; the
    /// driver's controller unless the method chooses its step sizes (and orders) itself.
    virtual double factorAfterAccept(double errorNorm, bool rejectedBefore) {
        return StepController::afterAccept(errorNorm, errorOrder(), rejectedBefore);
    }

    /// Factor for the size of the retry after a rejected attempt with that error norm; the
    /// driver's controller unless the method chooses its step sizes (and orders) itself.
    virtual double factorAfterReject(double errorNorm) {
        return StepController::afterReject(errorNorm, errorOrder());
    }

    /// Current time.
    double time() const { return t_; }

    /// Current state.
    const Vector& state() const { return y_; }

    /// Adds the work the stepper counts itself (Jacobians, factorisations, linear solves).
    virtual void addWork(SolverStats&) const {}

    /// Supplies df/dy, valid for the whole solve; a method that needs no Jacobian ignores it.
    virtual void useJacobian(const JacobianFunction&) {}

    /// Supplies where df/dy may be nonzero (n x n), for the whole solve; ignored like useJacobian.
    virtual void useJacobianPattern(const SparsityPattern&) {}

protected:
    /// Points for states of size n.
    explicit Stepper(Eigen::Index n) : y_(n), yOld_(n), yNew_(n) {}

    /// Makes (t, y) the current point.
    void startAt(double t, const Vector& y) {
        t_ = t;
        y_ = y;
    }

    /// Makes the candidate (tNew_, yNew_) the current point and the current one the previous.
    void advance() {
        tOld_ = t_;
        t_ = tNew_;
        yOld_.swap(y_);
        y_.swap(yNew_);
    }

    /// Length of the step last accepted, t_ - tOld_ (negative on a backward span).
    double lastStep() const { return t_ - tOld_; }

    /// Current, previous, candidate time (attempt sets tNew_).
    double t_ = 0, tOld_ = 0, tNew_ = 0;
    Vector y_, yOld_, yNew_;  ///< the states at those times (attempt fills yNew_)
};

}  // namespace solvers
