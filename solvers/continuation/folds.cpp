// Curves of folds of forced orbits in two properties. A fold is where the collocation Jacobian
// in the orbit alone is singular; the extended system of Moore and Spence (SIAM J. Numer. Anal.
// 17(4):567-576, 1980) adds its null vector v, v' = (df/dy) v, periodic and normalised, to the
// orbit's equations, and has a regular solution there. Both are one boundary-value problem of
// twice the size with the two properties as its unknown parameters, closed by the arclength
// condition in their plane: the fold curve is a smooth curve in that plane, whose tangent there
// does not vanish but at a cusp.
#include <algorithm>
#include <cmath>
#include <optional>

#include <Eigen/Eigenvalues>

#include "solvers/continuation.hpp"
#include "solvers/continuation/arclength.hpp"
#include "solvers/warning.hpp"

namespace solvers {
namespace {

using Index = Eigen::Index;

constexpr double kGrowth = 1.5;  // of the arclength step after a converged point
// The collocation's warning for an orbit that needs more than NMax mesh points.
constexpr const char* kMeshLimitWarning = "bvp:MeshLimit";

// The last boundary condition: ca (a - a0) + cb (b - b0) = h, the arclength condition in the
// scaled plane, or b = b0 at a point pinned to the target.
struct PlaneRow {
    double ca = 0, cb = 0, a0 = 0, b0 = 0, h = 0;
};

class FoldSystem {
public:
    FoldSystem(const FoldProblem& problem, Index n, const BvpOptions& collocation)
        : problem_(problem), n_(n), options_(collocation) {
        options_.Breakpoints = problem.Breakpoints;
        options_.Monodromy = true;
        options_.FJacobian = {};
        options_.FJacobianParams = {};  // the null vector's equation: differences of df/dy
    }

    // The extended system from (x, Y) at (a, b), v normalised by e; none where the collocation
    // fails (its warning, which the caller answers with a shorter step, is taken back), with
    // `meshLimit` set when it failed for want of mesh points.
    std::optional<BvpResult> solve(const Vector& x, const Matrix& Y, double a, double b,
                                   const Vector& e, const PlaneRow& row,
                                   bool* meshLimit = nullptr) const {
        const Index n = n_;
        const ParamRhsFunction rhs = [this, n](double s, const Vector& z, const Vector& p,
                                               Vector& d) {
            Vector f(n);
            Matrix J(n, n);
            problem_.f(s, z.head(n), p[0], p[1], f);
            problem_.dfdy(s, z.head(n), p[0], p[1], J);
            d.head(n) = f;
            d.tail(n) = J * z.tail(n);
        };
        const ParamBcFunction bc = [n, e, row](const Vector& ya, const Vector& yb, const Vector& p,
                                               Vector& g) {
            g.head(2 * n) = ya - yb;
            g[2 * n] = ya.tail(n).dot(e) - 1;
            g[2 * n + 1] = row.ca * (p[0] - row.a0) + row.cb * (p[1] - row.b0) - row.h;
        };
        const ParamBcJacobianFunction bcJacobian = [n, e, row](const Vector&, const Vector&,
                                                               const Vector&, Matrix& ga,
                                                               Matrix& gb, Matrix& gp) {
            ga.setZero();
            gb.setZero();
            gp.setZero();
            ga.topRows(2 * n).setIdentity();
            gb.topRows(2 * n) = -Matrix::Identity(2 * n, 2 * n);
            ga.block(2 * n, n, 1, n) = e.transpose();
            gp(2 * n + 1, 0) = row.ca;
            gp(2 * n + 1, 1) = row.cb;
        };
        try {
            BvpResult r =
                solveBvp(rhs, bc, bcJacobian, x, Y, (Vector(2) << a, b).finished(), options_);
            if (r.warning.identifier.empty()) return r;
            if (meshLimit) *meshLimit = r.warning.identifier == kMeshLimitWarning;
        } catch (const SolverError&) {}
        clearLastWarning();
        return std::nullopt;
    }

