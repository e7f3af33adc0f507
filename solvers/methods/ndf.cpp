// Numerical differentiation formulas of orders 1 to 5 with quasi-constant step size.
//
// R. W. Klopfenstein, "Numerical differentiation formulas for stiff systems of ordinary
// differential equations", RCA Review 32:447-462, 1971: the formulas
//     sum_{m=1}^{k} (1/m) nabla^m y_{n+1} - kappa_k gamma_k (y_{n+1} - y0_{n+1})
//         = h f(t_{n+1}, y_{n+1}),
// backward differentiation formulas with an extra term that buys a smaller error constant.
// L. F. Shampine, M. W. Reichelt, SIAM J. Sci. Comput. 18(1):1-22, 1997: the values of kappa,
// the backward-difference form with the predictor y0_{n+1} = sum_{m=0}^{k} nabla^m y_n, so that
// y_{n+1} - y0_{n+1} = nabla^{k+1} y_{n+1} gives both the correction and the error estimate;
// quasi-constant step size, the differences being interpolated to a new step size whenever it
// changes; order and step size reconsidered only after k + 1 steps of one size, from the
// estimates at orders k - 1, k and k + 1; simplified Newton with a Jacobian and an LU kept
// across steps. Output between steps comes from the polynomial through the differences.
#include "solvers/methods/ndf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "solvers/methods/implicit_stepper.hpp"

namespace solvers {
namespace {

using ndf::maxOrder;

/// Columns of the difference array: nabla^0 .. nabla^{k+2} at the highest order.
constexpr int columns = maxOrder + 3;

/// The matrices of a change of step size, of order + 1 rows and columns, on the stack.
using SmallMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, maxOrder + 1, maxOrder + 1>;

class Ndf15 final : public ImplicitStepper {
public:
    Ndf15(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
        : ImplicitStepper(rhs, norm, n), D_(Matrix::Zero(n, columns)), rescaled_(n, maxOrder + 1),
          f_(n), yPred_(n), b_(n), d_(n), fLast_(n), error_(n) {}

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        D_.col(0) = y;
        reset(dydt);
        matrix_.stepMoved();
    }

    Attempt attempt(double tNew) override {
        const double h = tNew - t_;
        if (h != h_) changeStep(h);
        const double c = h / ndf::alpha(k_);

        // Predictor and right-hand side in one pass, each entry summed as column by column.
        std::array<double, maxOrder + 1> weights{};
        for (int j = 1; j <= k_; ++j)
            weights[static_cast<std::size_t>(j)] = ndf::gamma(j) / ndf::alpha(k_);
        const Eigen::Index n = D_.rows();
        for (Eigen::Index i = 0; i < n; ++i) {
            double predicted = D_(i, 0), b = 0;
            for (int j = 1; j <= k_; ++j) {
                predicted += D_(i, j);
                b -= weights[static_cast<std::size_t>(j)] * D_(i, j);
            }
            yPred_[i] = predicted;
            b_[i] = b;
        }
        for (;;) {
            if (!prepare(fExact_ ? &f_ : nullptr, tNew, c)) return {AttemptStatus::NewtonFailed, 0};
            d_.setZero();
            newtonResult_ = newton_.solve(rhs_, matrix_, tNew, yPred_, b_, c, d_, yNew_, fLast_);
            if (newtonResult_.converged) break;
            // An LU formed with another c may be all that slowed the iteration: re-form it
            // before blaming the Jacobian.
            if (matrix_.factoredC() != c) {
                matrix_.dropFactorization();
                continue;
            }
            if (matrix_.afterNewtonFailure() == NewtonRecovery::ShrinkStep)
                return {AttemptStatus::NewtonFailed, 0};
        }
        error_ = ndf::errorConstant(k_) * d_;
        tNew_ = tNew;
        return {AttemptStatus::Completed, norm_(error_, y_, yNew_)};
    }

    void accept() override {
        // The differences at the new point: nabla^{k+1} y_{n+1} = d, and each lower one is the
        // old one plus the next higher new one.
        D_.col(k_ + 2) = d_ - D_.col(k_ + 1);
        D_.col(k_ + 1) = d_;
        for (int i = k_; i >= 0; --i) D_.col(i) += D_.col(i + 1);
        D_.col(0) = yNew_;  // the same sum, without the rounding of adding it up again
        advance();
        kAccepted_ = k_;
        ++equalSteps_;
        fExact_ = false;
        stepAccepted(newtonResult_.rate);
    }

