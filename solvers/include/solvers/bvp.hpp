#pragma once
// Public interface of the boundary-value solver: y' = f(x, y) on [x_0, x_end] with n boundary
// conditions g(y(x_0), y(x_end)) = 0, solved by three-stage Lobatto IIIa collocation (fourth
// order) with control of the residual of the C1 cubic interpolant (Kierzenka and Shampine 2001,
// ACM TOMS 27(3)). No parameters are solved for: the interval is fixed by the guess's mesh.
#include <cstddef>
#include <functional>

#include <Eigen/Core>

#include "solvers/ode.hpp"
#include "solvers/warning.hpp"

namespace solvers {

/// Boundary residuals, in place: res = g(ya, yb); res has n entries on entry.
using BcFunction = std::function<void(const Vector& ya, const Vector& yb, Vector& res)>;
/// Boundary Jacobians, in place: dBCdya = dg/dya, dBCdyb = dg/dyb, each n x n on entry.
using BcJacobianFunction =
    std::function<void(const Vector& ya, const Vector& yb, Matrix& dBCdya, Matrix& dBCdyb)>;

/// Options of a boundary-value solve.
struct BvpOptions {
    /// The residual r = S' - f(x, S) of the interpolant S must satisfy, on every subinterval
    /// and for every component, ||r / max(|f|, AbsTol/RelTol)||_L2(subinterval) <= RelTol (x in
    /// the problem's own unit); boundary residual j, |g_j| <= max(RelTol |y_j|, AbsTol) / 10 with
    /// |y_j| the larger of |ya_j| and |yb_j|.
    double RelTol = 1e-3;
    double AbsTol = 1e-6;
    std::size_t NMax = 1000;       ///< largest number of mesh points
    JacobianFunction FJacobian;    ///< df/dy; empty: forward differences
};

/// Work counters and the achieved accuracy of a solve.
struct BvpStats {
    long newtonIterations = 0;     ///< accepted Newton corrections, over all meshes
    long jacobians = 0;            ///< collocation Jacobians formed and factored
    long meshModifications = 0;    ///< meshes after the first
    long rhsEvals = 0;             ///< evaluations of f, finite differences included
    double maxResidual = 0;        ///< largest scaled subinterval residual on the final mesh
};

/// The final mesh, the solution values on it and the work done.
struct BvpResult {
    Eigen::VectorXd x;             ///< M mesh points, strictly increasing
    Matrix y;                      ///< n x M; column j belongs to x[j]
    BvpStats stats;
};

/// Solves y' = f(x, y), bc(y(x_0), y(x_end)) = 0 from the guess y (n x N) on the mesh x (N).
/// Returns without a warning when the residual tolerance is met. Otherwise returns its last
/// result after setting the latest-warning record (non-empty identifier): the tolerance needs more
/// than NMax points, or Newton's method did not converge within its budget of iterations and mesh
/// refinements (a guess with more than NMax points is returned unchanged). Raises SolverError for a
/// mesh that is not strictly increasing or has fewer than two points, a guess whose row count
/// differs from the size of f or whose column count differs from the mesh's, a value of f or bc
/// that is not finite at the guess, and a singular collocation Jacobian; errors of f propagate.
BvpResult solveBvp(const RhsFunction& f, const BcFunction& bc, const BcJacobianFunction& bcjac,
                   const Eigen::VectorXd& x, const Matrix& y, const BvpOptions& options = {});

}  // namespace solvers
