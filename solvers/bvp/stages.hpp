#pragma once
// The stages of a boundary-value solve, in the order a solve runs them: collocation residual,
// its structured Jacobian, Newton's method, the residual estimate by Lobatto quadrature and the
// mesh modification. Internal to the library; every stage works with parameters (np may be 0).
#include <cmath>
#include <optional>
#include <vector>

#include "solvers/bvp.hpp"
#include "solvers/bvp/block_bidiagonal_lu.hpp"
#include "solvers/fd_jacobian.hpp"

namespace solvers::bvp {

using Index = Eigen::Index;

/// The ways a solve can end other than success; each maps to a fixed identifier and text.
enum class Outcome { MeshLimit, RefinementBudget, NewtonFailed, SingularJacobian, NotFinite };
/// The latest-warning identifier of an outcome.
const char* identifier(Outcome outcome);
/// The fixed message of an outcome.
const char* text(Outcome outcome);

/// The caller's functions and options, bound for one solve.
struct Problem {
    ParamRhsFunction f;
    ParamBcFunction bc;
    ParamBcJacobianFunction bcjac;
    ParamJacobianFunction dfdy;  ///< empty: forward differences
    const BvpOptions& options;
    Index n, np;
    std::vector<double> breakpoints;  ///< sorted, unique, strictly inside the interval
};

/// A problem without parameters, its functions wrapped (FJacobian for df/dy); no breakpoints.
Problem plainProblem(const RhsFunction& f, const BcFunction& bc, const BcJacobianFunction& bcjac,
                     const BvpOptions& options, Index n);

/// The breakpoints strictly inside (a, b), sorted, without duplicates.
std::vector<double> breakpointsInside(const std::vector<double>& breakpoints, double a, double b);

/// The collocation on one mesh of N points: the unknowns and what the residual derives from them.
/// Subinterval i sees f at its ends from its own side: fStart at x_i, fEnd just before x_{i+1}
/// when that is a breakpoint or the last point, else at x_{i+1} (then fEnd_i = fStart_{i+1}).
struct Collocation {
    Vector x;                    ///< N mesh points, strictly increasing
    std::vector<bool> oneSided;  ///< N: f is taken one-sidedly at x_j (breakpoints, last point)
    Matrix y;                    ///< n x N: values at the mesh points
    Vector p;                    ///< np parameters
    Matrix fStart, fEnd;         ///< n x (N-1): f at the ends of each subinterval
    Matrix ymid, fmid;           ///< n x (N-1): the interpolant at the midpoints and f there
    Vector residual;             ///< n (N-1) + n + np entries: Phi_0 .. Phi_{N-2}, then g
    bool capped = false;         ///< the mesh got fewer points than its predecessor asked for
    Index points() const { return x.size(); }
    double h(Index i) const { return x[i + 1] - x[i]; }
    /// Where subinterval i evaluates f at its right end.
    double endTime(Index i) const {
        return oneSided[static_cast<std::size_t>(i + 1)] ? std::nextafter(x[i + 1], x[i])
                                                         : x[i + 1];
    }
    /// Number of unknowns, n N + np.
    Index unknowns() const { return y.size() + p.size(); }
};

/// Sets c.oneSided for c.x: the breakpoints of p that are mesh points, and the last point.
void markOneSided(const Problem& p, Collocation& c);

/// Fills fStart and fEnd from x, y and p.
void endSlopes(const Problem& p, Collocation& c);

/// Fills fStart, fEnd, ymid, fmid and residual from x, y and p. Returns false when a value of f
/// or g is not finite (the residual is then meaningless).
bool collocationResidual(const Problem& p, Collocation& c);

/// The Jacobian of the collocation residual with respect to the unknowns (y, then p), and its
/// block LU.
class CollocationJacobian {
public:
    explicit CollocationJacobian(const Problem& p);
    /// Forms the Jacobian at c and factors it; SolverError if it is singular.
    void factor(const Collocation& c);
    /// J^{-1} rhs with the latest factors.
    Vector solve(const Vector& rhs) const;
    /// What the options ask of a solution c beyond its values: r's monodromy (d y_{N-1} / d y_0
    /// at fixed p, the product of -B_i^-1 A_i taken from the elimination of the collocation rows),
    /// adjoint and sensitivity; SolverError when sensitivities are asked of a singular Jacobian.
    /// The adjoint and the sensitivities come from the latest factors when they were formed on
    /// c's mesh at an iterate close to c (see kReuseShare), else, as the monodromy always, from
    /// blocks formed and factored anew at c. Returns whether it formed them anew.
    bool solutionDerivatives(const Collocation& c, BvpResult& r);
    /// The monodromy from the latest factors (of factor()), without forming the blocks again.
    Matrix factoredMonodromy() const;

private:
    /// Forms the blocks A_i, B_i (n x n), P_i = dPhi_i/dp (n x np) and the boundary blocks at c
    /// and factors them as they come; false when the matrix is singular. On request also keeps
    /// every A_i (startBlocks, n x n(N-1)).
    bool formAndFactor(const Collocation& c, Matrix* startBlocks = nullptr);
    /// Whether the latest factors belong to c's mesh and to an iterate within kReuseShare of the
    /// tolerance of c's values and parameters.
    bool factoredNear(const Collocation& c) const;
    /// dPhi_i/dq of the options' FSensitivity at c, one subinterval at a time: visit(i, qS, qM,
    /// qE, jM) with df/dq at the subinterval's start, midpoint and end and df/dy at its midpoint,
    /// dPhi_i/dq = -(h/6)(qS + qE + 4 qM) + (h^2/12) jM (qE - qS).
    template <class Visit>
    void forEachSensitivityBlock(const Collocation& c, Visit&& visit);
    /// dPhi/dq (unknowns x nq, the boundary rows zero).
    Matrix sensitivityRows(const Collocation& c);
    /// v^T dPhi/dq for vT = v^T (nw x unknowns), nw x nq, from df/dq's nonzero entries.
    Matrix weightedSensitivityRows(const Collocation& c, const Matrix& vT);
    /// The adjoint of BvpResult from the factors of c's blocks and their A_i.
    Matrix periodicAdjoint(const Collocation& c, const Matrix& startBlocks) const;
    /// J = df/dy, Jp = df/dp at (x, y, params), where fy = f(x, y, params).
    void dfdy(double x, const Vector& y, const Vector& params, const Vector& fy, Matrix& J,
              Matrix& Jp);