    double factorAfterAccept(double errorNorm, bool rejectedBefore) override {
        // The step is kept until the differences of every order in question come from steps of
        // this one size.
        if (equalSteps_ < k_ + 1) return 1;
        const double infinity = std::numeric_limits<double>::infinity();
        const double below = k_ > 1 ? estimate(k_ - 1, D_.col(k_)) : infinity;
        const double above = k_ < maxOrder ? estimate(k_ + 1, D_.col(k_ + 2)) : infinity;
        const std::array<double, 3> factors = {
            StepController::afterAccept(below, k_ - 1, rejectedBefore),
            StepController::afterAccept(errorNorm, k_, rejectedBefore),
            StepController::afterAccept(above, k_ + 1, rejectedBefore)};
        const auto best = std::max_element(factors.begin(), factors.end());
        k_ += static_cast<int>(best - factors.begin()) - 1;
        equalSteps_ = 0;
        // A step whose iteration needed many corrections grows less, so the next one converges.
        const int corrections = newtonResult_.iterations;
        return std::min(*best, *best * (2.0 * SimplifiedNewton::maxIterations + 1) /
                                   (2.0 * SimplifiedNewton::maxIterations + corrections));
    }

    void interpolate(double theta, Vector& y) const override {
        // Newton form of the polynomial through the last k + 1 points, in s = (t - t_new) / h.
        const double s = theta - 1;
        double product = 1;
        y = D_.col(0);
        for (int j = 1; j <= kAccepted_; ++j) {
            product *= (s + (j - 1)) / j;
            y.noalias() += product * D_.col(j);
        }
    }

    void restart(const Vector& dydt) override {
        reset(dydt);
        markJump();
    }

    int errorOrder() const override { return k_; }

private:
    /// Forgets the history: order 1 from the current point with derivative dydt.
    void reset(const Vector& dydt) {
        // D_1 = h f for a unit step; the first attempt scales it to its own step.
        D_.col(1) = dydt;
        D_.rightCols(columns - 2).setZero();
        h_ = 1;
        k_ = 1;
        kAccepted_ = 1;
        equalSteps_ = 0;
        f_ = dydt;
        fExact_ = true;
    }

    /// Norm of the local error estimate of order q from the difference nabla^{q+1} y_{n+1}.
    template <typename Column>
    double estimate(int q, const Column& difference) {
        error_ = ndf::errorConstant(q) * difference;
        return norm_(error_, y_);
    }

    /// Interpolates the differences of order 0 .. k to the step h: D <- (R U)^T D with
    /// R_ij = prod_{l=1}^{i} (l - 1 - rho j) / l for rho = h / h_old and U = R at rho = 1.
    void changeStep(double h) {
        const double rho = h / h_;
        const int size = k_ + 1;
        SmallMatrix R(size, size), U(size, size);
        for (int j = 0; j < size; ++j) {
            R(0, j) = U(0, j) = 1;
            for (int i = 1; i < size; ++i) {
                R(i, j) = R(i - 1, j) * (i - 1 - rho * j) / i;
                U(i, j) = U(i - 1, j) * (i - 1 - j) / static_cast<double>(i);
            }
        }
        const SmallMatrix RU = R.lazyProduct(U);
        rescaled_.leftCols(size).noalias() = D_.leftCols(size).lazyProduct(RU);
        D_.leftCols(size) = rescaled_.leftCols(size);
        // t + h rounds to a few units in the last place of t: no change of step size.
        const double roundingOfT =
            8 * std::numeric_limits<double>::epsilon() * (std::abs(t_) + std::abs(h));
        if (std::abs(h - h_) > roundingOfT) equalSteps_ = 0;
        h_ = h;
    }

    double h_ = 1;         // the step the differences are scaled to
    int k_ = 1;            // order of the next step
    int kAccepted_ = 1;    // order of the step last accepted
    int equalSteps_ = 0;   // accepted steps of size h_ since the last change
    bool fExact_ = false;  // f_ is f at the current point
    NewtonResult newtonResult_;
    Matrix D_;  // column j = nabla^j y at the current point for steps of size h_
    Matrix rescaled_;
    Vector f_, yPred_, b_, d_, fLast_, error_;
};

}  // namespace

std::unique_ptr<Stepper> makeNdf15(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n) {
    return std::make_unique<Ndf15>(rhs, norm, n);
}

}  // namespace solvers
