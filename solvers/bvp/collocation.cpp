// Collocation residual and its Jacobian. With S the C1 cubic that interpolates y_i and
// f_i = f(x_i, y_i) on each subinterval [x_i, x_i + h_i], collocating S at the midpoint as well
// gives the three-stage Lobatto IIIa (Simpson) formula of Kierzenka and Shampine (2001):
//   y_mid = (y_i + y_{i+1})/2 - (h_i/8)(f_{i+1} - f_i),   f_mid = f(x_i + h_i/2, y_mid),
//   Phi_i = y_{i+1} - y_i - (h_i/6)(f_i + 4 f_mid + f_{i+1}) = 0,
// closed by the n boundary conditions g(y_0, y_{N-1}) = 0.
#include <cmath>

#include "solvers/bvp/stages.hpp"

namespace solvers::bvp {

bool collocationResidual(const Problem& p, Collocation& c) {
    const Index n = p.n, N = c.points();
    c.fy.resize(n, N);
    c.ymid.resize(n, N - 1);
    c.fmid.resize(n, N - 1);
    c.residual.resize(n * N);
    Vector yv(n), fv(n);
    for (Index j = 0; j < N; ++j) {
        yv = c.y.col(j);
        p.f(c.x[j], yv, fv);
        c.fy.col(j) = fv;
    }
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        c.ymid.col(i) = 0.5 * (c.y.col(i) + c.y.col(i + 1)) - (h / 8) * (c.fy.col(i + 1) - c.fy.col(i));
        yv = c.ymid.col(i);
        p.f(c.x[i] + h / 2, yv, fv);
        c.fmid.col(i) = fv;
        c.residual.segment(i * n, n) =
            c.y.col(i + 1) - c.y.col(i) - (h / 6) * (c.fy.col(i) + 4 * fv + c.fy.col(i + 1));
    }
    const Vector ya = c.y.col(0), yb = c.y.col(N - 1);
    p.bc(ya, yb, fv);
    c.residual.tail(n) = fv;
    return c.residual.allFinite() && c.fy.allFinite() && c.fmid.allFinite();
}

CollocationJacobian::CollocationJacobian(const Problem& p)
    : p_(p), fd_(p.options.AbsTol), dBCdya_(p.n, p.n), dBCdyb_(p.n, p.n) {}

void CollocationJacobian::dfdy(double x, const Vector& y, const Vector& fy, Matrix& J) {
    if (p_.options.FJacobian) {
        J.resize(p_.n, p_.n);
        p_.options.FJacobian(x, y, J);
    } else {
        fd_.compute(p_.f, x, y, fy, J);
    }
}

// With A_i = dPhi_i/dy_i and B_i = dPhi_i/dy_{i+1}, the Jacobian is block-bidiagonal, closed by the
// boundary rows Ga = dg/dya and Gb = dg/dyb (n x n blocks, N mesh points):
//
//               y_0   y_1   y_2   ...  y_{N-2}  y_{N-1}
//   Phi_0     [ A_0   B_0                              ]
//   Phi_1     [       A_1   B_1                        ]
//    ...      [             ...   ...                  ]
//   Phi_{N-2} [                        A_{N-2}  B_{N-2} ]
//   g         [ Ga                              Gb      ]
//
// where, differentiating y_mid through f_mid (J = df/dy at the point named),
//   A_i = -I - (h/6)(J_i + 2 J_mid) - (h^2/12) J_mid J_i,
//   B_i =  I - (h/6)(J_{i+1} + 2 J_mid) + (h^2/12) J_mid J_{i+1}.
// It is stored sparse, 2 n^2 N entries, and factored by a sparse LU whose ordering is analysed
// once per mesh.
void CollocationJacobian::factor(const Collocation& c) {
    const Index n = p_.n, N = c.points();
    jNode_.resize(static_cast<std::size_t>(N));
    jMid_.resize(static_cast<std::size_t>(N - 1));
    Vector yv(n), fv(n);
    for (Index j = 0; j < N; ++j) {
        yv = c.y.col(j);
        fv = c.fy.col(j);
        dfdy(c.x[j], yv, fv, jNode_[static_cast<std::size_t>(j)]);
    }
    for (Index i = 0; i + 1 < N; ++i) {
        yv = c.ymid.col(i);
        fv = c.fmid.col(i);
        dfdy(c.x[i] + c.h(i) / 2, yv, fv, jMid_[static_cast<std::size_t>(i)]);
    }
    const Vector ya = c.y.col(0), yb = c.y.col(N - 1);
    p_.bcjac(ya, yb, dBCdya_, dBCdyb_);

    triplets_.clear();
    triplets_.reserve(static_cast<std::size_t>(2 * n * n * N));
    auto block = [&](Index row, Index col, const Matrix& m) {
        for (Index b = 0; b < n; ++b)
            for (Index a = 0; a < n; ++a) triplets_.emplace_back(row + a, col + b, m(a, b));
    };
    const Matrix I = Matrix::Identity(n, n);
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        const Matrix& Ji = jNode_[static_cast<std::size_t>(i)];
        const Matrix& Jn = jNode_[static_cast<std::size_t>(i + 1)];
        const Matrix& Jm = jMid_[static_cast<std::size_t>(i)];
        block(i * n, i * n, -I - (h / 6) * (Ji + 2 * Jm) - (h * h / 12) * (Jm * Ji));
        block(i * n, (i + 1) * n, I - (h / 6) * (Jn + 2 * Jm) + (h * h / 12) * (Jm * Jn));
    }
    block((N - 1) * n, 0, dBCdya_);
    block((N - 1) * n, (N - 1) * n, dBCdyb_);
    matrix_.resize(n * N, n * N);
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

}  // namespace solvers::bvp
