// Boundary-value solver after J. Kierzenka and L. F. Shampine's residual-control design,
// ACM Trans. Math. Softw. 27(3):299-316, 2001: three-stage Lobatto
// IIIa collocation on a mesh (stages.hpp), solved by damped Newton, accepted when the residual
// of the C1 cubic interpolant is small on every subinterval, else solved again on a mesh refined
// where the residual is large and thinned where it is small.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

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

// The shape of the guess, the mesh, and the sizes of f and g (probed once at the first point:
// entries that f or g leaves unset stay NaN, so one of fewer components is caught too).
void checkArguments(const Problem& p, const Vector& x, const Matrix& y, const Vector& params) {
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
    p.f(x[0], y0, params, f0);
    if (f0.size() != y.rows())
        throw SolverError("The right-hand side has " + count(f0.size()) +
                          " components; the guess has " + count(y.rows()) + " rows.");
    if (!f0.allFinite())
        throw SolverError(
            "The right-hand side is not finite at the first mesh point (does it "
            "have fewer components than the guess's " +
            count(y.rows()) + " rows?).");
    Vector g = Vector::Constant(y.rows() + params.size(), std::nan(""));
    p.bc(y0, Vector(y.col(y.cols() - 1)), params, g);
    if (g.size() != y.rows() + params.size())
        throw SolverError("The boundary conditions have " + count(g.size()) + " components; " +
                          count(y.rows()) + " states and " + count(params.size()) +
                          " parameters need " + count(y.rows() + params.size()) + ".");
}

BvpResult finish(const Collocation& c, const BvpStats& stats) {
    BvpResult r{c.x, c.y, c.p, {}, {}, {}, stats, {}};
    r.stats.meshes = stats.meshModifications + 1;
    return r;
}

BvpResult finishWithWarning(Outcome outcome, const Collocation& c, const BvpStats& stats) {
    BvpResult r = finish(c, stats);
    r.warning = {identifier(outcome), text(outcome)};
    return r;
}

// The guess on its mesh with the breakpoints added that are not mesh points yet, the values there
// interpolated linearly (f is not known to be smooth across them). Written in place: a dense
// guess has hundreds of points.
Collocation initial(const Problem& p, const Vector& x, const Matrix& y, const Vector& params) {
    Index added = 0;
    for (const double s : p.breakpoints)
        if (!std::binary_search(x.data(), x.data() + x.size(), s)) ++added;
    Collocation c;
    c.x.resize(x.size() + added);
    c.y.resize(p.n, c.x.size());
    Index k = 0;
    auto next = p.breakpoints.begin();
    for (Index j = 0; j < x.size(); ++j) {
        for (; next != p.breakpoints.end() && *next <= x[j]; ++next) {
            if (*next == x[j]) continue;
            const double w = (*next - x[j - 1]) / (x[j] - x[j - 1]);
            c.x[k] = *next;
            c.y.col(k++) = (1 - w) * y.col(j - 1) + w * y.col(j);
        }
        c.x[k] = x[j];
        c.y.col(k++) = y.col(j);
    }
    c.p = params;
    markOneSided(p, c);
    return c;
}

// The collocation on a new mesh, seeded by the interpolant of the old one.
Collocation remeshed(const Problem& p, const Collocation& old, const Vector& mesh, bool capped) {
    Collocation c;
    c.x = mesh;
    c.y = interpolate(old, mesh);
    c.p = old.p;
    c.capped = capped;
    markOneSided(p, c);
    if (!collocationResidual(p, c)) throw SolverError(text(Outcome::NotFinite));
    return c;
}

// Newton starts on the guess thinned to the residual estimates of kResidualShare of the
// tolerance: the solver's own measure, so that a smooth guess is solved on about the mesh its
// solution needs. Where that keeps more than half of the points, the guess is either as coarse as
// its solution needs already (a found solution: it meets the tolerance on its own mesh), or the
// rounding of its values dominates the estimates over short reaches (as in stiff components, or
// a dense guess at a tight tolerance). Newton then starts on the whole guess, or, where the guess
// misses the tolerance on its own mesh, on the guess thinned to reproduce its values within
// kNoiseShare of the tolerance, which rounding far below the tolerance does not defeat, when that
// at least halves it. Where the start has more than NMax points: on the guess thinned to
// reproduce its values within kValueShare of the tolerance, looser by kLoosening step by step
// while that still has more than NMax points. When Newton fails on a thinned start: within a
// tenth of that share, down to kFinestShare, and then on all its points.
constexpr double kResidualShare = 0.5;
constexpr double kValueShare = 0.1;
constexpr double kNoiseShare = 1;
constexpr double kLoosening = 4;
constexpr int kMaxLoosenings = 12;
constexpr double kTightening = 10;
constexpr double kFinestShare = 1e-3;

bool fits(const Collocation& c, std::size_t NMax) {
    return static_cast<std::size_t>(c.points()) <= NMax;
}

// The guess as given (breakpoints added), and the share of the tolerance by values of its latest
// thinned form.
struct Guess {
    Collocation whole;
    double share;
};

// Whether the guess meets the tolerance on its own mesh (as a found solution does); not finite
// counts as met, so that the guess is taken whole and refused as such.
bool solvedOnItsMesh(const Problem& p, Collocation c) {
    if (!collocationResidual(p, c)) return true;
    return residualEstimate(p, c).maxCoeff<Eigen::PropagateNaN>() <= p.options.RelTol;
}

