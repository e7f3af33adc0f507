// Collocation residual and its Jacobian. With S the C1 cubic that interpolates y_i and the
// subinterval's end slopes fS_i = f(x_i, y_i, p), fE_i = f(x_{i+1}, y_{i+1}, p) (taken from the
// subinterval's own side where f jumps) on each subinterval [x_i, x_i + h_i], collocating S at
// the midpoint as well gives the three-stage Lobatto IIIa (Simpson) formula of Kierzenka and
// Shampine (2001):
//   y_mid = (y_i + y_{i+1})/2 - (h_i/8)(fE_i - fS_i),   f_mid = f(x_i + h_i/2, y_mid, p),
//   Phi_i = y_{i+1} - y_i - (h_i/6)(fS_i + 4 f_mid + fE_i) = 0,
// closed by the n + np boundary conditions g(y_0, y_{N-1}, p) = 0. At a breakpoint y stays one
// unknown (continuous) while S is only C0 there: each side collocates with its own f.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "solvers/bvp/column_kernels.hpp"
#include "solvers/bvp/stages.hpp"

namespace solvers::bvp {

Problem plainProblem(const RhsFunction& f, const BcFunction& bc, const BcJacobianFunction& bcjac,
                     const BvpOptions& options, Index n) {
    Problem p{[f](double x, const Vector& y, const Vector&, Vector& d) { f(x, y, d); },
              [bc](const Vector& ya, const Vector& yb, const Vector&, Vector& g) { bc(ya, yb, g); },
              [bcjac](const Vector& ya, const Vector& yb, const Vector&, Matrix& A, Matrix& B,
                      Matrix&) { bcjac(ya, yb, A, B); },
              {},
              options,
              n,
              0,
              {}};
    if (options.FJacobian)
        p.dfdy = [J = options.FJacobian](double x, const Vector& y, const Vector&, Matrix& dfdy,
                                         Matrix&) { J(x, y, dfdy); };
    return p;
}

std::vector<double> breakpointsInside(const std::vector<double>& breakpoints, double a, double b) {
    std::vector<double> inside;
    for (const double s : breakpoints)
        if (s > a && s < b) inside.push_back(s);
    std::sort(inside.begin(), inside.end());
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    return inside;
}

void markOneSided(const Problem& p, Collocation& c) {
    const Index N = c.points();
    c.oneSided.assign(static_cast<std::size_t>(N), false);
    c.oneSided.back() = true;
    for (Index j = 1; j + 1 < N; ++j)
        c.oneSided[static_cast<std::size_t>(j)] =
            std::binary_search(p.breakpoints.begin(), p.breakpoints.end(), c.x[j]);
}

void endSlopes(const Problem& p, Collocation& c) {
    const Index n = p.n, N = c.points();
    c.fStart.resize(n, N - 1);
    c.fEnd.resize(n, N - 1);
    Vector yv(n), fv(n);
    for (Index j = 0; j + 1 < N; ++j) {
        yv = c.y.col(j);
        p.f(c.x[j], yv, c.p, fv);
        c.fStart.col(j) = fv;
    }
    for (Index i = 0; i + 1 < N; ++i) {
        if (c.oneSided[static_cast<std::size_t>(i + 1)]) {
            yv = c.y.col(i + 1);
            p.f(c.endTime(i), yv, c.p, fv);
            c.fEnd.col(i) = fv;
        } else {
            c.fEnd.col(i) = c.fStart.col(i + 1);
        }
    }
}

bool collocationResidual(const Problem& p, Collocation& c) {
    const Index n = p.n, N = c.points();
    endSlopes(p, c);
    c.ymid.resize(n, N - 1);
    c.fmid.resize(n, N - 1);
    c.residual.resize(n * N + p.np);
    Vector yv(n), fv(n);
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        c.ymid.col(i) =
            0.5 * (c.y.col(i) + c.y.col(i + 1)) - (h / 8) * (c.fEnd.col(i) - c.fStart.col(i));
        yv = c.ymid.col(i);
        p.f(c.x[i] + h / 2, yv, c.p, fv);
        c.fmid.col(i) = fv;
        c.residual.segment(i * n, n) =
            c.y.col(i + 1) - c.y.col(i) - (h / 6) * (c.fStart.col(i) + 4 * fv + c.fEnd.col(i));
    }
    const Vector ya = c.y.col(0), yb = c.y.col(N - 1);
    Vector g(n + p.np);
    p.bc(ya, yb, c.p, g);
    c.residual.tail(n + p.np) = g;
    return c.residual.allFinite() && c.fStart.allFinite() && c.fEnd.allFinite() &&
           c.fmid.allFinite();
}

