// Branches of periodic orbits by pseudo-arclength continuation of the collocation equations.
// The unknowns are the orbit's values on the mesh, the period of a free orbit and the parameter
// l; the equations are the collocation residual, periodicity, for a free orbit a phase condition
// (a section through the last point's start, orthogonal to the flow there), and the arclength
// condition, whose row couples every unknown. The collocation's own block factorisation takes
// that row's boundary part (the entries at y_0, y_{N-1} and the parameters, scaled so that the
// tangent meets it as it meets the whole row) as its last boundary row; the rest is a rank-one
// update solved by the Sherman-Morrison formula, whose denominator is 1 at the exact tangent, so
// the border stays well conditioned at folds, where the Jacobian in the orbit alone is singular.
// Test functions (Kuznetsov 2004, sec. 10.3), from the Floquet multipliers of the monodromy:
// the parameter's share of the tangent for folds of cycles, prod (mu + 1) / (|mu| + 1) for
// period doubling, prod_{i<j} (mu_i mu_j - 1) / (|mu_i mu_j| + 1) for torus bifurcations (its
// zeros at real pairs mu, 1/mu are neutral saddle cycles and are told apart); for a free orbit
// the trivial multiplier 1 is left out of both products.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <Eigen/Eigenvalues>

#include "solvers/bvp/stages.hpp"
#include "solvers/continuation.hpp"
#include "solvers/continuation/arclength.hpp"

namespace solvers {
namespace {

using Index = Eigen::Index;
using continuation::Sample;

constexpr int kMaxCorrections = 12;
// A chord step (old factors) that shrinks the correction less than this forms the matrix anew.
constexpr double kRefactorRatio = 0.5;
constexpr double kDivergence = 1.0;  // a scaled correction this large: the corrector failed
// Amplitude (in the norm of the steps) below which an orbit is taken for the equilibrium it
// shrinks to. Closer to a Hopf point the parameter hardly changes along the branch, and the
// discretisation's error decides where it seems to turn.
constexpr double kShrunk = 0.02;
constexpr int kMaxRemeshes = 4;
// A section is moved when the flow at the orbit's start is further than this cosine from its
// normal, or when it cuts the orbit's range along its normal this close to an end.
constexpr double kSectionTurn = 0.9;
constexpr double kSectionEdge = 0.1;
// The parameter's share of the tangent above which a new mesh is corrected at the point's
// parameter rather than across the tangent.
constexpr double kAlongParameter = 0.1;

const double kParameterIncrement = std::cbrt(std::numeric_limits<double>::epsilon());

Eigen::VectorXcd byModulus(Eigen::VectorXcd mu) {
    std::sort(mu.begin(), mu.end(),
              [](const std::complex<double>& a, const std::complex<double>& b) {
                  return std::abs(a) > std::abs(b);
              });
    return mu;
}

// The multipliers without the trivial one of a free orbit (the one closest to 1).
Eigen::VectorXcd nontrivial(const Eigen::VectorXcd& mu, bool free) {
    if (!free || mu.size() == 0) return mu;
    Index trivial = 0;
    for (Index i = 1; i < mu.size(); ++i)
        if (std::abs(mu[i] - 1.0) < std::abs(mu[trivial] - 1.0)) trivial = i;
    Eigen::VectorXcd rest(mu.size() - 1);
    for (Index i = 0, k = 0; i < mu.size(); ++i)
        if (i != trivial) rest[k++] = mu[i];
    return rest;
}

double periodDoublingTest(const Eigen::VectorXcd& mu) {
    std::complex<double> product = 1;
    for (const std::complex<double>& m : mu) product *= (m + 1.0) / (std::abs(m) + 1);
    return product.real();
}

double torusTest(const Eigen::VectorXcd& mu) {
    std::complex<double> product = 1;
    for (Index i = 0; i < mu.size(); ++i)
        for (Index j = i + 1; j < mu.size(); ++j)
            product *= (mu[i] * mu[j] - 1.0) / (std::abs(mu[i] * mu[j]) + 1);
    return product.real();
}

// Whether the pair whose product is closest to 1 is complex (a torus bifurcation, not a saddle).
bool complexPairOnCircle(const Eigen::VectorXcd& mu) {
    double best = std::numeric_limits<double>::infinity();
    bool complex = false;
    for (Index i = 0; i < mu.size(); ++i)
        for (Index j = i + 1; j < mu.size(); ++j) {
            const double m = std::abs(mu[i] * mu[j] - 1.0) / (std::abs(mu[i] * mu[j]) + 1);
            if (m < best) {
                best = m;
                complex = mu[i].imag() != 0 && mu[j].imag() != 0;
            }
        }
    return complex;
}

// Trapezoidal quadrature weights of a mesh (they sum to its length).
Vector trapezoidWeights(const Vector& x) {
    const Index N = x.size();
    Vector w = Vector::Zero(N);
    for (Index i = 0; i + 1 < N; ++i) {
        w[i] += (x[i + 1] - x[i]) / 2;
        w[i + 1] += (x[i + 1] - x[i]) / 2;
    }
    return w;
}

// Each row of y (n x M on the mesh `from`) at the points of `to`, linearly.
Matrix linearInterpolation(const Vector& from, const Matrix& y, const Vector& to) {
    Matrix out(y.rows(), to.size());
    Index i = 0;
    for (Index k = 0; k < to.size(); ++k) {
        while (i + 2 < from.size() && to[k] > from[i + 1]) ++i;
        const double w = (to[k] - from[i]) / (from[i + 1] - from[i]);
        out.col(k) = (1 - w) * y.col(i) + w * y.col(i + 1);
    }
    return out;
}

class OrbitCurve : public continuation::Curve {
public:
    OrbitCurve(const OrbitProblem& problem, const BvpOptions& collocation, Vector stateScale,
               double periodScale, double lScale, double tolerance)
        : problem_(problem), options_(collocation), free_(problem.freePeriod),
          n_(stateScale.size()), np_(free_ ? 2 : 1), stateScale_(std::move(stateScale)),
          periodScale_(periodScale), lScale_(lScale),
          tolerance_(tolerance), bvp_{collocationRhs(),
                                      boundaryConditions(),
                                      boundaryJacobian(),
                                      collocationJacobian(),
                                      options_,
                                      n_,
                                      np_,
                                      bvp::breakpointsInside(problem.Breakpoints, 0, 1)},
          jacobian_(bvp_) {}

