/*
 * Builds W = I - c J, factors it in place and solves with the factors. J_ stays intact while W_ is
 * overwritten by its own LU, so a sparse attempt that fails can be followed by a dense one built
 * afresh from J_. Callers fill J, call jacobianEvaluated(), then factor(), and solve() only once
 * factor() has returned true, because solve() does not check.
 */
#include "solvers/linear_system.hpp"

#include <cmath>
#include <utility>

#include "solvers/elimination.hpp"

namespace solvers {

IterationMatrix::IterationMatrix(Eigen::Index n, SolverStats& stats)
    : J_(Matrix::Zero(n, n)), W_(n, n), pivots_(static_cast<std::size_t>(n)), stats_(stats) {}

void IterationMatrix::jacobianEvaluated() {
    ++stats_.jacobians;
    hasJacobian_ = true;
    current_ = true;
    freshWanted_ = false;
    factored_ = false;
}

bool IterationMatrix::factor(double c, double relativeChange) {
    // The band is measured from the c last factored, so small changes cannot add up unnoticed:
    // with factoredC_ = 0.1 and relativeChange = 0.2, c = 0.11 keeps the LU and c = 0.13 re-forms
    // it.
    if (factored_ && std::abs(c - factoredC_) <= relativeChange * std::abs(factoredC_)) return true;
    factoredSparse_ = sparse_ && factorSparse(c);
    if (!factoredSparse_) factorDense(c);
    ++stats_.factorizations;
    factoredC_ = c;
    // A zero or non-finite pivot makes every solve meaningless; the caller shortens the step.
    const auto pivots = W_.diagonal().array();
    factored_ = pivots.isFinite().all() && (pivots != 0).all();
    return factored_;
}

bool IterationMatrix::factorSparse(double c) {
    double* w = W_.data();
    const double* j = J_.data();
    for (const Eigen::Index e : sparse_->entries()) w[e] = -c * j[e];
    // Fill positions may still hold values of the previous LU, so they are cleared on every call.
    for (const Eigen::Index e : sparse_->fill()) w[e] = 0;
    W_.diagonal().array() += 1.0;
    return sparse_->factor(w);
}

void IterationMatrix::factorDense(double c) {
    if (sparse_) {  // the same W as the sparse order factors: J zero outside its pattern
        W_.setZero();
        double* w = W_.data();
        const double* j = J_.data();
        for (const Eigen::Index e : sparse_->entries()) w[e] = -c * j[e];
    } else {
        W_.noalias() = -c * J_;
    }
    W_.diagonal().array() += 1.0;
    eliminateColumns(W_.data(), W_.rows(), W_.cols(), W_.rows(), pivots_.data());
}

void IterationMatrix::solve(const Vector& b, Vector& x) {
    x = b;
    ++stats_.linearSolves;
    if (factoredSparse_) {
        sparse_->solve(W_.data(), x.data());
        return;
    }
    const Eigen::Index n = W_.rows();
    const double* a = W_.data();
    // The exchanges must run in ascending k, before any substitution, because later ones may move
    // a row again.
    for (Eigen::Index k = 0; k < n; ++k) std::swap(x[k], x[pivots_[static_cast<std::size_t>(k)]]);
    for (Eigen::Index k = 0; k < n; ++k) {  // L y = P b
        const double xk = x[k];
        if (xk == 0) continue;
        for (Eigen::Index i = k + 1; i < n; ++i) x[i] -= xk * a[i + k * n];
    }
    for (Eigen::Index k = n - 1; k >= 0; --k) {  // U x = y
        x[k] /= a[k + k * n];
        const double xk = x[k];
        for (Eigen::Index i = 0; i < k; ++i) x[i] -= xk * a[i + k * n];
    }
}

NewtonRecovery IterationMatrix::afterNewtonFailure() {
    // Evaluating J again at the same point would gain nothing.
    if (current_) return NewtonRecovery::ShrinkStep;
    freshWanted_ = true;
    return NewtonRecovery::RetryWithFreshJacobian;
}

}  // namespace solvers
