// Boundary-value solver after J. Kierzenka and L. F. Shampine's residual-control design,
// ACM Trans. Math. Softw. 27(3):299-316, 2001: three-stage Lobatto
// IIIa collocation on a mesh (stages.hpp), solved by damped Newton, accepted when the residual
// of the C1 cubic interpolant is small on every subinterval, else solved again on a mesh refined
// where the residual is large and thinned where it is small.
#include <cmath>
#include <iterator>
#include <sstream>
#include <string>

#include "solvers/bvp.hpp"
#include "solvers/bvp/stages.hpp"

namespace solvers::bvp {
namespace {

// Meshes after the first; each costs a Newton iteration or more.
constexpr long kMaxMeshModifications = 30;

struct OutcomeText {
    Outcome outcome;
    const char* identifier;
    const char* text;
};
constexpr OutcomeText kOutcomes[] = {
    {Outcome::MeshLimit, "bvp:MeshLimit",
     "The residual tolerance cannot be met with at most NMax mesh points."},
    {Outcome::RefinementBudget, "bvp:RefinementBudget",
     "The residual tolerance was not met within the budget of mesh refinements."},
    {Outcome::NewtonFailed, "bvp:NewtonFailed",
     "Newton's method did not converge within its budget of iterations and mesh refinements."},
    {Outcome::SingularJacobian, "bvp:SingularJacobian", "The collocation Jacobian is singular."},
    {Outcome::NotFinite, "bvp:NotFinite",
     "The right-hand side or the boundary conditions are not finite at the guess."},
};

// Indexed by the code: every row must sit at its code's position.
constexpr bool inCodeOrder() {
    for (std::size_t k = 0; k < std::size(kOutcomes); ++k)
        if (static_cast<std::size_t>(kOutcomes[k].outcome) != k) return false;
    return true;
}
static_assert(inCodeOrder());

const OutcomeText& entry(Outcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

std::string count(Index k) { return std::to_string(k); }

// The shape of the guess, the mesh, and the size of f (probed once at the first point: entries
// that f leaves unset stay NaN, so an f of fewer components than the guess is caught too).
void checkArguments(const RhsFunction& f, const Vector& x, const Matrix& y) {
    if (x.size() < 2)
        throw SolverError("The mesh has " + count(x.size()) + " points; it needs at least 2.");
    for (Index i = 0; i + 1 < x.size(); ++i)
        if (!(x[i + 1] > x[i])) {
            std::ostringstream s;
            s.precision(17);
            s << "The mesh does not increase strictly: point " << i + 2 << " (" << x[i + 1]
              << ") follows " << x[i] << ".";
            throw SolverError(s.str());
        }
    if (y.cols() != x.size())
        throw SolverError("The guess has " + count(y.cols()) + " columns for a mesh of " +
                          count(x.size()) + " points.");
    const Vector y0 = y.col(0);
    Vector f0 = Vector::Constant(y.rows(), std::nan(""));
    f(x[0], y0, f0);
    if (f0.size() != y.rows())
        throw SolverError("The right-hand side has " + count(f0.size()) +
                          " components; the guess has " + count(y.rows()) + " rows.");
    if (!f0.allFinite())
        throw SolverError("The right-hand side is not finite at the first mesh point (does it "
                          "have fewer components than the guess's " + count(y.rows()) + " rows?).");
}

BvpResult finish(const Collocation& c, const BvpStats& stats) { return {c.x, c.y, stats}; }

BvpResult finishWithWarning(Outcome outcome, const Collocation& c, const BvpStats& stats) {
    setLastWarning(identifier(outcome), text(outcome));
    return finish(c, stats);
}

// The collocation on a new mesh, seeded by the interpolant of the old one.
Collocation remeshed(const Problem& p, const Collocation& old, const Vector& mesh) {
    Collocation c;
    c.x = mesh;
    c.y = interpolate(old, mesh);
    if (!collocationResidual(p, c)) throw SolverError(text(Outcome::NotFinite));
    return c;
}

}  // namespace

const char* identifier(Outcome outcome) { return entry(outcome).identifier; }
const char* text(Outcome outcome) { return entry(outcome).text; }

}  // namespace solvers::bvp

namespace solvers {

BvpResult solveBvp(const RhsFunction& f, const BcFunction& bc, const BcJacobianFunction& bcjac,
                   const Eigen::VectorXd& x, const Matrix& y, const BvpOptions& options) {
    using namespace bvp;
    BvpStats stats;
    const RhsFunction counted = [&f, &stats](double t, const Vector& yv, Vector& dydt) {
        ++stats.rhsEvals;
        f(t, yv, dydt);
    };
    checkArguments(counted, x, y);
    const Problem p{counted, bc, bcjac, options, y.rows()};
    Collocation c;
    c.x = x;
    c.y = y;
    if (static_cast<std::size_t>(x.size()) > options.NMax)
        return finishWithWarning(Outcome::MeshLimit, c, stats);
    if (!collocationResidual(p, c)) throw SolverError(text(Outcome::NotFinite));

    CollocationJacobian jacobian(p);
    for (;;) {
        const Collocation start = c;
        if (newton(p, c, jacobian, stats) == NewtonOutcome::Failed) {
            // A finer mesh often brings the guess within reach of Newton's method.
            const Vector finer = halvedMesh(start.x);
            if (stats.meshModifications == kMaxMeshModifications ||
                static_cast<std::size_t>(finer.size()) > options.NMax)
                return finishWithWarning(Outcome::NewtonFailed, c, stats);
            c = remeshed(p, start, finer);
            ++stats.meshModifications;
            continue;
        }
        const Vector estimate = residualEstimate(p, c);
        stats.maxResidual = estimate.maxCoeff<Eigen::PropagateNaN>();
        if (stats.maxResidual <= options.RelTol) return finish(c, stats);
        if (stats.meshModifications == kMaxMeshModifications)
            return finishWithWarning(Outcome::RefinementBudget, c, stats);
        const Vector mesh = modifiedMesh(c.x, estimate, options.RelTol);
        if (static_cast<std::size_t>(mesh.size()) > options.NMax)
            return finishWithWarning(Outcome::MeshLimit, c, stats);
        c = remeshed(p, c, mesh);
        ++stats.meshModifications;
    }
}

}  // namespace solvers
