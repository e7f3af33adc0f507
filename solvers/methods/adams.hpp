#pragma once
// The variable-order, variable-step Adams-Bashforth-Moulton method in PECE form: its history of
// modified divided differences with the step-size dependent coefficients, and its stepper.
//
// Glossary, from the names here to the symbols of Shampine and Gordon (1975), whose 1-based
// indices the arrays keep (entry 0 unused):
//   phi(i)                 phi_i(n), the modified divided differences of f; phi*_i(n) after predict
//   psi, alpha, beta,      psi_i(n+1) = t_{n+1} - t_{n+1-i}, alpha_i(n+1) = h / psi_i(n+1),
//   sigma                  beta_i(n+1) and sigma_i(n+1), the coefficients of the step at hand
//   g, v, w                g_{i,1}, the integration coefficients, and the arrays of their recurrence
//   gammaStar              gamma*_i, the Adams-Moulton coefficients of a constant step ("gstr")
//   k, h                   k, h: the order of the predictor and the step
//   equalSteps             ns, the steps taken at the current size
//   lastOrder, lastH       kold, hold, the order and the step of the step last taken
//   newPsi, oldPsi         temp1, temp2: psi_{i-1}(n+1) and psi_{i-1}(n) in the coefficient update
//   newDifference_         temp4 = f(t + h, p) - phi*_1, the difference phi_{k+1}(n+1) as predicted
//   differenceSize         temp5 = |h| ||newDifference_||
//   stepError              err, the estimate of the local error of the step (at order k + 1)
//   errorKMinus2 .. errorKPlus1   erkm2, erkm1, erk, erkp1: the estimates at orders k - 2 .. k + 1
//   suggestedOrder_        knew, the order the estimates of the latest attempt ask for
//   failures_              ifail, the failed attempts of the step at hand
//   startPhase_            phase1, the start phase
//   errorTarget            p5eps = eps / 2, with eps = 1 in the solve's error norm
//   offset, weights        hi = x_out - x, and the g_i of the interpolation (INTRP's gamma, eta, w)
#include <array>
#include <cstddef>
#include <memory>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Highest order of the predictor; the corrector, which advances the solution, is one higher.
inline constexpr int kAdamsMaxOrder = 12;

/// A fixed array indexed by int, from 1 as in the book, so that the formulas read as printed.
template <typename T, std::size_t N>
struct BookArray {
    std::array<T, N> items{};
    constexpr T& operator[](int i) { return items[static_cast<std::size_t>(i)]; }
    constexpr const T& operator[](int i) const { return items[static_cast<std::size_t>(i)]; }
    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
};

/// Coefficients of orders up to one past the corrector's.
using AdamsCoefficients = BookArray<double, kAdamsMaxOrder + 2>;

/// Magnitudes of the Adams-Moulton coefficients gamma*_1 .. gamma*_13, rounded as published;
/// they scale the error estimates at neighbouring orders as if the step had been constant.
inline constexpr AdamsCoefficients gammaStar = {{0, 0.500, 0.0833, 0.0417, 0.0264, 0.0188, 0.0143,
                                                 0.0114, 0.00936, 0.00789, 0.00679, 0.00592,
                                                 0.00524, 0.00468}};

/// History of an Adams method in modified divided differences phi_1 .. phi_{k+2} and the
/// coefficients psi, alpha, beta, sigma and g (from the v/w recurrences) of the step at hand.
/// Nothing allocates after construction.
class AdamsDifferences {
public:
    /// History for states of size n.
    explicit AdamsDifferences(Eigen::Index n);

    /// Forgets the history: one point with derivative dydt; the next step has order 1.
    void reset(const Vector& dydt);

    /// Brings the coefficients up to date for a step of size h at order k, 1 <= k <= 12.
    void prepare(double h, int k);

    /// Turns phi into the predicted differences and sets p to the Adams-Bashforth prediction of
    /// order k from y; follows prepare.
    void predict(const Vector& y, Vector& p);

    /// Undoes predict, after a rejected step.
    void restore();

    /// Sets y to the Adams-Moulton correction of order k + 1 of p, where yp = f(t + h, p).
    void correct(const Vector& p, const Vector& yp, Vector& y) const;

    /// Completes an accepted step: the differences take in dydt, the derivative at the new point.
    void update(const Vector& dydt);

    /// The interpolating polynomial of the step last updated, at `offset` from its end, where it
    /// is yEnd.
    void interpolate(double offset, const Vector& yEnd, Vector& yOut) const;

    /// Modified divided difference phi_i, 1 <= i <= kAdamsMaxOrder + 2.
    const Vector& phi(int i) const { return phi_[i]; }
    const AdamsCoefficients& psi() const { return psi_; }
    const AdamsCoefficients& alpha() const { return alpha_; }
    const AdamsCoefficients& beta() const { return beta_; }
    const AdamsCoefficients& sigma() const { return sigma_; }
    const AdamsCoefficients& g() const { return g_; }
    /// Steps of the current size so far, the one prepared included; at most lastOrder() + 1.
    int equalSteps() const { return equalSteps_; }
    /// Order of the step last updated; 0 right after a reset.
    int lastOrder() const { return lastOrder_; }
    /// Size of the step last updated; 0 right after a reset.
    double lastH() const { return lastH_; }

private:
    BookArray<Vector, kAdamsMaxOrder + 3> phi_;
    AdamsCoefficients psi_, alpha_, beta_, sigma_, g_, v_, w_;
    double h_ = 0, lastH_ = 0;
    int k_ = 1, lastOrder_ = 0, equalSteps_ = 0;
};

/// Adams-Bashforth-Moulton PECE stepper of variable order 1 to 12, which chooses its order and
/// its step sizes itself.
class AdamsBashforthMoulton final : public Stepper {
public:
    /// Stepper for states of size n.
    AdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

    void start(double t, const Vector& y, const Vector& dydt) override;
    Attempt attempt(double tNew) override;
    void accept() override;
    void interpolate(double theta, Vector& y) const override;
    void restart(const Vector& dydt) override;
    int errorOrder() const override { return k_; }
    double factorAfterAccept(double errorNorm, bool rejectedBefore) override;
    double factorAfterReject(double errorNorm) override;

    /// Accepted steps since the start by order: stepsAtOrder()[k] steps of order k, 1 <= k <= 12.
    const std::array<long, kAdamsMaxOrder + 1>& stepsAtOrder() const { return stepsAtOrder_; }

private:
    RhsEvaluator& rhs_;
    const ErrorNorm& norm_;
    AdamsDifferences d_;
    double h_ = 0;
    Vector p_, yp_;           // the prediction and f there
    Vector newDifference_;    // f(t + h, p) - phi*_1
    Vector lowerDifference_;  // phi_{k-1} or phi_k plus newDifference_, for the lower orders
    int k_ = 1;               // order of the next attempt
    int suggestedOrder_ = 1;  // order the latest attempt's estimates ask for
    int failures_ = 0;        // failed attempts of the step at hand
    std::array<long, kAdamsMaxOrder + 1> stepsAtOrder_{};
    bool startPhase_ = true;                // double the step and raise the order after every step
    bool pending_ = false;                  // a predicted history awaits accept
    double errorKMinus1_ = 0, errorK_ = 0;  // the latest attempt's estimates at orders k - 1, k
    double factor_ = 1;  // the next step over the step just attempted, as the method chose it
};

/// Adams-Bashforth-Moulton PECE stepper of variable order 1 to 12 for states of size n.
std::unique_ptr<Stepper> makeAdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm,
                                                   Eigen::Index n);

}  // namespace solvers