    // The unknowns' layout: the n x N values column by column, then (T,) l.
    Index size() const { return n_ * x_.size() + np_; }

    void setMesh(const Vector& mesh) {
        x_ = mesh;
        factored_ = false;
        d_ = scales(mesh);
    }
    // The unknowns on `mesh` over their values: the values scaled by the states' scales and by
    // the root of their quadrature weight, so that the Euclidean norm is the orbit's L2 norm.
    Vector scales(const Vector& mesh) const {
        const Vector w = trapezoidWeights(mesh);
        Vector d(n_ * mesh.size() + np_);
        for (Index j = 0; j < mesh.size(); ++j)
            d.segment(j * n_, n_) = std::sqrt(w[j]) * stateScale_.cwiseInverse();
        if (free_) d[d.size() - 2] = 1 / periodScale_;
        d[d.size() - 1] = 1 / lScale_;
        return d;
    }
    Vector mesh() const override { return x_; }

    Vector pack(const Matrix& y, double period, double l) const {
        Vector z(size());
        z.head(y.size()) = y.reshaped();
        if (free_) z[size() - 2] = period;
        z[size() - 1] = l;
        return z.cwiseProduct(d_);
    }
    Matrix values(const Vector& u) const {
        return u.head(n_ * x_.size())
            .cwiseQuotient(d_.head(n_ * x_.size()))
            .reshaped(n_, x_.size());
    }
    double period(const Vector& u) const { return free_ ? u[size() - 2] / d_[size() - 2] : 0; }
    double parameter(const Vector& u) const override { return u[size() - 1] / d_[size() - 1]; }