CollocationJacobian::CollocationJacobian(const Problem& p)
    : p_(p),
      keepFactoredAt_(p.options.Adjoint || (p.options.FSensitivity && p.options.Sensitivities > 0)),
      dBCdya_(p.n + p.np, p.n), dBCdyb_(p.n + p.np, p.n), dBCdp_(p.n + p.np, p.np) {
    const SparsityPattern& pattern = p.options.JacobianPattern;
    const bool anywhere = pattern.size() == 0;
    if (!anywhere && (pattern.rows() != p.n || pattern.cols() != p.n))
        throw SolverError("Invalid JacobianPattern: it must be " + std::to_string(p.n) + " x " +
                          std::to_string(p.n) + " or empty.");
    for (Index k = 0; k < p.n; ++k) {
        columnStart_.push_back(static_cast<Index>(rows_.size()));
        for (Index i = 0; i < p.n; ++i)
            if (anywhere || pattern(i, k)) rows_.push_back(i);
    }
    columnStart_.push_back(static_cast<Index>(rows_.size()));
}

void CollocationJacobian::dfdy(double x, const Vector& y, const Vector& params, const Vector& fy,
                               Matrix& J, Matrix& Jp) {
    J.resize(p_.n, p_.n);
    Jp.resize(p_.n, p_.np);
    if (p_.dfdy) {
        p_.dfdy(x, y, params, J, Jp);
        return;
    }
    // Fresh increments at every point: the points of a mesh lie far apart on the solution, so
    // what suited one says nothing about the next. Components below AbsTol/RelTol (where the
    // residual test stops scaling with f) are differenced as if of that size, so that one
    // passing through zero at a mesh point still gets a difference above rounding.
    const RhsFunction atParams = [&](double t, const Vector& yv, Vector& d) {
        p_.f(t, yv, params, d);
    };
    FdJacobian(p_.options.AbsTol / p_.options.RelTol).compute(atParams, x, y, fy, J);
    Vector shifted = params, fShifted(p_.n);
    for (Index k = 0; k < p_.np; ++k) {
        shifted[k] = params[k] + std::sqrt(std::numeric_limits<double>::epsilon()) *
                                     std::max(1.0, std::abs(params[k]));
        const double delta = shifted[k] - params[k];  // exactly representable increment
        p_.f(x, y, shifted, fShifted);
        Jp.col(k) = (fShifted - fy) / delta;
        shifted[k] = params[k];
    }
}

namespace {

// Newton's latest factors serve the solution's derivatives when they were formed at an iterate
// within this share of the tolerance of the solution (each value against max(|y|, AbsTol/RelTol),
// as the residual test scales): their Jacobian then differs from the solution's by that much
// relative, so the derivatives do too, less than the collocation's own error of their order.
constexpr double kReuseShare = 1;

// left * right for two matrices of df/dy's pattern (rows of column k at rows[start[k]] ..
// rows[start[k + 1]]), over its entries alone: the Jacobians of f are mostly zeros in systems of
// many components. Plain loops: for blocks of a few dozen rows the per-column set-up of an
// expression costs more than the column's arithmetic.
void productOverPattern(const Matrix& left, const Matrix& right, const std::vector<Index>& start,
                        const std::vector<Index>& rows, Matrix& product) {
    product.setZero(left.rows(), right.cols());
    const Index *const s = start.data(), *const r = rows.data();
    for (Index c = 0; c < right.cols(); ++c) {
        double* const column = product.col(c).data();
        for (Index e = s[c]; e < s[c + 1]; ++e) {
            const Index k = r[e];
            const double factor = right(k, c);
            if (factor == 0) continue;
            const double* const l = left.col(k).data();
            for (Index f = s[k]; f < s[k + 1]; ++f) column[r[f]] += factor * l[r[f]];
        }
    }
}

// sum += scale * left * (first - second), over the nonzero entries of the difference: the
// sensitivity blocks of f are mostly zeros, and they are many columns wide.
void addDifferenceProduct(double scale, const Matrix& left, const Matrix& first,
                          const Matrix& second, Eigen::Block<Matrix> sum) {
    for (Index c = 0; c < first.cols(); ++c)
        for (Index k = 0; k < first.rows(); ++k) {
            const double difference = first(k, c) - second(k, c);
            if (difference != 0) sum.col(c) += (scale * difference) * left.col(k);
        }
}

}  // namespace

