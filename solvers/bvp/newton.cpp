// Damped Newton iteration on the collocation equations. The step length is chosen by the
// affine-invariant test of Ascher, Mattheij and Russell: the Newton correction computed with the
// current factors must shrink, ||J^-1 R(y + a dy)||^2 < (1 - 2 sigma a) ||J^-1 R(y)||^2. After a
// full step that shrank the correction tenfold the Jacobian is kept for the next iteration; it is
// formed anew after any other step, and when a kept Jacobian no longer gives a decrease.
// When even a fresh Jacobian gives no decrease, the solutions may form a family (an autonomous
// problem over its period: every phase shift is a solution) and J is nearly singular along the
// family's direction, which swamps the correction; the iteration then goes on with corrections
// from which that direction, found by inverse iteration, is removed (a least-change correction).
// Acceptance still rests on the residual alone, so a step whose result solves the equations is
// taken without testing its correction.
#include <cmath>

#include "solvers/bvp/stages.hpp"

namespace solvers::bvp {
namespace {

constexpr int kMaxIterations = 10;  // corrections per mesh
constexpr int kMaxHalvings = 4;
constexpr double kSigma = 0.2;
constexpr double kKeepJacobian = 0.01;  // largest ratio of squared corrections that keeps J
// The equations are solved well enough when what is left of them uses this share of the tolerance.
constexpr double kNewtonShare = 0.1;

// The midpoint residual of S is 1.5 Phi_i / h_i (S' - f at the midpoint, exactly), so this is
// the part of the residual estimate that an unsolved Phi_i contributes, measured in the same
// scaled L2 norm over the subinterval.
bool converged(const Problem& p, const Collocation& c) {
    const double floor = p.options.AbsTol / p.options.RelTol;
    const Index n = p.n, N = c.points();
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        const double part =
            1.5 / std::sqrt(h) *
            (c.residual.segment(i * n, n).array().abs() / c.fmid.col(i).array().abs().max(floor))
                .maxCoeff();
        if (!(part <= kNewtonShare * p.options.RelTol)) return false;
    }
    // Boundary residuals measured like the library's error test, against the end values; the np
    // conditions that fix the parameters against AbsTol.
    const Eigen::ArrayXd size = c.y.col(0).cwiseAbs().cwiseMax(c.y.col(N - 1).cwiseAbs()).array();
    const Eigen::ArrayXd allowed = (p.options.RelTol * size).max(p.options.AbsTol);
    const Eigen::ArrayXd g = c.residual.tail(n + p.np).array().abs();
    return (g.head(n) <= kNewtonShare * allowed).all() &&
           (g.tail(p.np) <= kNewtonShare * p.options.AbsTol).all();
}

// The direction in which J is closest to singular, by three steps of inverse iteration (a tiny
// singular value multiplies its component by its inverse at every step).
Vector nearNullDirection(const CollocationJacobian& jacobian, Index size) {
    Vector v = Vector::Ones(size).normalized();
    for (int k = 0; k < 3; ++k) v = jacobian.solve(v).normalized();
    return v;
}

}  // namespace

NewtonOutcome newton(const Problem& p, Collocation& c, CollocationJacobian& jacobian,
                     BvpStats& stats) {
    const Index n = p.n, N = c.points(), size = c.unknowns();
    bool factored = false;   // factors exist (perhaps of an earlier iterate)
    bool atIterate = false;  // they were formed at the current iterate
    bool family = false;     // corrections leave out the near-null direction
    Vector null;
    auto correction = [&](const Vector& residual) {
        Vector d = -jacobian.solve(residual);
        if (family) d -= null.dot(d) * null;
        return d;
    };
    Collocation trial = c;
    for (int iteration = 0;;) {
        if (converged(p, c)) return NewtonOutcome::Converged;
        if (iteration == kMaxIterations) return NewtonOutcome::Failed;
        if (!factored) {
            jacobian.factor(c);
            ++stats.jacobians;
            factored = atIterate = true;
            if (family) null = nearNullDirection(jacobian, size);
        }
        const Vector step = correction(c.residual);
        if (!step.allFinite()) throw SolverError(text(Outcome::SingularJacobian));
        const double cost = step.squaredNorm();

        double alpha = 1, trialCost = 0;
        bool accepted = false;
        for (int halving = 0; halving <= kMaxHalvings && !accepted; ++halving) {
            if (halving > 0) alpha /= 2;
            trial.y = c.y + alpha * step.head(n * N).reshaped(n, N);
            trial.p = c.p + alpha * step.tail(p.np);
            if (!collocationResidual(p, trial)) continue;
            if (converged(p, trial)) {  // solved: the test's solve would decide nothing
                std::swap(c, trial);
                ++stats.newtonIterations;
                return NewtonOutcome::Converged;
            }
            trialCost = correction(trial.residual).squaredNorm();
            accepted = trialCost < (1 - 2 * kSigma * alpha) * cost;
        }
        if (!accepted) {
            if (atIterate && family) return NewtonOutcome::Failed;
            if (atIterate) {  // perhaps a family of solutions: try again without its direction
                family = true;
                null = nearNullDirection(jacobian, size);
            }
            factored = factored && atIterate;  // a kept Jacobian is stale: form it here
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