    // The phase condition's section: through y0, orthogonal to the scaled flow there.
    void setAnchor(const Vector& u) {
        if (!free_) return;
        anchor_ = values(u).col(0);
        normal_ = sectionNormal(anchor_, parameter(u));
        factored_ = false;  // the phase row is part of the factors
    }

    bool pin(Vector& u, double value) override {
        u[size() - 1] = value * d_[size() - 1];
        if (correct(Vector::Unit(size(), size() - 1), u) < 0) return false;
        u[size() - 1] = value * d_[size() - 1];  // unchanged but for rounding in the correction
        return true;
    }

    // Chord iterations with the latest factors (those of the point before, as a rule), formed
    // anew where they no longer shrink the correction fast.
    int correct(const Vector& tangent, Vector& u) override {
        const Vector start = u;
        try {
            setBorder(tangent);
            Vector z = u.cwiseQuotient(d_);
            if (!factored_ && !factorAt(z)) return -1;
            double previous = std::numeric_limits<double>::infinity();
            bool fresh = false;  // factored at an iterate of this correction
            for (int k = 1; k <= kMaxCorrections; ++k) {
                std::optional<Vector> r = residual(z);
                if (!r) return -1;
                (*r)[size() - 1] = tangent.dot(z.cwiseProduct(d_) - start);
                const Vector dz = solveBordered(*r);
                if (!dz.allFinite()) return -1;
                const double norm = dz.cwiseProduct(d_).lpNorm<Eigen::Infinity>();
                if (norm > kDivergence || norm > kRefactorRatio * previous) {
                    if (fresh && norm > kDivergence) return -1;
                    if (!factorAt(z)) return -1;
                    fresh = true;
                    previous = std::numeric_limits<double>::infinity();
                    continue;
                }
                z -= dz;
                if (norm <= tolerance_) {
                    u = z.cwiseProduct(d_);
                    return k;
                }
                previous = norm;
            }
        } catch (const SolverError&) {}
        factored_ = false;
        return -1;
    }

    // One factorisation at the solution gives the tangent, the monodromy, and the factors the
    // next correction starts from.
    void complete(Sample& s, const Vector& previous) override {
        s.mesh = x_;
        s.tangent = previous;
        s.spectrum = Eigen::VectorXcd::Constant(n_, std::nan(""));
        try {
            setBorder(previous);
            if (factorAt(s.u.cwiseQuotient(d_))) {
                Vector t = solveBordered(Vector::Unit(size(), size() - 1)).cwiseProduct(d_);
                t.normalize();
                if (t.allFinite()) s.tangent = t.dot(previous) < 0 ? Vector(-t) : t;
                s.spectrum = byModulus(
                    Eigen::EigenSolver<Matrix>(jacobian_.factoredMonodromy(), false).eigenvalues());
            }
        } catch (const SolverError&) {}
        const Eigen::VectorXcd mu = nontrivial(s.spectrum, free_);
        s.tests = {s.tangent[size() - 1], periodDoublingTest(mu), torusTest(mu)};
    }

    // A forced orbit by its state at x = 0, where the forcing has its phase; a free one, whose
    // start moves with the section, by each state's range; both with (T and) l.
    Vector signature(const Sample& s) const override {
        const Index N = s.mesh.size();
        const Matrix y =
            s.u.head(n_ * N).cwiseQuotient(scales(s.mesh).head(n_ * N)).reshaped(n_, N);
        Vector sig(free_ ? 2 * n_ + 2 : n_ + 1);
        if (free_) {
            sig << y.rowwise().minCoeff().cwiseQuotient(stateScale_),
                y.rowwise().maxCoeff().cwiseQuotient(stateScale_), s.u.tail(2);
        } else {
            sig << y.col(0).cwiseQuotient(stateScale_), s.u.tail(1);
        }
        return sig;
    }

    std::vector<PointLabel> testLabels() const override {
        return {PointLabel::Fold, PointLabel::PeriodDoubling, PointLabel::Torus};
    }
    bool confirms(std::size_t k, const Sample& s) override {
        return k != 2 || complexPairOnCircle(nontrivial(s.spectrum, free_));
    }

