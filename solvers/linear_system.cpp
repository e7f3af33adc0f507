#include "solvers/linear_system.hpp"

#include <cmath>

namespace solvers {

IterationMatrix::IterationMatrix(Eigen::Index n, SolverStats& stats)
    : J_(Matrix::Zero(n, n)), W_(n, n), lu_(n), stats_(stats) {}

void IterationMatrix::jacobianEvaluated() {
    ++stats_.jacobians;
    hasJacobian_ = true;
    current_ = true;
    freshWanted_ = false;
    factored_ = false;
}

bool IterationMatrix::factor(double c, double relativeChange) {
    if (factored_ && std::abs(c - factoredC_) <= relativeChange * std::abs(factoredC_)) return true;
    W_.noalias() = -c * J_;
    W_.diagonal().array() += 1.0;
    lu_.compute(W_);
    ++stats_.factorizations;
    factoredC_ = c;
    // A zero or non-finite pivot makes every solve meaningless; the caller shortens the step.
    const auto pivots = lu_.matrixLU().diagonal().array();
    factored_ = pivots.isFinite().all() && (pivots != 0).all();
    return factored_;
}

void IterationMatrix::solve(const Vector& b, Vector& x) {
    x.noalias() = lu_.solve(b);
    ++stats_.linearSolves;
}

NewtonRecovery IterationMatrix::afterNewtonFailure() {
    if (current_) return NewtonRecovery::ShrinkStep;
    freshWanted_ = true;
    return NewtonRecovery::RetryWithFreshJacobian;
}

}  // namespace solvers
