#pragma once
// The pseudo-arclength driver that every kind of branch shares: a curve G(u) = 0 in the scaled
// unknowns u (one more unknown than equations) is followed from a solution along its tangent,
// each predicted point corrected by Newton's method in the hyperplane orthogonal to the tangent,
// with the step halved when the corrector fails or the tangent turns too far and widened when it
// converges quickly. Between two points where a test function changes sign, its zero is located
// by the Illinois variant of regula falsi in the arclength, every trial point corrected onto the
// curve, so that a special point lies where its own test vanishes, not at a branch point.
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "solvers/continuation.hpp"

namespace solvers::continuation {

/// A solution on the curve with its unit tangent and its test function values.
struct Sample {
    Vector u;
    Vector tangent;
    std::vector<double> tests;
    PointLabel label = PointLabel::Regular;
    Vector mesh;                ///< the discretisation u belongs to, for curves that have one
    Eigen::VectorXcd spectrum;  ///< the eigenvalues or multipliers the tests derive from
};

/// What the driver needs of a kind of branch.
class Curve {
public:
    virtual ~Curve() = default;
    /// Newton's method on G(u) = 0, tangent . (u - u_start) = 0 from u = u_start. Returns the
    /// corrections made, or -1 when it did not converge within its budget.
    virtual int correct(const Vector& tangent, Vector& u) = 0;
    /// Completes the solution s.u with its unit tangent (oriented along `previous`), its test
    /// function values, its spectrum and its mesh.
    virtual void complete(Sample& s, const Vector& previous) = 0;
    /// The continued parameter at u, in its own unit.
    virtual double parameter(const Vector& u) const = 0;
    /// Corrects the solution u onto the curve at the parameter value `value` exactly; false
    /// when the corrector fails there.
    virtual bool pin(Vector& u, double value) = 0;
    /// The labels of the test functions, in the order of Sample::tests.
    virtual std::vector<PointLabel> testLabels() const = 0;
    /// Whether a located zero of test k is that special point (not, say, a neutral saddle).
    virtual bool confirms(std::size_t, const Sample&) { return true; }
    /// Called for each step's point before it joins the branch (special points located before
    /// it share the discretisation of the point before them); may change the discretisation of
    /// the point and of its tangent, and so of the steps after it.
    virtual void accepted(Sample&) {}
    /// Why the branch ends at this point, if it does other than at the target: it is then the
    /// last point.
    virtual std::optional<BranchEnd> ends(const Sample&) { return std::nullopt; }
    /// The largest step from this point (the curve may know where it degenerates).
    virtual double stepLimit(const Sample&) { return std::numeric_limits<double>::infinity(); }
    /// A summary of the solution in the scale of the unknowns that does not depend on the
    /// discretisation: where it comes back to the start's, the branch has closed.
    virtual Vector signature(const Sample& s) const = 0;
    /// The discretisation the unknowns currently belong to (empty: none).
    virtual Vector mesh() const { return {}; }
};

/// The points of a branch in order, and why it ended.
struct Trace {
    std::vector<Sample> samples;
    BranchEnd end = BranchEnd::Target;
};

/// The power of two nearest to x > 0: dividing by it and multiplying back is exact, so that
/// the start's own values come back as they were given.
double powerOfTwo(double x);
/// The scale of the continued parameter from p0: options.parameterScale when positive, else
/// max(|p0|, |target - p0| / 10) (1 when both are 0), rounded to a power of two.
double parameterScale(const ContinuationOptions& options, double p0);
/// The state scales: options.stateScale when given, else max(size, 1e-3 max(size), 1e-12) per
/// component, each rounded to a power of two; SolverError for a given one that is not positive
/// or not of the state's size.
Vector stateScale(const ContinuationOptions& options, const Vector& size);

/// Follows the curve from the solution `start` (its tangent a guess of the direction, which
/// fixes the orientation) until the parameter reaches options.target, maxPoints are made, the
/// curve ends, comes back to the start, or the corrector fails at the smallest step. The first
/// and last point are
/// labelled EndPoint unless the curve labelled them.
Trace follow(Curve& curve, Sample start, const ContinuationOptions& options);

}  // namespace solvers::continuation