// Differentiating Phi_i through y_mid and f_mid (J = df/dy, P = df/dp at the point named; S, E
// the subinterval's start and end, m its midpoint):
//   A_i = dPhi_i/dy_i     = -I - (h/6)(J_S + 2 J_m) - (h^2/12) J_m J_S,
//   B_i = dPhi_i/dy_{i+1} =  I - (h/6)(J_E + 2 J_m) + (h^2/12) J_m J_E,
//   P_i = dPhi_i/dp       = -(h/6)(P_S + P_E + 4 P_m - (h/2) J_m (P_E - P_S)).
// The rows of the outside quantities q, dPhi_i/dq, follow the formula of P_i with Q = df/dq.
bool CollocationJacobian::formAndFactor(const Collocation& c, Matrix* startBlocks) {
    const Index n = p_.n, N = c.points();
    Matrix jS, pS, jE, pE, jM, pM;
    Vector yv(n), fv(n);
    if (startBlocks) startBlocks->resize(n, n * (N - 1));
    yv = c.y.col(0);
    fv = c.fStart.col(0);
    dfdy(c.x[0], yv, c.p, fv, jS, pS);
    const Matrix I = Matrix::Identity(n, n);
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        yv = c.y.col(i + 1);
        fv = c.fEnd.col(i);
        dfdy(c.endTime(i), yv, c.p, fv, jE, pE);
        yv = c.ymid.col(i);
        fv = c.fmid.col(i);
        dfdy(c.x[i] + h / 2, yv, c.p, fv, jM, pM);
        productOverPattern(jM, jS, columnStart_, rows_, jMjS_);
        a_ = -I - (h / 6) * (jS + 2 * jM) - (h * h / 12) * jMjS_;
        productOverPattern(jM, jE, columnStart_, rows_, jMjS_);
        b_ = I - (h / 6) * (jE + 2 * jM) + (h * h / 12) * jMjS_;
        pBlock_ = -(h / 6) * (pS + pE + 4 * pM - (h / 2) * (jM * (pE - pS)));
        if (i == 0)
            lu_.start(N, a_, b_, pBlock_);
        else
            lu_.add(a_, b_, pBlock_);
        if (startBlocks) startBlocks->middleCols(i * n, n) = a_;
        if (i + 2 < N && c.oneSided[static_cast<std::size_t>(i + 1)]) {
            // the next subinterval starts on the other side
            yv = c.y.col(i + 1);
            fv = c.fStart.col(i + 1);
            dfdy(c.x[i + 1], yv, c.p, fv, jS, pS);
        } else {
            std::swap(jS, jE);
            std::swap(pS, pE);
        }
    }
    const Vector ya = c.y.col(0), yb = c.y.col(N - 1);
    dBCdya_.setZero();
    dBCdyb_.setZero();
    dBCdp_.setZero();
    p_.bcjac(ya, yb, c.p, dBCdya_, dBCdyb_, dBCdp_);
    return lu_.close(dBCdya_, dBCdyb_, dBCdp_);
}

