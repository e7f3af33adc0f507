#pragma once
// The iteration matrix W = I - c J shared by the implicit methods (c = gamma h of the formula),
// its Jacobian J and its LU factorisation, with the one rule for refreshing each: J is kept
// across steps and re-evaluated only when an iteration fails with a J from an earlier point or
// has converged slowly; the LU is re-formed when J changes or c has moved too far from the c it
// was formed with. Everything is sized once; nothing allocates afterwards. With a pattern of J
// the LU is sparse while its pivot order suits the values, and partial pivoting's otherwise.
#include <optional>
#include <vector>

#include "solvers/fd_jacobian.hpp"
#include "solvers/ode.hpp"
#include "solvers/sparse_lu.hpp"

namespace solvers {

/// What to do after the stage iteration failed.
enum class NewtonRecovery {
    RetryWithFreshJacobian,  ///< J was from an earlier point: evaluate it here, try the same step
    ShrinkStep,              ///< J is current: only a shorter step can help
};

/// W = I - c J with its Jacobian, LU and refresh rule, counting into `stats`.
class IterationMatrix {
public:
    IterationMatrix(Eigen::Index n, SolverStats& stats);

    /// True when J must be evaluated before the next factorisation.
    bool wantsJacobian() const { return !hasJacobian_ || freshWanted_; }
    /// True when J was evaluated at the current step's start point.
    bool jacobianCurrent() const { return current_; }
    /// Storage for J; call jacobianEvaluated() after filling it.
    Matrix& jacobian() { return J_; }
    const Matrix& jacobian() const { return J_; }
    /// Records a new J at the current point; the LU is re-formed on next use.
    void jacobianEvaluated();
    /// J is zero outside `pattern` (n x n): the LU skips what cannot be nonzero.
    void usePattern(const SparsityPattern& pattern) { sparse_.emplace(pattern); }

    /// Makes the LU that of I - c J, re-forming it unless the one in place was formed from the
    /// same J with a c within `relativeChange` of this one. False when W is singular.
    bool factor(double c, double relativeChange = 0);
    /// The c of the LU in place.
    double factoredC() const { return factoredC_; }
    /// Drops the LU; the next factor() re-forms it.
    void dropFactorization() { factored_ = false; }

    /// x = W^-1 b; x and b must be different vectors.
    void solve(const Vector& b, Vector& x);

    /// The step start moved to a new point: J no longer belongs to it, but is kept while it works.
    void stepMoved() { current_ = false; }
    /// Asks for J to be evaluated anew before the next factorisation.
    void requestFreshJacobian() { freshWanted_ = true; }
    /// Rule after a failed iteration: a fresh J if the present one is from an earlier point.
    NewtonRecovery afterNewtonFailure();

private:
    /// W = I - c J in the sparse pivot order; false when that order does not suit W's values.
    bool factorSparse(double c);
    /// W = I - c J by partial pivoting.
    void factorDense(double c);

    Matrix J_, W_;  // after factor(): W's L (unit diagonal implied) and U in place (see SparseLu)
    std::vector<Eigen::Index> pivots_;  // row k was exchanged with row pivots_[k], in order
    std::optional<SparseLu> sparse_;    // the analysis of J's pattern, when one was given
    SolverStats& stats_;
    bool hasJacobian_ = false, current_ = false, freshWanted_ = false, factored_ = false;
    bool factoredSparse_ = false;  // the LU in place is in sparse_'s order
    double factoredC_ = 0;
};

/// The Jacobian source of the implicit methods: the one finite-difference Jacobian, evaluated
/// through the solve's counted right-hand side, into an IterationMatrix.
class JacobianUpdater {
public:
    /// `f` evaluates the right-hand side of the solve; `threshold` is the smallest magnitude
    /// an increment is scaled by (AbsTol).
    JacobianUpdater(RhsFunction f, double threshold) : f_(std::move(f)), fd_(threshold) {}

    /// From now on J comes from `jacobian` (which must outlive the updater), not from differences.
    void useAnalytic(const JacobianFunction& jacobian) { analytic_ = &jacobian; }
    /// True when J comes from the caller's function.
    bool analytic() const { return analytic_ != nullptr; }

    /// J at (t, y), where f0 = f(t, y), into `matrix`.
    void update(IterationMatrix& matrix, double t, const Vector& y, const Vector& f0) {
        if (analytic_)
            (*analytic_)(t, y, matrix.jacobian());
        else
            fd_.compute(f_, t, y, f0, matrix.jacobian());
        matrix.jacobianEvaluated();
    }

private:
    RhsFunction f_;
    FdJacobian fd_;
    const JacobianFunction* analytic_ = nullptr;
};

}  // namespace solvers
