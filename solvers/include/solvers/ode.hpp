#pragma once
// Public interface of the initial-value solver library. The library is generic: it knows nothing
// of the model that calls it. A solve integrates y' = f(t, y) over one span (start may exceed end:
// the span is then integrated backwards), calls the output callback at every output point and
// returns the output times and states.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "solvers/warning.hpp"

namespace solvers {

/// The dense vector and matrix of every interface of the library.
using Vector = Eigen::VectorXd;
using Matrix = Eigen::MatrixXd;
/// Where a matrix may be nonzero: entry (i, j) true where it may be.
using SparsityPattern = Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic>;

/// Right-hand side, in place: dydt = f(t, y). dydt has the size of y on entry.
using RhsFunction = std::function<void(double t, const Vector& y, Vector& dydt)>;

/// Kind of an output call: once before the first step, once per output point, once at the end.
enum class OutputKind { Init, Point, Done };

/// Jacobian df/dy at (t, y), in place: J is n x n on entry. The boundary-value solver calls it
/// with the mesh variable x for t.
using JacobianFunction = std::function<void(double t, const Vector& y, Matrix& J)>;

/// Output callback. Init: t is the span start, y the initial state. Point: one output time and
/// its state. Done: the last time and state. A non-zero return asks the solver to stop.
using OutputFunction = std::function<int(double t, const Vector& y, OutputKind kind)>;

/// The seven initial-value methods.
enum class Method {
    DormandPrince45,    ///< explicit Runge-Kutta 5(4), Dormand and Prince
    BogackiShampine23,  ///< explicit Runge-Kutta 3(2), Bogacki and Shampine
    AdamsBashforthMoulton,
    Rosenbrock23,
    Trapezoidal,
    TRBDF2,
    NDF15,
};

/// Options of an initial-value solve. Unset options take the method's defaults.
struct OdeOptions {
    double RelTol = 1e-3;  ///< raised silently to 100 eps when smaller
    double AbsTol = 1e-6;
    std::optional<double> MaxStep;  ///< default: a tenth of the span
    std::optional<double> Refine;   ///< output points per step; a positive whole number
    OutputFunction OutputFcn;       ///< may be empty
    /// Times inside the span at which f jumps; no step crosses one. Any order, duplicates allowed.
    /// f at a stop time is taken to be the value that follows it in forward time.
    std::vector<double> StopTimes;
    /// df/dy for the methods that use a Jacobian; empty: finite differences.
    JacobianFunction Jacobian;
    /// Where df/dy may be nonzero, n x n (true where f_i may depend on y_j); empty: anywhere.
    /// The implicit methods then factor their iteration matrices sparsely and take every other
    /// entry of df/dy as zero.
    SparsityPattern JacobianPattern;
    /// false: the result keeps only the last output point (a caller that records the points
    /// through OutputFcn need not hold them twice); `points` still counts them all.
    bool KeepOutputs = true;
};

/// Work counters of one solve.
struct SolverStats {
    long steps = 0;          ///< accepted steps
    long failedSteps = 0;    ///< rejected attempts
    long rhsEvals = 0;       ///< evaluations of f, all included
    long jacobianEvals = 0;  ///< of rhsEvals, those made only to form df/dy by differences
    long outputEvals = 0;    ///< evaluations made only so that an output call sees f at its point
    long jacobians = 0;
    long factorizations = 0;
    long linearSolves = 0;
};

/// Result of a solve: the start and every output point, in order (only the last one when the
/// options said not to keep them).
struct OdeResult {
    std::vector<double> t;
    std::vector<double> y;   ///< row-major, t.size() rows of n values
    std::size_t n = 0;       ///< state size
    std::size_t points = 0;  ///< output points made, the start included, kept or not
    SolverStats stats;
    Warning warning;  ///< why the solve ended before tf; empty identifier: it reached tf
    std::size_t size() const { return t.size(); }
    /// Pointer to the n values of output point k (from 0).
    const double* state(std::size_t k) const { return y.data() + k * n; }
};

/// Integrates y' = f(t, y) from t0 to tf with `method`. Options that are NaN or out of range
/// raise SolverError naming the option. A step size that falls below what the precision of t
/// allows ends the solve early: the result then stops at the time reached, and its warning (also
/// left in the latest-warning record) holds the reason.
OdeResult solveOde(Method method, const RhsFunction& f, double t0, double tf, const Vector& y0,
                   const OdeOptions& options);

}  // namespace solvers
