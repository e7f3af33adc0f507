#pragma once
// The variable-order, variable-step Adams-Bashforth-Moulton method in PECE form: its history of
// modified divided differences with the step-size dependent coefficients, and its stepper.
#include <array>
#include <memory>
#include <optional>

#include "solvers/error_norm.hpp"
#include "solvers/rhs_evaluator.hpp"
#include "solvers/stepper.hpp"

namespace solvers {

/// Highest order of the predictor; the corrector, which advances the solution, is one higher.
inline constexpr int kAdamsMaxOrder = 12;

/// Magnitudes of the Adams-Moulton coefficients gamma*_1 .. gamma*_13 (index 0 unused), rounded
/// as published; they scale the error estimates at neighbouring orders as if the step had been
/// constant.
inline constexpr std::array<double, kAdamsMaxOrder + 2> gstr = {
    0, 0.500, 0.0833, 0.0417, 0.0264, 0.0188, 0.0143, 0.0114, 0.00936, 0.00789, 0.00679, 0.00592, 0.00524,
    0.00468};

/// History of an Adams method in modified divided differences phi_1 .. phi_{k+2} and the
/// coefficients psi, alpha, beta, sigma and g (from the v/w recurrences) of the step at hand.
/// Arrays are indexed from 1, as in Shampine and Gordon. Nothing allocates after construction.
class AdamsDifferences {
public:
    using Coefficients = std::array<double, kAdamsMaxOrder + 2>;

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

    /// The interpolating polynomial of the step last updated, at hi from its end, where it is yEnd.
    void interpolate(double hi, const Vector& yEnd, Vector& yOut) const;

    /// Modified divided difference phi_i, 1 <= i <= kAdamsMaxOrder + 2.
    const Vector& phi(int i) const { return phi_[i]; }
    const Coefficients& psi() const { return psi_; }
    const Coefficients& alpha() const { return alpha_; }
    const Coefficients& beta() const { return beta_; }
    const Coefficients& sigma() const { return sigma_; }
    const Coefficients& g() const { return g_; }
    /// Steps of the current size so far, the one prepared included; at most kold + 1.
    int ns() const { return ns_; }
    /// Order of the step last updated; 0 right after a reset.
    int kold() const { return kold_; }
    /// Size of the step last updated; 0 right after a reset.
    double hold() const { return hold_; }

private:
    std::array<Vector, kAdamsMaxOrder + 3> phi_;
    Coefficients psi_{}, alpha_{}, beta_{}, sigma_{}, g_{}, v_{}, w_{};
    double h_ = 0, hold_ = 0;
    int k_ = 1, kold_ = 0, ns_ = 0;
};

}  // namespace solvers
