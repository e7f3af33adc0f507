// Branches of equilibria f(x, p) = 0. The unknowns are scaled, u = (x / scale, p / pScale), so
// that steps and tolerances are relative changes. Test functions: the parameter's share of the
// tangent for folds, and for Hopf points the product over pairs of eigenvalues of df/dx of
// (l_i + l_j) / (|l_i| + |l_j|), which vanishes where two eigenvalues sum to zero (a pair on
// the imaginary axis, or a neutral saddle, which is told apart by the pair being real) and keeps
// its sign elsewhere (Kuznetsov 2004, sec. 10.2; Govaerts, Numerical Methods for Bifurcations of
// Dynamical Equilibria, SIAM 2000, ch. 4).
#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "solvers/continuation.hpp"
#include "solvers/continuation/arclength.hpp"
#include "solvers/fd_jacobian.hpp"

namespace solvers {
namespace {

using Index = Eigen::Index;
using continuation::Sample;

constexpr int kMaxCorrections = 10;

// The relative increment of the central difference in p: its error, h^2 f''' against rounding
// eps / h, is smallest near the cube root of eps.
const double kParameterIncrement = std::cbrt(std::numeric_limits<double>::epsilon());

Eigen::VectorXcd sortedEigenvalues(const Matrix& J) {
    Eigen::VectorXcd l = Eigen::EigenSolver<Matrix>(J, false).eigenvalues();
    std::sort(l.begin(), l.end(), [](const std::complex<double>& a, const std::complex<double>& b) {
        return a.real() > b.real();
    });
    return l;
}

// The pair (i, j) of eigenvalues whose sum is smallest against their size, and that measure.
struct ClosestPair {
    Index i = 0, j = 0;
    double measure = std::numeric_limits<double>::infinity();
};
ClosestPair closestToOpposite(const Eigen::VectorXcd& l) {
    ClosestPair best;
    for (Index i = 0; i < l.size(); ++i)
        for (Index j = i + 1; j < l.size(); ++j) {
            const double m = std::abs(l[i] + l[j]) / (std::abs(l[i]) + std::abs(l[j]) + 1e-300);
            if (m < best.measure) best = {i, j, m};
        }
    return best;
}

double hopfTest(const Eigen::VectorXcd& l) {
    std::complex<double> product = 1;
    for (Index i = 0; i < l.size(); ++i)
        for (Index j = i + 1; j < l.size(); ++j)
            product *= (l[i] + l[j]) / (std::abs(l[i]) + std::abs(l[j]) + 1e-300);
    return product.real();
}

Vector valueAt(const EquilibriumProblem& problem, const Vector& x, double p) {
    Vector f(x.size());
    problem.f(x, p, f);
    return f;
}

Matrix stateJacobianAt(const EquilibriumProblem& problem, const Vector& x, double p,
                       FdJacobian& differences) {
    Matrix J(x.size(), x.size());
    if (problem.dfdx) {
        problem.dfdx(x, p, J);
    } else {
        const RhsFunction f = [&](double, const Vector& y, Vector& d) { problem.f(y, p, d); };
        differences.compute(f, 0, x, valueAt(problem, x, p), J);
    }
    return J;
}

class EquilibriumCurve : public continuation::Curve {
public:
    EquilibriumCurve(const EquilibriumProblem& problem, Vector scale, double pScale)
        : problem_(problem), n_(scale.size()), scale_(std::move(scale)), pScale_(pScale),
          differences_(scale_.minCoeff()) {}

    Vector x(const Vector& u) const { return u.head(n_).cwiseProduct(scale_); }
    double parameter(const Vector& u) const override { return u[n_] * pScale_; }
    Vector scaled(const Vector& x, double p) const {
        Vector u(n_ + 1);
        u << x.cwiseQuotient(scale_), p / pScale_;
        return u;
    }

    /// df/dx at u, unscaled.
    Matrix stateJacobian(const Vector& u) {
        return stateJacobianAt(problem_, x(u), parameter(u), differences_);
    }

    bool pin(Vector& u, double value) override {
        u[n_] = value / pScale_;
        if (correct(Vector::Unit(n_ + 1, n_), u) < 0) return false;
        u[n_] = value / pScale_;  // unchanged but for rounding in the correction
        return true;
    }
    int correct(const Vector& tangent, Vector& u) override {
        const Vector start = u;
        Matrix M(n_ + 1, n_ + 1);
        Vector r(n_ + 1);
        for (int k = 1; k <= kMaxCorrections; ++k) {
            M.topRows(n_) = extendedJacobian(u);
            M.row(n_) = tangent.transpose();
            r << value(x(u), parameter(u)), tangent.dot(u - start);
            if (!r.allFinite()) return -1;
            const Vector d = M.partialPivLu().solve(r);
            if (!d.allFinite()) return -1;
            u -= d;
            if (d.lpNorm<Eigen::Infinity>() <= tolerance) return k;
        }
        return -1;
    }