void CollocationJacobian::factor(const Collocation& c) {
    if (!formAndFactor(c, keepFactoredAt_ && p_.options.Adjoint ? &factoredStartBlocks_ : nullptr))
        throw SolverError(text(Outcome::SingularJacobian));
    if (keepFactoredAt_) {
        factoredX_ = c.x;
        factoredY_ = c.y;
        factoredP_ = c.p;
    }
}

Vector CollocationJacobian::solve(const Vector& rhs) const {
    Vector x;
    lu_.solve(rhs, x);
    return x;
}

bool CollocationJacobian::factoredNear(const Collocation& c) const {
    if (factoredX_.size() != c.x.size() || factoredX_ != c.x) return false;
    const double floor = p_.options.AbsTol / p_.options.RelTol;
    const double yShift =
        ((c.y - factoredY_).array().abs() / c.y.array().abs().max(floor)).maxCoeff();
    const double pShift =
        p_.np == 0 ? 0
                   : ((c.p - factoredP_).array().abs() / c.p.array().abs().max(floor)).maxCoeff();
    return std::max(yShift, pShift) <= kReuseShare * p_.options.RelTol;
}

template <class Visit>
void CollocationJacobian::forEachSensitivityBlock(const Collocation& c, Visit&& visit) {
    const Index n = p_.n, N = c.points(), nq = p_.options.Sensitivities;
    Matrix qS, qM, qE, jM, pM;
    Vector yv(n), fv(n);
    const auto& pattern = p_.options.SensitivityPattern;
    auto dfdq = [&](double x, const Vector& y, Matrix& q) {
        if (pattern.empty() || q.size() == 0)
            q.setZero(n, nq);
        else
            for (const auto& [row, column] : pattern) q(row, column) = 0;
        p_.options.FSensitivity(x, y, c.p, q);
    };
    yv = c.y.col(0);
    dfdq(c.x[0], yv, qS);
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        yv = c.y.col(i + 1);
        dfdq(c.endTime(i), yv, qE);
        yv = c.ymid.col(i);
        fv = c.fmid.col(i);
        dfdq(c.x[i] + h / 2, yv, qM);
        dfdy(c.x[i] + h / 2, yv, c.p, fv, jM, pM);
        visit(i, qS, qM, qE, jM);
        if (i + 2 < N && c.oneSided[static_cast<std::size_t>(i + 1)]) {
            yv = c.y.col(i + 1);
            dfdq(c.x[i + 1], yv, qS);
        } else {
            std::swap(qS, qE);
        }
    }
}

Matrix CollocationJacobian::sensitivityRows(const Collocation& c) {
    const Index n = p_.n;
    Matrix q = Matrix::Zero(c.unknowns(), p_.options.Sensitivities);
    forEachSensitivityBlock(
        c, [&](Index i, const Matrix& qS, const Matrix& qM, const Matrix& qE, const Matrix& jM) {
            const double h = c.h(i);
            auto rows = q.middleRows(i * n, n);
            rows = -(h / 6) * (qS + qE + 4 * qM);
            addDifferenceProduct(h * h / 12, jM, qE, qS, rows);
        });
    return q;
}

// v_i^T dPhi_i/dq = v_i^T c1 + (v_i^T jM) c2 with c1 = -(h/6)(qS + qE + 4 qM) and
// c2 = (h^2/12)(qE - qS): df/dq is mostly zeros and many columns wide, so each of its nonzero
// entries adds its multiple of one column of v_i^T and of v_i^T jM.
Matrix CollocationJacobian::weightedSensitivityRows(const Collocation& c, const Matrix& vT) {
    const Index n = p_.n, nw = vT.rows(), nq = p_.options.Sensitivities;
    // [v_i^T, -v_i^T jM] side by side: an entry's two columns lie n columns apart
    Matrix sum = Matrix::Zero(nw, nq), both(nw, 2 * n);
    const auto& pattern = p_.options.SensitivityPattern;
    forEachSensitivityBlock(
        c, [&](Index i, const Matrix& qS, const Matrix& qM, const Matrix& qE, const Matrix& jM) {
            const double h = c.h(i);
            both.leftCols(n) = vT.middleCols(i * n, n);
            both.rightCols(n).setZero();
            subtractProduct(nw, nw, n, n, both.data(), jM.data(), n, both.data() + n * nw);
            const auto entry = [&](Index r, Index k) {
                // sum -= v_i^T's column r (-c1) + (-v_i^T jM)'s column r c2
                const double weights[] = {(h / 6) * (qS(r, k) + qE(r, k) + 4 * qM(r, k)),
                                          (h * h / 12) * (qE(r, k) - qS(r, k))};
                if (weights[0] != 0 || weights[1] != 0)
                    subtractCombination(nw, 2, weights, both.data() + r * nw, n * nw, &sum(0, k));
            };
            if (!pattern.empty()) {
                for (const auto& [r, k] : pattern) entry(r, k);
                return;
            }
            for (Index k = 0; k < nq; ++k)
                for (Index r = 0; r < n; ++r) entry(r, k);
        });
    return sum;
}