    void accepted(Sample& s) override {
        adapt(s);
        started_ = true;
    }

    // The section and the mesh adapted to the point s.
    void adapt(Sample& s) {
        // The section follows the branch where the orbit would cross it badly; the tangent must
        // then satisfy the new phase condition, or the next one seems to turn away by the phase
        // drift it left out.
        if (free_ && sectionWorn(s.u)) {
            setAnchor(s.u);
            complete(s, s.tangent);
        }
        for (int r = 0; r < kMaxRemeshes; ++r) {
            std::optional<bvp::Collocation> c = collocation(s.u.cwiseQuotient(d_));
            if (!c) break;
            const Vector estimate = bvp::residualEstimate(bvp_, *c);
            const bool met = estimate.maxCoeff() <= options_.RelTol;
            const std::optional<bvp::ModifiedMesh> mesh =
                bvp::modifiedMesh(*c, estimate, options_.RelTol, options_.NMax);
            if (!met && !mesh) {
                meshLimit_ = true;
                break;
            }
            // A mesh that meets the tolerance is thinned only for a tenth fewer points or more:
            // each new mesh costs a correction.
            if (met && (!mesh || 10 * mesh->x.size() > 9 * c->x.size())) break;
            // The orbit by its interpolant, the tangent (only a direction here) linearly.
            const Matrix tangentValues = values(s.tangent);
            const double tangentPeriod = period(s.tangent), tangentL = parameter(s.tangent);
            const double T = period(s.u), l = parameter(s.u);
            setMesh(mesh->x);
            Vector u = pack(bvp::interpolate(*c, x_), T, l);
            Vector t = pack(linearInterpolation(c->x, tangentValues, x_), tangentPeriod, tangentL)
                           .normalized();
            // At the parameter the point had, unless the branch turns there; the start keeps
            // the value it was given in any case.
            const bool keepParameter = !started_ || std::abs(t[size() - 1]) > kAlongParameter;
            const Vector across = keepParameter ? Vector::Unit(size(), size() - 1) : t;
            if (correct(across, u) < 0) {
                meshLimit_ = true;
                break;
            }
            s.u = u;
            setAnchor(s.u);
            complete(s, t);
        }
    }

    std::optional<BranchEnd> ends(const Sample& s) override {
        if (meshLimit_) return BranchEnd::MeshLimit;
        if (free_ && amplitude(s.u) < kShrunk) return BranchEnd::Equilibrium;
        return std::nullopt;
    }
    double stepLimit(const Sample& s) override {
        return free_ ? amplitude(s.u) / 4 : std::numeric_limits<double>::infinity();
    }

    /// The orbit's distance from its mean in the unknowns' own norm (the norm of the steps):
    /// a step longer than it could cross the equilibrium onto the orbits shifted by half a
    /// period, which lead back along the branch.
    double amplitude(const Vector& u) const {
        const Matrix y = values(u);
        const Vector w = trapezoidWeights(x_);
        const Vector mean = y * w;
        double sum = 0;
        for (Index j = 0; j < x_.size(); ++j)
            sum += w[j] * (y.col(j) - mean).cwiseQuotient(stateScale_).squaredNorm();
        return std::sqrt(sum);
    }

