// Damped Newton iteration on the collocation equations. The step length is chosen by the
// affine-invariant test of Ascher, Mattheij and Russell: the Newton correction computed with the
// current factors must shrink, ||J^-1 R(y + a dy)||^2 < (1 - 2 sigma a) ||J^-1 R(y)||^2. After a
// full step that shrank the correction tenfold the Jacobian is kept for the next iteration; it is
// formed anew after any other step, and when a kept Jacobian no longer gives a decrease.
#include <cmath>

#include "solvers/bvp/stages.hpp"

namespace solvers::bvp {
namespace {

constexpr int kMaxIterations = 10;   // corrections per mesh
constexpr int kMaxHalvings = 4;
constexpr double kSigma = 0.2;
constexpr double kKeepJacobian = 0.01;   // largest ratio of squared corrections that keeps J
// The collocation equations are solved well enough when what is left of them uses this share of
// the residual tolerance.
constexpr double kNewtonShare = 0.1;

// The midpoint residual of S is 1.5 Phi_i / h_i (S' - f at the midpoint, exactly), so this is
// the part of the residual estimate that an unsolved Phi_i contributes, measured in the same
// scaled L2 norm over the subinterval.
bool converged(const Problem& p, const Collocation& c) {
    const double floor = p.options.AbsTol / p.options.RelTol;
    const Index n = p.n, N = c.points();
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        const double part = 1.5 / std::sqrt(h) *
                            (c.residual.segment(i * n, n).array().abs() /
                             c.fmid.col(i).array().abs().max(floor))
                                .maxCoeff();
        if (!(part <= kNewtonShare * p.options.RelTol)) return false;
    }
    return c.residual.tail(n).cwiseAbs().maxCoeff() <= p.options.AbsTol;
}

}  // namespace

NewtonOutcome newton(const Problem& p, Collocation& c, CollocationJacobian& jacobian,
                     BvpStats& stats) {
    const Index n = p.n, N = c.points();
    bool factored = false;    // factors exist (perhaps of an earlier iterate)
    bool atIterate = false;   // they were formed at the current iterate
    Collocation trial = c;
    for (int iteration = 0;;) {
        if (converged(p, c)) return NewtonOutcome::Converged;
        if (iteration == kMaxIterations) return NewtonOutcome::Failed;
        if (!factored) {
            jacobian.factor(c);
            ++stats.jacobians;
            factored = atIterate = true;
        }
        const Vector step = -jacobian.solve(c.residual);
        if (!step.allFinite()) throw SolverError(text(Outcome::SingularJacobian));
        const double cost = step.squaredNorm();

        double alpha = 1, trialCost = 0;
        bool accepted = false;
        for (int halving = 0; halving <= kMaxHalvings && !accepted; ++halving) {
            if (halving > 0) alpha /= 2;
            trial.y = c.y + alpha * step.reshaped(n, N);
            if (!collocationResidual(p, trial)) continue;
            trialCost = jacobian.solve(trial.residual).squaredNorm();
            accepted = trialCost < (1 - 2 * kSigma * alpha) * cost;
        }
        if (!accepted) {
            if (atIterate) return NewtonOutcome::Failed;
            factored = false;  // the kept Jacobian is stale: form it here and try again
            continue;
        }
        std::swap(c, trial);
        ++iteration;
        ++stats.newtonIterations;
        atIterate = false;
        factored = alpha == 1 && trialCost <= kKeepJacobian * cost;
    }
}

}  // namespace solvers::bvp