// The linearised collocation equations A_i dy_i + B_i dy_{i+1} = 0 (dp = 0) carry dy_0 across
// each subinterval with the transfer matrix -B_i^-1 A_i; the elimination of those rows yields
// their product without inverting any B_i. Whether the boundary rows close the system does not
// matter here (a family of periodic orbits has a singular one and a monodromy all the same).
bool CollocationJacobian::solutionDerivatives(const Collocation& c, BvpResult& r) {
    const BvpOptions& o = p_.options;
    const bool sensitivities = o.FSensitivity && o.Sensitivities > 0;
    const bool anew = o.Monodromy || !factoredNear(c);
    bool regular = true;  // factor() accepts only regular factors
    if (anew) regular = formAndFactor(c, o.Adjoint ? &factoredStartBlocks_ : nullptr);
    if (o.Monodromy) r.monodromy = lu_.monodromy();
    if (o.Adjoint) r.adjoint = periodicAdjoint(c, factoredStartBlocks_);
    if (sensitivities) {
        if (!regular) throw SolverError(text(Outcome::SingularJacobian));
        if (o.SensitivityWeights) {
            // W^T J^-1 (-Q) = -(J^-T W)^T Q: as many solves as functionals
            Matrix vT = o.SensitivityWeights(c.x, c.y, c.p);
            if (vT.cols() != c.unknowns())
                throw SolverError("The sensitivity weights have " + std::to_string(vT.cols()) +
                                  " columns; the solution has " + std::to_string(c.unknowns()) +
                                  " unknowns.");
            lu_.solveRowsInPlace(vT);
            r.sensitivity = -weightedSensitivityRows(c, vT);
        } else {
            Matrix q = sensitivityRows(c);
            q *= -1;
            lu_.solveInPlace(q);
            r.sensitivity = std::move(q);
        }
    }
    return anew;
}

// lambda_j = -A_j^T w_j is what Phi_j's coefficient makes of a displacement of y_j: in the
// periodic null vector it equals B_{j-1}^T w_{j-1}, and at the end it is the start's again.
Matrix CollocationJacobian::periodicAdjoint(const Collocation& c, const Matrix& startBlocks) const {
    const Index n = p_.n, N = c.points();
    const Vector w = lu_.periodicLeftNullVector();
    Matrix lambda(n, N);
    for (Index j = 0; j + 1 < N; ++j)
        lambda.col(j).noalias() =
            -startBlocks.middleCols(j * n, n).transpose() * w.segment(j * n, n);
    lambda.col(N - 1) = lambda.col(0);
    // lambda . f is constant along a periodic orbit of an autonomous problem: its mean fixes scale
    // and sign (f at the end from the last subinterval's side).
    double mean = 0;
    for (Index i = 0; i + 1 < N; ++i)
        mean += c.h(i) / 2 *
                (lambda.col(i).dot(c.fStart.col(i)) + lambda.col(i + 1).dot(c.fEnd.col(i)));
    mean /= c.x[N - 1] - c.x[0];
    return lambda / mean;
}

Matrix CollocationJacobian::factoredMonodromy() const { return lu_.monodromy(); }

}  // namespace solvers::bvp