    Vector tangent(const Vector& u, const Vector& previous) {
        Matrix M(n_ + 1, n_ + 1);
        M.topRows(n_) = extendedJacobian(u);
        M.row(n_) = previous.transpose();
        Vector t = M.partialPivLu().solve(Vector::Unit(n_ + 1, n_)).normalized();
        return t.dot(previous) < 0 ? Vector(-t) : t;
    }

    Vector signature(const Sample& s) const override { return s.u; }

    void complete(Sample& s, const Vector& previous) override {
        s.tangent = tangent(s.u, previous);
        s.spectrum = sortedEigenvalues(stateJacobian(s.u));
        s.tests = {s.tangent[n_], hopfTest(s.spectrum)};
    }

    std::vector<PointLabel> testLabels() const override {
        return {PointLabel::Fold, PointLabel::Hopf};
    }
    bool confirms(std::size_t k, const Sample& s) override {
        if (k == 0) return true;
        const ClosestPair pair = closestToOpposite(s.spectrum);
        return std::abs(s.spectrum[pair.i].imag()) > 0 && std::abs(s.spectrum[pair.j].imag()) > 0;
    }

    double tolerance = 1e-10;

private:
    Vector value(const Vector& xu, double p) const { return valueAt(problem_, xu, p); }
    // [df/dx diag(scale), df/dp pScale]: the Jacobian of f in the scaled unknowns.
    Matrix extendedJacobian(const Vector& u) {
        Matrix G(n_, n_ + 1);
        G.leftCols(n_) = stateJacobian(u) * scale_.asDiagonal();
        const Vector xu = x(u);
        const double p = parameter(u);
        const double h = kParameterIncrement * std::max(std::abs(p), pScale_);
        G.col(n_) = (value(xu, p + h) - value(xu, p - h)) / (2 * h) * pScale_;
        return G;
    }

    const EquilibriumProblem& problem_;
    Index n_;
    Vector scale_;
    double pScale_;
    FdJacobian differences_;
};

}  // namespace

const char* labelText(PointLabel label) {
    switch (label) {
        case PointLabel::Fold: return "LP";
        case PointLabel::Hopf: return "H";
        case PointLabel::PeriodDoubling: return "PD";
        case PointLabel::Torus: return "NS";
        case PointLabel::EndPoint: return "EP";
        case PointLabel::Regular: break;
    }
    return "-";
}

EquilibriumBranch continueEquilibria(const EquilibriumProblem& problem, const Vector& x0, double p0,
                                     const ContinuationOptions& options) {
    const Vector scale = continuation::stateScale(options, x0.cwiseAbs());
    const double pScale = continuation::parameterScale(options, p0);
    EquilibriumCurve curve(problem, scale, pScale);
    curve.tolerance = options.tolerance;
    Sample start;
    start.u = curve.scaled(x0, p0);
    const Vector fixedParameter = Vector::Unit(x0.size() + 1, x0.size());
    if (curve.correct(fixedParameter, start.u) < 0)
        throw SolverError("No equilibrium found near the starting state at parameter " +
                          std::to_string(p0) + ".");
    start.tangent = (options.target >= p0 ? 1.0 : -1.0) * fixedParameter;
    const continuation::Trace trace = continuation::follow(curve, std::move(start), options);

    EquilibriumBranch branch;
    branch.end = trace.end;
    for (const Sample& s : trace.samples)
        branch.points.push_back({curve.x(s.u), curve.parameter(s.u), s.spectrum, s.label});
    return branch;
}

HopfPair hopfPair(const EquilibriumProblem& problem, const EquilibriumPoint& point) {
    const Index n = point.x.size();
    FdJacobian differences(std::max(1e-12, 1e-3 * point.x.cwiseAbs().maxCoeff()));
    const Eigen::EigenSolver<Matrix> eigen(stateJacobianAt(problem, point.x, point.p, differences),
                                           true);
    const Eigen::VectorXcd& l = eigen.eigenvalues();
    Index best = -1;
    for (Index i = 0; i < n; ++i)
        if (l[i].imag() > 0 && (best < 0 || std::abs(l[i].real()) < std::abs(l[best].real())))
            best = i;
    if (best < 0) throw SolverError("The equilibrium has no complex pair of eigenvalues.");
    return {l[best].imag(), eigen.eigenvectors().col(best).normalized()};
}

}  // namespace solvers