    FoldPoint point(const BvpResult& r) const {
        FoldPoint p{r.x, r.y.topRows(n_), r.p[0], r.p[1], {}};
        // The orbit's equations do not see v: its monodromy is the leading block.
        Eigen::VectorXcd mu =
            Eigen::EigenSolver<Matrix>(r.monodromy.topLeftCorner(n_, n_), false).eigenvalues();
        std::sort(mu.begin(), mu.end(),
                  [](const auto& l, const auto& r) { return std::abs(l) > std::abs(r); });
        p.multipliers = mu;
        return p;
    }

private:
    const FoldProblem& problem_;
    Index n_;
    BvpOptions options_;
};

// The normalisation of the null vector at the orbit's start for the next point.
Vector normaliser(const Matrix& Y, Index n) {
    const Vector v0 = Y.block(n, 0, n, 1);
    return v0 / v0.squaredNorm();
}

}  // namespace

FoldCurve continueFolds(const FoldProblem& problem, const FoldStart& start,
                        const ContinuationOptions& options, const BvpOptions& collocation) {
    const Index n = start.y.rows(), N = start.mesh.size();
    if (N < 2 || start.y.cols() != N || start.v.rows() != n || start.v.cols() != N)
        throw SolverError(
            "The start fold needs a mesh of at least 2 points, the orbit and its null vector on "
            "it.");
    if (!problem.dfdy) throw SolverError("A fold curve needs df/dy of the problem.");
    if (!(start.v.col(0).squaredNorm() > 0))
        throw SolverError("The start fold's null vector vanishes at the orbit's start.");
    const double aScale = continuation::powerOfTwo(start.a != 0 ? std::abs(start.a) : 1.0);
    const double bScale = continuation::parameterScale(options, start.b);
    const FoldSystem system(problem, n, collocation);

    Matrix Y(2 * n, N);
    Y.topRows(n) = start.y;
    Y.bottomRows(n) = start.v;
    std::optional<BvpResult> at = system.solve(start.mesh, Y, start.a, start.b, normaliser(Y, n),
                                               {0, 1 / bScale, 0, start.b, 0});
    if (!at)
        throw SolverError(
            "The extended system of the fold (the orbit and its null vector) does not converge "
            "from the start fold.");
    FoldCurve curve;
    curve.points.push_back(system.point(*at));
    const double towards = options.target >= start.b ? 1 : -1;
    double ta = 0, tb = towards;  // the unit tangent in the scaled plane
    double h = options.initialStep;
    while (curve.points.size() < options.maxPoints) {
        const FoldPoint& last = curve.points.back();
        double a = last.a + h * ta * aScale, b = last.b + h * tb * bScale;
        const bool atTarget = (b - options.target) * towards >= 0;
        PlaneRow row{ta / aScale, tb / bScale, last.a, last.b, h};
        if (atTarget) {
            a = last.a + (a - last.a) * (options.target - last.b) / (b - last.b);
            b = options.target;
            row = {0, 1 / bScale, 0, options.target, 0};
        }
        bool meshLimit = false;
        std::optional<BvpResult> next =
            system.solve(at->x, at->y, a, b, normaliser(at->y, n), row, &meshLimit);
        if (!next) {
            h /= 2;
            if (h < options.minStep) {
                curve.end = meshLimit ? BranchEnd::MeshLimit : BranchEnd::StepTooSmall;
                return curve;
            }
            continue;
        }
        const double da = (next->p[0] - last.a) / aScale, db = (next->p[1] - last.b) / bScale;
        const double length = std::hypot(da, db);
        if (length > 0) {
            ta = da / length;
            tb = db / length;
        }
        at = std::move(next);
        curve.points.push_back(system.point(*at));
        if (atTarget) return curve;
        h = std::min(kGrowth * h, options.maxStep);
    }
    curve.end = BranchEnd::MaxPoints;
    return curve;
}

}  // namespace solvers
