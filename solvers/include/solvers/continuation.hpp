#pragma once
// Public interface of the continuation solver: the curve of solutions of a problem with one free
// parameter, followed by pseudo-arclength steps (a tangent predictor and a Newton corrector
// orthogonal to it, with step-size control), and the special points on it, each located by its
// own test function (Kuznetsov, Elements of Applied Bifurcation Theory, 3rd ed., Springer 2004,
// ch. 10; Doedel, Keller and Kernevez, Int. J. Bifurcation and Chaos 1(3):493-520, 1991).
#include <complex>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "solvers/bvp.hpp"
#include "solvers/ode.hpp"

namespace solvers {

/// What a branch point is.
enum class PointLabel {
    Regular,
    Fold,            ///< the parameter turns back (a real eigenvalue 0, or multiplier +1)
    Hopf,            ///< a complex pair of eigenvalues crosses the imaginary axis
    PeriodDoubling,  ///< a real multiplier crosses -1
    Torus,           ///< a complex pair of multipliers crosses the unit circle
    EndPoint,        ///< the first and the last point of a branch
};
/// The branch file's text of a label: "LP", "H", "PD", "NS", "EP", or "-" for a regular point.
const char* labelText(PointLabel label);

/// Steps and tolerances of a continuation; lengths are in the scaled unknowns (each state
/// component divided by its scale, the parameter by its own), so they read as relative changes.
struct ContinuationOptions {
    double target = 0;            ///< the parameter value at which the branch stops
    std::size_t maxPoints = 200;  ///< points of the branch at most, special points included
    double initialStep = 0.02;    ///< first arclength step
    double minStep = 1e-7;        ///< smaller steps that fail end the branch
    double maxStep = 0.2;         ///< largest arclength step
    double tolerance = 1e-10;     ///< Newton's largest scaled correction when converged
    Vector stateScale;            ///< per component; empty: max(|x0|, 1e-3 max|x0|, 1e-12)
    double parameterScale = 0;    ///< 0: max(|p0|, |target - p0| / 10)
};

/// Why a branch ended.
enum class BranchEnd {
    Target,        ///< the parameter reached the target
    MaxPoints,     ///< maxPoints were made
    StepTooSmall,  ///< the corrector failed at the smallest step
    MeshLimit,     ///< an orbit needs more than NMax mesh points for the residual tolerance
    Equilibrium,   ///< the orbits shrank onto an equilibrium: the last point is its Hopf point
    Closed,        ///< the branch came back to its start: it is a closed curve
};

/// f(x, p) of an equilibrium problem, in place; f has the size of x on entry.
using ParamFunction = std::function<void(const Vector& x, double p, Vector& f)>;
/// df/dx at (x, p), in place; J is n x n on entry.
using ParamStateJacobian = std::function<void(const Vector& x, double p, Matrix& J)>;

/// The equilibria f(x, p) = 0 to continue. df/dp is always taken by central differences.
struct EquilibriumProblem {
    ParamFunction f;
    ParamStateJacobian dfdx;  ///< empty: forward differences
};

/// One point of an equilibrium branch.
struct EquilibriumPoint {
    Vector x;
    double p = 0;
    Eigen::VectorXcd eigenvalues;  ///< of df/dx, largest real part first
    PointLabel label = PointLabel::Regular;
};

/// An equilibrium branch, in the order it was followed, special points in their place.
struct EquilibriumBranch {
    std::vector<EquilibriumPoint> points;
    BranchEnd end = BranchEnd::Target;
};

/// Solves f(x, p0) = 0 by Newton's method from x0 and follows its branch from p0 towards
/// options.target. The first and the last point are labelled EndPoint; folds and Hopf points in
/// between are located to the tolerance and placed in order. Raises SolverError when x0 does not
/// lead to an equilibrium at p0, or when f is not finite there; errors of f propagate.
EquilibriumBranch continueEquilibria(const EquilibriumProblem& problem, const Vector& x0, double p0,
                                     const ContinuationOptions& options);

/// The eigenvalue of a Hopf point's pair with positive imaginary part, omega its imaginary part,
/// and its eigenvector v of df/dx (v^H v = 1): the small orbits born there are close to
/// x + eps Re(v e^{i omega t}).
struct HopfPair {
    double omega = 0;
    Eigen::VectorXcd v;
};
/// The critical pair of an equilibrium whose eigenvalues have a pair on the imaginary axis (the
/// complex pair of smallest real part in magnitude). Raises SolverError when none is complex.
HopfPair hopfPair(const EquilibriumProblem& problem, const EquilibriumPoint& point);

/// The periodic orbits y(x + 1) = y(x) of a family of problems, followed in the parameter l.
/// A free orbit (freePeriod) solves y' = F(y, l) with an unknown period T: the solver rescales
/// it to y' = T F on x in [0, 1] and keeps T and a phase condition (a Poincare section through
/// the last point's start, orthogonal to F there) in the system. A forced orbit solves
/// y' = f(x, y, l) on x in [0, 1] as the caller scaled it, of period 1 in x.
struct OrbitProblem {
    /// f(x, y, l) in place (for a free orbit F, whose x is always 0); f has the size of y.
    std::function<void(double x, const Vector& y, double l, Vector& f)> f;
    /// df/dy in place, n x n on entry; empty: forward differences.
    std::function<void(double x, const Vector& y, double l, Matrix& J)> dfdy;
    bool freePeriod = false;
    /// Points of (0, 1) where f jumps in x (forced orbits), as BvpOptions::Breakpoints.
    std::vector<double> Breakpoints;
};

/// The first orbit: a mesh of [0, 1], the values on it, its period (free orbits) and l.
struct OrbitStart {
    Vector mesh;
    Matrix y;  ///< n x mesh.size()
    double period = 0;
    double l = 0;
    /// The orbit part of the first tangent, n x mesh.size() (as from a Hopf point); empty: the
    /// branch leaves along l towards the target.
    Matrix direction;
};

/// One point of an orbit branch.
struct OrbitPoint {
    Vector mesh;
    Matrix y;
    double l = 0;
    double period = 0;             ///< free orbits: T; forced: 0 (the caller's unit)
    Eigen::VectorXcd multipliers;  ///< Floquet multipliers, largest modulus first
    double largestModulus = 0;     ///< the largest modulus but the trivial multiplier's
    PointLabel label = PointLabel::Regular;
};

/// An orbit branch in the order it was followed, special points in their place.
struct OrbitBranch {
    std::vector<OrbitPoint> points;
    BranchEnd end = BranchEnd::Target;
};

/// Corrects the start at its l by Newton's method on the collocation equations (RelTol, AbsTol
/// and NMax of `collocation`, whose other fields are ignored) and follows its branch towards
/// options.target, the mesh adapted along it. Folds of cycles, period doublings and torus
/// bifurcations are located by their test functions. A free orbit branch that shrinks onto an
/// equilibrium ends with that equilibrium's Hopf point (BranchEnd::Equilibrium). Raises
/// SolverError when the start does not converge; errors of f propagate.
OrbitBranch continueOrbits(const OrbitProblem& problem, const OrbitStart& start,
                           const ContinuationOptions& options, const BvpOptions& collocation);

/// The start of the orbit branch born at a Hopf point of the free problem's equilibria: the
/// orbit x + Re(v e^{2 pi i s}) on `points` mesh points, the period 2 pi / omega, with its
/// amplitude as the first direction; v is the critical eigenvector scaled so that its largest
/// component is eps times that component's scale (empty scale: max(|x|, 1e-3 max|x|)).
OrbitStart orbitsFromHopf(const EquilibriumProblem& problem, const EquilibriumPoint& hopf,
                          double eps, Eigen::Index points, const Vector& stateScale = {});

/// A forced periodic problem in two properties a and b: y' = f(x, y, a, b) on x in [0, 1], of
/// period 1 in x, whose folds of orbits along a (a multiplier +1) form a curve in the plane.
struct FoldProblem {
    std::function<void(double x, const Vector& y, double a, double b, Vector& f)> f;
    /// df/dy in place, n x n on entry; required, as the fold's null vector solves y' = (df/dy) v.
    std::function<void(double x, const Vector& y, double a, double b, Matrix& J)> dfdy;
    std::vector<double> Breakpoints;  ///< points of (0, 1) where f jumps in x
};

/// A fold to start from: its orbit on a mesh of [0, 1], a guess of its null vector v on the
/// same mesh (the direction in which the orbits pass through the fold, as the difference of
/// the orbits either side of it), and the two properties.
struct FoldStart {
    Vector mesh;
    Matrix y, v;  ///< n x mesh.size() each
    double a = 0, b = 0;
};

/// One point of a fold curve: the orbit at the fold and where it lies in the plane.
struct FoldPoint {
    Vector mesh;
    Matrix y;
    double a = 0, b = 0;
    Eigen::VectorXcd multipliers;  ///< the orbit's Floquet multipliers, largest modulus first
};

/// The start of a fold curve at the fold `k` (neither end) of a forced orbit branch along a,
/// at the value b of the second property: the fold's orbit, and the difference of the orbits
/// either side of it, on its mesh, as the null vector's guess.
FoldStart foldStart(const OrbitBranch& branch, std::size_t k, double b);

/// A fold curve from its start towards the target in b, and why it ended.
struct FoldCurve {
    std::vector<FoldPoint> points;
    BranchEnd end = BranchEnd::Target;
};

/// Follows the folds of the orbits along a from `start` until b reaches options.target. Each
/// point solves the extended system y' = f, v' = (df/dy) v, both periodic, with v(0) . e = 1 for
/// the previous point's e = v(0) / |v(0)|^2, by the collocation of `collocation` (RelTol,
/// AbsTol, NMax; the fold is located to its tolerance, the mesh adapted at every point), closed
/// by a pseudo-arclength condition in the plane of (a, b) scaled by their start values (b by
/// options.parameterScale when given). The arclength step starts at options.initialStep, is
/// halved where the collocation fails and grows by half after a success up to options.maxStep;
/// the last point lies at the target exactly. Below options.minStep the curve ends: MeshLimit
/// when the last failure wanted more than NMax mesh points, else StepTooSmall. Raises
/// SolverError when the start does not converge.
FoldCurve continueFolds(const FoldProblem& problem, const FoldStart& start,
                        const ContinuationOptions& options, const BvpOptions& collocation);

}  // namespace solvers