    OrbitPoint point(const Sample& s) {
        if (s.mesh.size() != x_.size() || s.mesh != x_) setMesh(s.mesh);
        OrbitPoint p{x_, values(s.u), parameter(s.u), period(s.u), s.spectrum, 0, s.label};
        const Eigen::VectorXcd rest = nontrivial(p.multipliers, free_);
        p.largestModulus = rest.size() > 0 ? rest.cwiseAbs().maxCoeff() : 0;
        return p;
    }

private:
    ParamRhsFunction collocationRhs() {
        return [this](double x, const Vector& y, const Vector& p, Vector& d) {
            if (free_) {
                problem_.f(x, y, p[1], d);
                d *= p[0];
            } else {
                problem_.f(x, y, p[0], d);
            }
        };
    }
    ParamBcFunction boundaryConditions() {
        return [this](const Vector& ya, const Vector& yb, const Vector&, Vector& g) {
            g.head(n_) = ya - yb;
            if (free_) g[n_] = (ya - anchor_).dot(normal_);
            g[n_ + np_ - 1] = 0;  // the arclength condition, which correct() puts in place
        };
    }
    ParamBcJacobianFunction boundaryJacobian() {
        return [this](const Vector&, const Vector&, const Vector&, Matrix& ga, Matrix& gb,
                      Matrix& gp) {
            ga.topRows(n_).setIdentity();
            gb.topRows(n_) = -Matrix::Identity(n_, n_);
            if (free_) ga.row(n_) = normal_.transpose();
            const Index last = n_ * (x_.size() - 1);
            ga.row(n_ + np_ - 1) = border_.head(n_).transpose();
            gb.row(n_ + np_ - 1) = border_.segment(last, n_).transpose();
            gp.row(n_ + np_ - 1) = border_.tail(np_).transpose();
        };
    }
    // df/dy and df/d(T, l) of the scaled problem from the caller's df/dy; empty without it.
    ParamJacobianFunction collocationJacobian() {
        if (!problem_.dfdy) return {};
        return [this](double x, const Vector& y, const Vector& p, Matrix& J, Matrix& Jp) {
            const double l = p[np_ - 1];
            problem_.dfdy(x, y, l, J);
            const double h = kParameterIncrement * std::max(std::abs(l), lScale_);
            Vector up(n_), down(n_);
            problem_.f(x, y, l + h, up);
            problem_.f(x, y, l - h, down);
            Jp.col(np_ - 1) = (up - down) / (2 * h);
            if (free_) {
                problem_.f(x, y, l, up);
                Jp.col(0) = up;
                J *= p[0];
                Jp.col(1) *= p[0];
            }
        };
    }

    std::optional<bvp::Collocation> collocation(const Vector& z) const {
        bvp::Collocation c;
        c.x = x_;
        c.y = z.head(n_ * x_.size()).reshaped(n_, x_.size());
        c.p = z.tail(np_);
        bvp::markOneSided(bvp_, c);
        if (!bvp::collocationResidual(bvp_, c)) return std::nullopt;
        return c;
    }
    std::optional<Vector> residual(const Vector& z) const {
        std::optional<bvp::Collocation> c = collocation(z);
        if (!c) return std::nullopt;
        return c->residual;
    }

    // The scaled flow's direction at y: the normal of a section there.
    Vector sectionNormal(const Vector& y, double l) const {
        Vector F(n_);
        problem_.f(0, y, l, F);
        Vector normal = F.cwiseQuotient(stateScale_.cwiseAbs2());
        const double norm = normal.norm();
        return norm > 0 ? Vector(normal / norm) : normal;
    }
    // Whether the section through the anchor has become a poor one for the orbit at u: the flow
    // at the orbit's start turned away from its normal, or the section no longer cuts the orbit
    // near the middle of its extent along the normal.
    bool sectionWorn(const Vector& u) const {
        const Matrix y = values(u);
        if (sectionNormal(y.col(0), parameter(u)).dot(normal_) < kSectionTurn) return true;
        const Eigen::RowVectorXd along = normal_.transpose() * y;
        const double lo = along.minCoeff(), hi = along.maxCoeff();
        const double where = (normal_.dot(anchor_) - lo) / (hi - lo);
        return !(where > kSectionEdge && where < 1 - kSectionEdge);
    }