    const Problem& p_;
    const bool keepFactoredAt_;  // the options ask for the adjoint or sensitivities
    // The rows where column k of df/dy may be nonzero: rows_[columnStart_[k] .. columnStart_[k+1]).
    std::vector<Index> columnStart_, rows_;
    Matrix a_, b_, pBlock_, jMjS_;  // one subinterval's blocks at a time
    Matrix dBCdya_, dBCdyb_, dBCdp_;
    BlockBidiagonalLu lu_;
    // With keepFactoredAt_: where factor() last formed the blocks, and their A_i for the adjoint.
    Vector factoredX_, factoredP_;
    Matrix factoredY_, factoredStartBlocks_;
};

/// Result of Newton's method on one mesh.
enum class NewtonOutcome { Converged, Failed };

/// Damped Newton iteration on the collocation equations, starting from c (whose residual is
/// current). Leaves the last accepted iterate in c; counts corrections and Jacobians in stats.
NewtonOutcome newton(const Problem& p, Collocation& c, CollocationJacobian& jacobian,
                     BvpStats& stats);

/// The C1 cubic interpolant on subinterval i at x_i + theta h_i: value s and derivative ds.
void hermite(const Collocation& c, Index i, double theta, Vector& s, Vector& ds);

/// Per subinterval (N-1 values): the largest over components of the L2 norm over the subinterval
/// of the residual S' - f(x, S) scaled by max(|f|, AbsTol/RelTol), by 5-point Lobatto quadrature.
Vector residualEstimate(const Problem& p, const Collocation& c);

/// A new mesh, and whether NMax cut the points it adds.
struct ModifiedMesh {
    Vector x;
    bool capped;
};

/// The next mesh: points added in subintervals whose estimate exceeds RelTol, a point removed
/// between two neighbours whose estimates are far below it unless it is one-sided. When that
/// asks for more than NMax points, the additions go to the largest estimates first, up to NMax;
/// none (the tolerance needs more than NMax points) when c itself is such a capped mesh or
/// already has NMax points.
std::optional<ModifiedMesh> modifiedMesh(const Collocation& c, const Vector& estimate,
                                         double RelTol, std::size_t NMax);

/// What a thinned guess must reproduce: the guess's values between the points it keeps, within
/// `share` times max(RelTol |y|, AbsTol) component by component, or the residual estimate of
/// each of its subintervals at the guess's values, within `share` times RelTol. The residual is
/// the solver's own measure; the values are robust against the rounding of a guess, which the
/// residual amplifies in stiff components.
enum class Thinning { ByValues, ByResidual };

/// The guess c on a subset of its points, found greedily from the start (f evaluated at the
/// points it tries alone): each subinterval reaches
/// as far as the collocation's cubic through the guess's values at its ends (slopes from f)
/// meets the bound of `by`. One-sided points and the ends are always kept. The values kept are
/// the guess's own.
Collocation thinned(const Problem& p, const Collocation& c, Thinning by, double share);

/// The mesh with every subinterval halved.
Vector halvedMesh(const Vector& x);

/// The interpolant of c at every point of `mesh` (all inside c's interval), n x mesh.size().
Matrix interpolate(const Collocation& c, const Vector& mesh);

}  // namespace solvers::bvp
