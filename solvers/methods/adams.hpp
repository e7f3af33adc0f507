#pragma once
// The variable-order, variable-step Adams-Bashforth-Moulton method in PECE form: its history of
// modified divided differences with the step-size dependent coefficients, and its stepper.
#include <array>
#include <memory>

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
    Vector p_, yp_, tmp4_, e_;
    int k_ = 1;              // order of the next attempt
    int knew_ = 1;           // order the latest attempt's estimates ask for
    int ifail_ = 0;          // failed attempts of the step at hand
    std::array<long, kAdamsMaxOrder + 1> stepsAtOrder_{};
    bool phase1_ = true;     // start phase: double the step and raise the order after every step
    bool pending_ = false;   // a predicted history awaits accept
    double erkm1_ = 0, erk_ = 0;
    double factor_ = 1;      // the next step over the step just attempted, as the method chose it
};

/// Adams-Bashforth-Moulton PECE stepper of variable order 1 to 12 for states of size n.
std::unique_ptr<Stepper> makeAdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n);

}  // namespace solvers
