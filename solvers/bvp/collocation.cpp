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

#include <Eigen/LU>

#include "solvers/bvp/stages.hpp"

namespace solvers::bvp {

Problem plainProblem(const RhsFunction& f, const BcFunction& bc, const BcJacobianFunction& bcjac,
                     const BvpOptions& options, Index n) {
    Problem p{[f](double x, const Vector& y, const Vector&, Vector& d) { f(x, y, d); },
              [bc](const Vector& ya, const Vector& yb, const Vector&, Vector& g) { bc(ya, yb, g); },
              [bcjac](const Vector& ya, const Vector& yb, const Vector&, Matrix& A, Matrix& B,
                      Matrix&) { bcjac(ya, yb, A, B); },
              {}, options, n, 0, {}};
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

bool collocationResidual(const Problem& p, Collocation& c) {
    const Index n = p.n, N = c.points();
    c.fStart.resize(n, N - 1);
    c.fEnd.resize(n, N - 1);
    c.ymid.resize(n, N - 1);
    c.fmid.resize(n, N - 1);
    c.residual.resize(n * N + p.np);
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
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        c.ymid.col(i) = 0.5 * (c.y.col(i) + c.y.col(i + 1)) - (h / 8) * (c.fEnd.col(i) - c.fStart.col(i));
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
    : p_(p), dBCdya_(p.n + p.np, p.n), dBCdyb_(p.n + p.np, p.n),
      dBCdp_(p.n + p.np, p.np) {}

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
    const RhsFunction atParams = [&](double t, const Vector& yv, Vector& d) { p_.f(t, yv, params, d); };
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

// Differentiating Phi_i through y_mid and f_mid (J = df/dy, P = df/dp at the point named; S, E
// the subinterval's start and end, m its midpoint):
//   A_i = dPhi_i/dy_i     = -I - (h/6)(J_S + 2 J_m) - (h^2/12) J_m J_S,
//   B_i = dPhi_i/dy_{i+1} =  I - (h/6)(J_E + 2 J_m) + (h^2/12) J_m J_E,
//   P_i = dPhi_i/dp       = -(h/6)(P_S + P_E + 4 P_m - (h/2) J_m (P_E - P_S)).
void CollocationJacobian::formBlocks(const Collocation& c) {
    const Index n = p_.n, N = c.points();
    const auto intervals = static_cast<std::size_t>(N - 1);
    a_.resize(intervals);
    b_.resize(intervals);
    pBlock_.resize(intervals);
    Matrix jS, pS, jE, pE, jM, pM;
    Vector yv(n), fv(n);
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
        const auto k = static_cast<std::size_t>(i);
        a_[k] = -I - (h / 6) * (jS + 2 * jM) - (h * h / 12) * (jM * jS);
        b_[k] = I - (h / 6) * (jE + 2 * jM) + (h * h / 12) * (jM * jE);
        pBlock_[k] = -(h / 6) * (pS + pE + 4 * pM - (h / 2) * (jM * (pE - pS)));
        if (i + 2 < N && c.oneSided[k + 1]) {  // the next subinterval starts on the other side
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
}

// The Jacobian is block-bidiagonal, bordered by np parameter columns and closed by the n + np
// boundary rows (n x n blocks, N mesh points):
//
//               y_0   y_1   y_2   ...  y_{N-2}  y_{N-1}   p
//   Phi_0     [ A_0   B_0                                 P_0     ]
//   Phi_1     [       A_1   B_1                           P_1     ]
//    ...      [             ...   ...                     ...     ]
//   Phi_{N-2} [                        A_{N-2}  B_{N-2}   P_{N-2} ]
//   g         [ Ga                              Gb        Gp      ]
//
// It is stored sparse and factored by a sparse LU whose ordering is analysed once per mesh.
void CollocationJacobian::factor(const Collocation& c) {
    const Index n = p_.n, np = p_.np, N = c.points();
    formBlocks(c);
    triplets_.clear();
    triplets_.reserve(static_cast<std::size_t>((2 * n + np) * n * N + np * (n + np)));
    auto block = [&](Index row, Index col, const Matrix& m) {
        for (Index b = 0; b < m.cols(); ++b)
            for (Index a = 0; a < m.rows(); ++a) triplets_.emplace_back(row + a, col + b, m(a, b));
    };
    for (Index i = 0; i + 1 < N; ++i) {
        const auto k = static_cast<std::size_t>(i);
        block(i * n, i * n, a_[k]);
        block(i * n, (i + 1) * n, b_[k]);
        block(i * n, n * N, pBlock_[k]);
    }
    block((N - 1) * n, 0, dBCdya_);
    block((N - 1) * n, (N - 1) * n, dBCdyb_);
    block((N - 1) * n, n * N, dBCdp_);
    matrix_.resize(n * N + np, n * N + np);
    matrix_.setFromTriplets(triplets_.begin(), triplets_.end());

    if (N != analysedPoints_) {
        lu_ = std::make_unique<Eigen::SparseLU<Eigen::SparseMatrix<double>>>();
        lu_->analyzePattern(matrix_);
        analysedPoints_ = N;
    }
    lu_->factorize(matrix_);
    if (lu_->info() != Eigen::Success) throw SolverError(text(Outcome::SingularJacobian));
}

Vector CollocationJacobian::solve(const Vector& rhs) const { return lu_->solve(rhs); }

// The linearised collocation equations A_i dy_i + B_i dy_{i+1} = 0 (dp = 0) carry dy_0 across
// each subinterval with the transfer matrix -B_i^-1 A_i.
Matrix CollocationJacobian::monodromy(const Collocation& c) {
    formBlocks(c);
    Matrix m = Matrix::Identity(p_.n, p_.n);
    for (std::size_t k = 0; k < a_.size(); ++k) m = -b_[k].partialPivLu().solve(a_[k] * m);
    return m;
}

}  // namespace solvers::bvp