Collocation coarsened(const Problem& p, Guess& guess) {
    Collocation c = thinned(p, guess.whole, Thinning::ByResidual, kResidualShare);
    const bool halved = 2 * c.points() <= guess.whole.points() + 1;
    if (halved && fits(c, p.options.NMax)) return c;
    if (!halved && fits(guess.whole, p.options.NMax)) {
        if (solvedOnItsMesh(p, guess.whole)) return guess.whole;
        c = thinned(p, guess.whole, Thinning::ByValues, kNoiseShare);
        if (2 * c.points() > guess.whole.points() + 1) return guess.whole;
        guess.share = kNoiseShare;
        return c;
    }
    c = thinned(p, guess.whole, Thinning::ByValues, guess.share);
    for (int k = 0; k < kMaxLoosenings && !fits(c, p.options.NMax); ++k)
        c = thinned(p, guess.whole, Thinning::ByValues, guess.share *= kLoosening);
    return c;
}

// A start with more points than `points` that fits NMax: the guess thinned less, or whole.
std::optional<Collocation> denserStart(const Problem& p, Guess& guess, Index points) {
    while (guess.share > kFinestShare) {
        Collocation c = thinned(p, guess.whole, Thinning::ByValues, guess.share /= kTightening);
        if (!fits(c, p.options.NMax)) return std::nullopt;
        if (c.points() > points) return c;
    }
    if (guess.whole.points() > points && fits(guess.whole, p.options.NMax)) return guess.whole;
    return std::nullopt;
}

BvpResult solve(const Problem& p, const Vector& x, const Matrix& y, const Vector& params,
                BvpStats& stats) {
    const BvpOptions& options = p.options;
    checkArguments(p, x, y, params);
    Collocation c = initial(p, x, y, params);
    std::optional<Guess> guess;  // while Newton has not yet converged on a start thinned from it
    if (options.CoarsenGuess) {
        guess = Guess{std::move(c), kValueShare};
        c = coarsened(p, *guess);
    }
    if (!fits(c, options.NMax)) return finishWithWarning(Outcome::MeshLimit, c, stats);
    if (!collocationResidual(p, c)) throw SolverError(text(Outcome::NotFinite));

    CollocationJacobian jacobian(p);
    for (;;) {
        const Collocation start = c;
        const NewtonOutcome outcome = newton(p, c, jacobian, stats);
        if (outcome == NewtonOutcome::Failed && guess &&
            stats.meshModifications < kMaxMeshModifications) {
            // perhaps the dropped points held what Newton needed
            if (std::optional<Collocation> denser = denserStart(p, *guess, start.points())) {
                c = std::move(*denser);
                if (!collocationResidual(p, c)) throw SolverError(text(Outcome::NotFinite));
                ++stats.meshModifications;
                continue;
            }
        }
        guess.reset();
        if (outcome == NewtonOutcome::Failed) {
            // A finer mesh often brings the guess within reach of Newton's method.
            const Vector finer = halvedMesh(start.x);
            if (stats.meshModifications == kMaxMeshModifications ||
                static_cast<std::size_t>(finer.size()) > options.NMax)
                return finishWithWarning(Outcome::NewtonFailed, c, stats);
            c = remeshed(p, start, finer, false);
            ++stats.meshModifications;
            continue;
        }
        const Vector estimate = residualEstimate(p, c);
        stats.maxResidual = estimate.maxCoeff<Eigen::PropagateNaN>();
        if (stats.maxResidual <= options.RelTol) {
            const bool more = options.Monodromy || options.Adjoint ||
                              (options.FSensitivity && options.Sensitivities > 0);
            BvpResult r = finish(c, stats);
            if (more && jacobian.solutionDerivatives(c, r)) ++r.stats.jacobians;
            return r;
        }
        if (stats.meshModifications == kMaxMeshModifications)
            return finishWithWarning(Outcome::RefinementBudget, c, stats);
        const std::optional<ModifiedMesh> mesh =
            modifiedMesh(c, estimate, options.RelTol, options.NMax);
        if (!mesh) return finishWithWarning(Outcome::MeshLimit, c, stats);
        c = remeshed(p, c, mesh->x, mesh->capped);
        ++stats.meshModifications;
    }
}

// Every evaluation of f passes through here, so that the count includes finite differences.
ParamRhsFunction counted(const ParamRhsFunction& f, BvpStats& stats) {
    return [&f, &stats](double t, const Vector& y, const Vector& params, Vector& dydt) {
        ++stats.rhsEvals;
        f(t, y, params, dydt);
    };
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
    const double a = x.size() > 0 ? x[0] : 0, b = x.size() > 0 ? x[x.size() - 1] : 0;
    Problem p = plainProblem(f, bc, bcjac, options, y.rows());
    const ParamRhsFunction uncounted = std::move(p.f);
    p.f = counted(uncounted, stats);
    p.breakpoints = breakpointsInside(options.Breakpoints, a, b);
    BvpResult r = solve(p, x, y, Vector(0), stats);
    publishWarning(r.warning);
    return r;
}

BvpResult solveBvp(const ParamRhsFunction& f, const ParamBcFunction& bc,
                   const ParamBcJacobianFunction& bcjac, const Eigen::VectorXd& x, const Matrix& y,
                   const Vector& params, const BvpOptions& options) {
    using namespace bvp;
    BvpStats stats;
    const double a = x.size() > 0 ? x[0] : 0, b = x.size() > 0 ? x[x.size() - 1] : 0;
    Problem p{
        counted(f, stats), bc,       bcjac,         options.FJacobianParams,
        options,           y.rows(), params.size(), breakpointsInside(options.Breakpoints, a, b)};
    BvpResult r = solve(p, x, y, params, stats);
    publishWarning(r.warning);
    return r;
}

}  // namespace solvers
