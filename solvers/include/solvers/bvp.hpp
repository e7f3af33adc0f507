#pragma once
// Public interface of the boundary-value solver: y' = f(x, y, p) on [x_0, x_end] with n + np
// boundary conditions g(y(x_0), y(x_end), p) = 0 for n components and np unknown parameters p
// (np may be 0), solved by three-stage Lobatto IIIa collocation (fourth order) with control of
// the residual of the C1 cubic interpolant (Kierzenka and Shampine 2001, ACM TOMS 27(3)). The
// interval is fixed by the guess's mesh; an unknown period T is solved for by rescaling,
// y' = T f(y) on [0, 1], with g = (ya - yb, a phase condition on ya) (see solveBvp below).
//
// Where f jumps in x (breakpoints), the solver follows the initial-value library's convention
// for stop times: f at a breakpoint is the value that follows it, and the subinterval that ends
// there (as the one that ends at x_end) evaluates f at the last double before it.
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "solvers/ode.hpp"
#include "solvers/warning.hpp"

namespace solvers {

/// Boundary residuals, in place: res = g(ya, yb); res has n entries on entry.
using BcFunction = std::function<void(const Vector& ya, const Vector& yb, Vector& res)>;
/// Boundary Jacobians, in place: dBCdya = dg/dya, dBCdyb = dg/dyb, each n x n on entry.
using BcJacobianFunction =
    std::function<void(const Vector& ya, const Vector& yb, Matrix& dBCdya, Matrix& dBCdyb)>;

/// Right-hand side with parameters, in place: dydx = f(x, y, p); dydx has n entries on entry.
using ParamRhsFunction =
    std::function<void(double x, const Vector& y, const Vector& p, Vector& dydx)>;
/// Boundary residuals with parameters, in place: res = g(ya, yb, p), n + np entries on entry.
using ParamBcFunction =
    std::function<void(const Vector& ya, const Vector& yb, const Vector& p, Vector& res)>;
/// Boundary Jacobians with parameters, in place: dg/dya, dg/dyb ((n + np) x n) and dg/dp
/// ((n + np) x np), each of that size and zero on entry.
using ParamBcJacobianFunction =
    std::function<void(const Vector& ya, const Vector& yb, const Vector& p, Matrix& dBCdya,
                       Matrix& dBCdyb, Matrix& dBCdp)>;
/// Jacobians of a right-hand side with parameters, in place: dfdy (n x n) and dfdp (n x np).
using ParamJacobianFunction =
    std::function<void(double x, const Vector& y, const Vector& p, Matrix& dfdy, Matrix& dfdp)>;
/// Derivatives of f with respect to nq quantities q that are not solved for, in place: dfdq
/// (n x nq, zero on entry) at (x, y, p); p is empty for a problem without parameters.
using SensitivityFunction =
    std::function<void(double x, const Vector& y, const Vector& p, Matrix& dfdq)>;

/// Positions (row, column) of entries of a matrix.
using MatrixEntries = std::vector<std::pair<Eigen::Index, Eigen::Index>>;

/// Options of a boundary-value solve.
struct BvpOptions {
    /// The residual r = S' - f(x, S) of the interpolant S must satisfy, on every subinterval
    /// and for every component, ||r / max(|f|, AbsTol/RelTol)||_L2(subinterval) <= RelTol (x in
    /// the problem's own unit); boundary residual j, |g_j| <= max(RelTol |y_j|, AbsTol) / 10 with
    /// |y_j| the larger of |ya_j| and |yb_j|; the np conditions beyond those, |g_j| <= AbsTol / 10.
    double RelTol = 1e-3;
    double AbsTol = 1e-6;
    std::size_t NMax = 1000;                ///< largest number of mesh points
    JacobianFunction FJacobian;             ///< df/dy of f(x, y); empty: forward differences
    ParamJacobianFunction FJacobianParams;  ///< df/dy, df/dp of f(x, y, p); empty: differences
    /// Where df/dy may be nonzero, n x n (true where f_i may depend on y_j); empty: anywhere. The
    /// collocation Jacobian's products of two df/dy then run over these entries alone, so df/dy
    /// must be zero at every other entry.
    SparsityPattern JacobianPattern;
    /// Points strictly inside (x_0, x_end) where f may jump in x; any order, duplicates allowed,
    /// others ignored. Each is a mesh point from the start that refinement never moves or removes;
    /// the subinterval ending there sees f just before it, the one starting there f at it.
    std::vector<double> Breakpoints;
    bool Monodromy = false;  ///< also return the monodromy matrix of the solution
    bool Adjoint = false;    ///< also return the periodic adjoint of the solution
    /// When set, also return the solution's derivatives with respect to the Sensitivities
    /// quantities q that f depends on through FSensitivity (g must not depend on them).
    SensitivityFunction FSensitivity;
    Eigen::Index Sensitivities = 0;  ///< nq, the number of columns FSensitivity fills
    /// The positions (row, column) of the only entries of df/dq that FSensitivity sets, when it
    /// leaves every other entry as it is (zero); empty: any entry. With SensitivityWeights the
    /// solver then reads and clears these alone.
    MatrixEntries SensitivityPattern;
    /// With FSensitivity, when only a few linear functionals of d(y, p)/dq are wanted: their
    /// weights transposed, W^T (nw x (n M + np), a row per functional, columns ordered as the
    /// sensitivity's rows), for the found solution (its mesh x, values y and parameters p); the
    /// sensitivity then holds W^T d(y, p)/dq alone, from nw transposed solves in place of nq
    /// solves, run in the returned matrix itself.
    std::function<Matrix(const Eigen::VectorXd& x, const Matrix& y, const Vector& p)>
        SensitivityWeights;
    /// Take the guess's mesh as a guess too: Newton starts on the fewest of its points whose
    /// interpolant reproduces the others within the tolerance (breakpoints kept), coarsened
    /// further to fit NMax; a guess on which that start fails is solved on its own mesh.
    bool CoarsenGuess = false;
};

/// Work counters and the achieved accuracy of a solve.
struct BvpStats {
    long newtonIterations = 0;   ///< accepted Newton corrections, over all meshes
    long jacobians = 0;          ///< collocation Jacobians formed (one at the solution included)
    long meshModifications = 0;  ///< meshes after the first
    long rhsEvals = 0;           ///< evaluations of f, finite differences included
    long meshes = 0;             ///< meshes Newton's method ran on (meshModifications + 1)
    double maxResidual = 0;      ///< largest scaled subinterval residual on the final mesh
};

/// The final mesh, the solution values on it and the work done.
struct BvpResult {
    Eigen::VectorXd x;  ///< M mesh points, strictly increasing
    Matrix y;           ///< n x M; column j belongs to x[j]
    Vector p;           ///< the np parameters solved for (empty without)
    /// With the Monodromy option: d y(x_end) / d y(x_0) along the solution at fixed p, the
    /// product of the collocation's transfer matrices -B_i^-1 A_i (fourth-order accurate); its
    /// eigenvalues are the Floquet multipliers of a periodic solution. Empty otherwise.
    Matrix monodromy;
    /// With the Adjoint option: lambda, n x M, column j at x[j], the left null vector of the
    /// linearised collocation equations closed by periodicity (y(x_end) = y(x_0), p fixed), taken
    /// at the mesh points (lambda_j = -A_j^T w_j for the equations' coefficients w) and scaled so
    /// that lambda . f averages 1 over the interval (trapezoidal rule). For a periodic solution of
    /// an autonomous problem it is the infinitesimal phase response: lambda_j . dy is the advance,
    /// in units of x, that a small displacement dy at x_j causes (lambda . f is 1 at every point
    /// to the accuracy of the collocation). Without the multiplier 1 (a forced orbit) it is the
    /// direction closest to a null vector and means nothing. Empty otherwise.
    Matrix adjoint;
    /// With FSensitivity: d(y, p)/dq at the solution, (n M + np) x nq: rows n j .. n j + n - 1
    /// belong to x[j], the last np to p; one solve with the factored collocation Jacobian. With
    /// SensitivityWeights as well, W^T d(y, p)/dq (nw x nq). Empty otherwise.
    Matrix sensitivity;
    BvpStats stats;
    Warning warning;  ///< why the result is not a solution; empty identifier: it is one
};

/// Solves y' = f(x, y), bc(y(x_0), y(x_end)) = 0 from the guess y (n x N) on the mesh x (N).
/// Returns without a warning when the residual tolerance is met. Otherwise returns its last
/// result after setting the latest-warning record (non-empty identifier): the tolerance needs more
/// than NMax points, or Newton's method did not converge within its budget of iterations and mesh
/// refinements (a guess with more than NMax points, breakpoints added, is returned as it is; a
/// mesh cut to NMax that still asks for more points ends the solve). The monodromy, the adjoint
/// and the sensitivities come only with a solution returned without a warning. The adjoint and
/// the sensitivities use Newton's latest factors when it formed them on the final mesh at an
/// iterate whose every value (and parameter) lies within RelTol, relative to max(|y|,
/// AbsTol/RelTol), of the solution's, which changes them by about as much relative (less than
/// the collocation's own error in them); otherwise, and always for the monodromy, the collocation
/// Jacobian is formed and factored once more at the solution. Raises SolverError for a
/// mesh that is not strictly increasing or has fewer than two points, a guess whose row count
/// differs from the size of f or whose column count differs from the mesh's, a value of f or bc
/// that is not finite at the guess, and a singular collocation Jacobian; errors of f propagate.
BvpResult solveBvp(const RhsFunction& f, const BcFunction& bc, const BcJacobianFunction& bcjac,
                   const Eigen::VectorXd& x, const Matrix& y, const BvpOptions& options = {});

/// The same for f(x, y, p) and g(ya, yb, p) of n + np conditions, from the parameter guess p
/// (np entries); the result's p holds the parameters found. For an autonomous orbit of unknown
/// period T: x on [0, 1], f = T F(y) with p = (T), g = (ya - yb, phase(ya)), where phase is a
/// scalar that fixes the shift along the orbit, e.g. (ya - y*) . F(y*) with y* the guess at 0.
/// Raises SolverError as above, and for a g of other than n + np components.
BvpResult solveBvp(const ParamRhsFunction& f, const ParamBcFunction& bc,
                   const ParamBcJacobianFunction& bcjac, const Eigen::VectorXd& x, const Matrix& y,
                   const Vector& p, const BvpOptions& options = {});

}  // namespace solvers
