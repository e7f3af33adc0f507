#pragma once
// The one simplified Newton iteration of the implicit methods. Every implicit stage of the
// trapezoidal rule, TR-BDF2 and the NDFs is written as
//     find e with  e = c f(t, a + e) + b,   the stage value being y = a + e,
// and iterated with the fixed matrix W = I - c' J (c' the c of the LU in place, J possibly from an
// earlier point). Convergence is judged from the observed rate of contraction, after Shampine
// (SIAM J. Sci. Stat. Comput. 1(1):103-118, 1980): with rate r and latest correction d, the
// remaining error is about r/(1-r) |d|, which must be below a fraction of the tolerance; the
// iteration stops as failed when r >= 1 or when at the rate seen it could not meet the test
// within the allowed iterations. In `solve`, r is the slower of the norm's rate and that of each
// component whose correction still matters. All norms are the solve's error norm.
#include "solvers/error_norm.hpp"
#include "solvers/linear_system.hpp"
#include "solvers/rhs_evaluator.hpp"

namespace solvers {

/// Outcome of one stage iteration.
struct NewtonResult {
    bool converged = false;
    int iterations = 0;
    double rate = 0;  ///< last observed contraction of the corrections' norm (0 when unknown)
};

/// Simplified Newton for e = c f(t, a + e) + b, with workspace for states of size n.
class SimplifiedNewton {
public:
    static constexpr int maxIterations = 4;
    /// A converged iteration slower than this asks for a fresh Jacobian at the next step.
    static constexpr double slowRate = 0.5;
    /// The same for the one-step methods (Hairer and Wanner's figure for costly Jacobians, RADAU5).
    /// Their steps grow by orders of magnitude within a few steps after a fast transient, and a J
    /// from inside the transient makes W^-1 shrink the corrections of the slow components: the
    /// iteration then seems to converge fast while they barely move (van der Pol, mu = 1000,
    /// stayed on its slow branch past the fold with a J from the jump before).
    static constexpr double oneStepSlowRate = 0.1;

    SimplifiedNewton(Eigen::Index n, const ErrorNorm& norm);

    /// Iterates from the start value in e; on return y = a + e and fy = f at the last iterate
    /// before the final correction (as far as an evaluation was needed). `W` must be factored.
    NewtonResult solve(RhsEvaluator& rhs, IterationMatrix& W, double t, const Vector& a,
                       const Vector& b, double c, Vector& e, Vector& y, Vector& fy);

    /// Iterates from the start value in e until the correction that f at the latest iterate asks
    /// for is within the tolerance, and ends on that iterate, not corrected once more: on return
    /// y = a + e and fy = f(t, y) exactly. For a method that needs the slope at its result
    /// evaluated there; it costs no evaluation beyond the iteration's own. `W` must be factored.
    NewtonResult solveToEvaluatedPoint(RhsEvaluator& rhs, IterationMatrix& W, double t,
                                       const Vector& a, const Vector& b, double c, Vector& e,
                                       Vector& y, Vector& fy);

    /// Iteration tolerance: the remaining iteration error must be below this in the error norm.
    double tolerance() const { return tolerance_; }

private:
    /// The contraction from the previous correction to delta_ (of norm `size` against
    /// `previous`): that of the whole correction, or of a component whose corrections in both
    /// exceed the tolerance, whichever is slower.
    double contraction(double size, double previous, const Vector& y) const;

    const ErrorNorm& norm_;
    double tolerance_;
    Vector residual_, delta_, previousDelta_;
};

}  // namespace solvers