    // The arclength row of `tangent` in the unknowns. The factors hold the boundary part of the
    // row they were formed with (border_); the rest of the current row is the rank-one update.
    void setBorder(const Vector& tangent) {
        row_ = tangent.cwiseProduct(d_);
        if (factored_) updateRest();
    }
    void updateRest() {
        rest_ = row_ - border_;
        denominator_ = 1 + rest_.dot(lastColumn_);
    }
    // The boundary part of the current row (at y_0, y_{N-1} and the parameters), scaled so
    // that the tangent meets it as it meets the whole row.
    void fixBorder() {
        // The row is D t and the tangent in the unknowns t / D: they meet in |t|^2, and in the
        // boundary entries in their share of it.
        const Index last = n_ * (x_.size() - 1);
        const Vector t = row_.cwiseQuotient(d_);
        const double share = t.head(n_).squaredNorm() + t.segment(last, n_).squaredNorm() +
                             t.tail(np_).squaredNorm();
        const double scale = share > 0 ? t.squaredNorm() / share : 1;
        border_ = Vector::Zero(size());
        border_.head(n_) = scale * row_.head(n_);
        border_.segment(last, n_) = scale * row_.segment(last, n_);
        border_.tail(np_) = scale * row_.tail(np_);
    }
    bool factorAt(const Vector& z) {
        factored_ = false;
        std::optional<bvp::Collocation> c = collocation(z);
        if (!c) return false;
        fixBorder();
        jacobian_.factor(*c);
        lastColumn_ = jacobian_.solve(Vector::Unit(size(), size() - 1));
        factored_ = true;
        updateRest();
        return std::isfinite(denominator_) && denominator_ != 0;
    }
    Vector solveBordered(const Vector& b) const {
        const Vector x = jacobian_.solve(b);
        return x - lastColumn_ * (rest_.dot(x) / denominator_);
    }

