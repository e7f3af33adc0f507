#pragma once
// The stages of a boundary-value solve, in the order a solve runs them: collocation residual,
// its structured Jacobian, Newton's method, the residual estimate by Lobatto quadrature and the
// mesh modification. Internal to the library.
#include <memory>
#include <vector>

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include "solvers/bvp.hpp"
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
    const RhsFunction& f;
    const BcFunction& bc;
    const BcJacobianFunction& bcjac;
    const BvpOptions& options;
    Index n;
};

/// The collocation on one mesh of N points: the unknowns and what the residual derives from them.
struct Collocation {
    Vector x;             ///< N mesh points, strictly increasing
    Matrix y, fy;         ///< n x N: values at the mesh points and f there
    Matrix ymid, fmid;    ///< n x (N-1): the interpolant at the midpoints and f there
    Vector residual;      ///< n N entries: Phi_0 .. Phi_{N-2}, then g(y_0, y_{N-1})
    Index points() const { return x.size(); }
    double h(Index i) const { return x[i + 1] - x[i]; }
};

/// Fills fy, ymid, fmid and residual from x and y. Returns false when a value of f or g is not
/// finite (the residual is then meaningless).
bool collocationResidual(const Problem& p, Collocation& c);

/// The Jacobian of the collocation residual with respect to the unknowns, and its sparse LU.
class CollocationJacobian {
public:
    explicit CollocationJacobian(const Problem& p);
    /// Forms the Jacobian at c and factors it; SolverError if it is singular.
    void factor(const Collocation& c);
    /// J^{-1} rhs with the latest factors.
    Vector solve(const Vector& rhs) const;

private:
    /// J = df/dy at (x, y), where fy = f(x, y).
    void dfdy(double x, const Vector& y, const Vector& fy, Matrix& J);

    const Problem& p_;
    FdJacobian fd_;
    std::vector<Matrix> jNode_, jMid_;
    Matrix dBCdya_, dBCdyb_;
    std::vector<Eigen::Triplet<double>> triplets_;
    Eigen::SparseMatrix<double> matrix_;
    // Rebuilt when the mesh size changes: the sparsity pattern is analysed once per mesh.
    std::unique_ptr<Eigen::SparseLU<Eigen::SparseMatrix<double>>> lu_;
    Index analysedPoints_ = 0;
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

/// The next mesh: points added in subintervals whose estimate exceeds RelTol, a point removed
/// between two neighbours whose estimates are far below it.
Vector modifiedMesh(const Vector& x, const Vector& estimate, double RelTol);

/// The mesh with every subinterval halved.
Vector halvedMesh(const Vector& x);

/// The interpolant of c at every point of `mesh` (all inside c's interval), n x mesh.size().
Matrix interpolate(const Collocation& c, const Vector& mesh);

}  // namespace solvers::bvp