    const OrbitProblem& problem_;
    BvpOptions options_;
    bool free_;
    Index n_, np_;
    Vector stateScale_;
    double periodScale_, lScale_, tolerance_;
    bvp::Problem bvp_;
    bvp::CollocationJacobian jacobian_;
    Vector x_, d_;
    Vector anchor_, normal_;
    Vector row_, rest_, border_, lastColumn_;
    double denominator_ = 1;
    bool factored_ = false;  // the factors belong to the current mesh, section and border
    bool started_ = false;   // the start has been accepted
    bool meshLimit_ = false;
};

// The Hopf point that the orbits of `last` shrink to, on the branch of equilibria through the
// orbit's mean, searched for first in the direction the branch went (from `before` to `last`).
std::optional<OrbitPoint> hopfEnd(const OrbitProblem& problem, const OrbitPoint& before,
                                  const OrbitPoint& last, const ContinuationOptions& options) {
    EquilibriumProblem equilibria;
    equilibria.f = [&problem](const Vector& x, double l, Vector& f) { problem.f(0, x, l, f); };
    if (problem.dfdy)
        equilibria.dfdx = [&problem](const Vector& x, double l, Matrix& J) {
            problem.dfdy(0, x, l, J);
        };
    const Vector w = trapezoidWeights(last.mesh);
    const Vector mean = last.y * w;
    const double step = last.l - before.l;
    const double reach = std::max(20 * std::abs(step), 1e-6 * std::max(1.0, std::abs(last.l)));
    for (const double direction : {step >= 0 ? 1.0 : -1.0, step >= 0 ? -1.0 : 1.0}) {
        ContinuationOptions o = options;
        o.target = last.l + direction * reach;
        o.maxPoints = 60;
        o.initialStep = o.maxStep = 0.05;
        o.parameterScale = reach;
        o.stateScale = Vector();
        try {
            const EquilibriumBranch branch = continueEquilibria(equilibria, mean, last.l, o);
            for (const EquilibriumPoint& e : branch.points) {
                if (e.label != PointLabel::Hopf) continue;
                const double omega = hopfPair(equilibria, e).omega;
                OrbitPoint h;
                h.mesh = (Vector(2) << 0, 1).finished();
                h.y = e.x.replicate(1, 2);
                h.l = e.p;
                h.period = 2 * std::numbers::pi / omega;
                h.multipliers = byModulus((e.eigenvalues * h.period).array().exp().matrix());
                h.largestModulus = nontrivial(h.multipliers, true).cwiseAbs().maxCoeff();
                h.label = PointLabel::Hopf;
                return h;
            }
        } catch (const SolverError&) {}
    }
    return std::nullopt;
}

}  // namespace

OrbitBranch continueOrbits(const OrbitProblem& problem, const OrbitStart& start,
                           const ContinuationOptions& options, const BvpOptions& collocation) {
    if (start.mesh.size() < 2 || start.y.cols() != start.mesh.size())
        throw SolverError("The start orbit needs a mesh of at least 2 points and a value at each.");
    const Vector scale = continuation::stateScale(options, start.y.cwiseAbs().rowwise().maxCoeff());
    const double lScale = continuation::parameterScale(options, start.l);
    const double periodScale =
        problem.freePeriod && start.period > 0 ? continuation::powerOfTwo(start.period) : 1;
    if (problem.freePeriod && !(start.period > 0))
        throw SolverError("A free orbit needs a positive period to start from.");

    OrbitCurve curve(problem, collocation, scale, periodScale, lScale, options.tolerance);
    curve.setMesh(start.mesh);
    Sample first;
    first.u = curve.pack(start.y, start.period, start.l);
    curve.setAnchor(first.u);
    const Index size = curve.size();
    if (start.direction.size() == 0) {
        first.tangent = (options.target >= start.l ? 1.0 : -1.0) * Vector::Unit(size, size - 1);
    } else {
        first.tangent = curve.pack(start.direction, 0, 0).normalized();
    }
    if (curve.correct(first.tangent, first.u) < 0)
        throw SolverError("The collocation equations do not converge from the start orbit.");
    const continuation::Trace trace = continuation::follow(curve, std::move(first), options);

    OrbitBranch branch;
    branch.end = trace.end;
    for (const Sample& s : trace.samples) branch.points.push_back(curve.point(s));
    if (trace.end == BranchEnd::Equilibrium && branch.points.size() >= 2) {
        const std::size_t k = branch.points.size();
        if (std::optional<OrbitPoint> h =
                hopfEnd(problem, branch.points[k - 2], branch.points[k - 1], options)) {
            branch.points.back().label = PointLabel::Regular;
            branch.points.push_back(std::move(*h));
        }
    }
    return branch;
}

FoldStart foldStart(const OrbitBranch& branch, std::size_t k, double b) {
    if (k == 0 || k + 1 >= branch.points.size())
        throw SolverError("A fold curve starts from a fold between two points of its branch.");
    const OrbitPoint& fold = branch.points[k];
    const OrbitPoint &before = branch.points[k - 1], &after = branch.points[k + 1];
    FoldStart start{fold.mesh, fold.y, {}, fold.l, b};
    start.v = linearInterpolation(after.mesh, after.y, fold.mesh) -
              linearInterpolation(before.mesh, before.y, fold.mesh);
    return start;
}

OrbitStart orbitsFromHopf(const EquilibriumProblem& problem, const EquilibriumPoint& hopf,
                          double eps, Index points, const Vector& stateScale) {
    const HopfPair pair = hopfPair(problem, hopf);
    const Index n = hopf.x.size();
    const Vector size = stateScale.size() == n ? stateScale
                                               : Vector(hopf.x.cwiseAbs().cwiseMax(std::max(
                                                     1e-3 * hopf.x.cwiseAbs().maxCoeff(), 1e-12)));
    // v scaled so that its largest component is eps times that component's size
    const double largest = (pair.v.cwiseAbs().cwiseQuotient(size)).maxCoeff();
    const Eigen::VectorXcd v = pair.v * (eps / largest);
    OrbitStart start;
    start.mesh = Vector::LinSpaced(points, 0, 1);
    start.y.resize(n, points);
    start.direction.resize(n, points);
    for (Index j = 0; j < points; ++j) {
        const std::complex<double> phase = std::polar(1.0, 2 * std::numbers::pi * start.mesh[j]);
        start.direction.col(j) = (v * phase).real();
        start.y.col(j) = hopf.x + start.direction.col(j);
    }
    start.period = 2 * std::numbers::pi / pair.omega;
    start.l = hopf.p;
    return start;
}

}  // namespace solvers
