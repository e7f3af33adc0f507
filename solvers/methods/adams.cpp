// Variable-order, variable-step Adams-Bashforth-Moulton method in PECE form.
//
// L. F. Shampine, M. K. Gordon, Computer Solution of Ordinary Differential Equations: The Initial
// Value Problem, W. H. Freeman, 1975. Used here: the Adams formulas in modified divided
// differences phi, exact for variable steps, with the coefficients psi, alpha, beta, sigma and
// the integration coefficients g from the v/w recurrences, recomputed only while the order is at
// least the number of steps taken at the current size; prediction of order k, correction of order
// k + 1 (local extrapolation); the error estimates at the neighbouring orders k - 2 .. k + 1;
// the rules for lowering and raising the order, for the next step size, and for repeated
// failures; the start at order 1 doubling the step and raising the order after every step; and
// the interpolating polynomial through the differences of the last step. adams.hpp maps the names
// used here to the book's symbols.
#include "solvers/methods/adams.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solvers/step_control.hpp"

namespace solvers {

AdamsDifferences::AdamsDifferences(Eigen::Index n) {
    for (Vector& difference : phi_) difference = Vector::Zero(n);
    g_[1] = 1;
    g_[2] = 0.5;
    sigma_[1] = 1;
}

void AdamsDifferences::reset(const Vector& dydt) {
    phi_[1] = dydt;
    phi_[2].setZero();
    lastH_ = 0;
    lastOrder_ = 0;
    equalSteps_ = 0;
}

void AdamsDifferences::prepare(double h, int k) {
    h_ = h;
    k_ = k;
    if (h != lastH_) equalSteps_ = 0;
    if (equalSteps_ <= lastOrder_) ++equalSteps_;
    // After k steps of one size the coefficients of order k no longer change.
    if (k < equalSteps_) return;

    // The last equalSteps steps were all of size h: there psi_i = i h, alpha_i = 1/i, beta_i = 1.
    beta_[equalSteps_] = 1;
    alpha_[equalSteps_] = 1.0 / equalSteps_;
    double newPsi = h * equalSteps_;
    sigma_[equalSteps_ + 1] = 1;
    for (int i = equalSteps_ + 1; i <= k; ++i) {
        // psi_{i-1} moves one step on: psi_{i-1}(n+1) = psi_{i-2}(n) + h.
        const double oldPsi = psi_[i - 1];
        psi_[i - 1] = newPsi;
        beta_[i] = beta_[i - 1] * psi_[i - 1] / oldPsi;
        newPsi = oldPsi + h;
        alpha_[i] = h / newPsi;
        sigma_[i + 1] = i * alpha_[i] * sigma_[i];
    }
    psi_[k] = newPsi;

    // The integration coefficients g_i = g_{i,1} by g_{i,q} = g_{i-1,q} - alpha_{i-1} g_{i-1,q+1}
    // from g_{1,q} = 1/q: v carries g_{ns+1,q} from step to step, w continues it to the orders
    // above. At a constant step g_i is the Adams coefficient gamma_{i-1}.
    if (equalSteps_ <= 1) {
        for (int q = 1; q <= k; ++q) v_[q] = w_[q] = 1.0 / (q * (q + 1));
    } else {
        if (k > lastOrder_) {
            // The order was raised: the new diagonal entry of v, carried along the steps taken.
            v_[k] = 1.0 / (k * (k + 1));
            for (int j = 1; j <= equalSteps_ - 2; ++j) v_[k - j] -= alpha_[j + 1] * v_[k - j + 1];
        }
        for (int q = 1; q <= k + 1 - equalSteps_; ++q) {
            v_[q] -= alpha_[equalSteps_] * v_[q + 1];
            w_[q] = v_[q];
        }
        g_[equalSteps_ + 1] = w_[1];
    }
    for (int i = equalSteps_ + 2; i <= k + 1; ++i) {
        for (int q = 1; q <= k + 2 - i; ++q) w_[q] -= alpha_[i - 1] * w_[q + 1];
        g_[i] = w_[1];
    }
}

void AdamsDifferences::predict(const Vector& y, Vector& p) {
    const int k = k_;
    for (int i = equalSteps_ + 1; i <= k; ++i) phi_[i] *= beta_[i];
    phi_[k + 2].swap(phi_[k + 1]);
    phi_[k + 1].setZero();
    p.setZero();
    for (int i = k; i >= 1; --i) {
        p.noalias() += g_[i] * phi_[i];
        phi_[i] += phi_[i + 1];
    }
    p = y + h_ * p;
}

void AdamsDifferences::restore() {
    const int k = k_;
    for (int i = 1; i <= k; ++i) phi_[i] = (phi_[i] - phi_[i + 1]) / beta_[i];
    phi_[k + 1].swap(phi_[k + 2]);
    for (int i = 2; i <= k; ++i) psi_[i - 1] = psi_[i] - h_;
}

void AdamsDifferences::correct(const Vector& p, const Vector& yp, Vector& y) const {
    y.noalias() = p + (h_ * g_[k_ + 1]) * (yp - phi_[1]);
}

void AdamsDifferences::update(const Vector& dydt) {
    const int k = k_;
    phi_[k + 1] = dydt - phi_[1];
    phi_[k + 2] = phi_[k + 1] - phi_[k + 2];
    for (int i = 1; i <= k; ++i) phi_[i] += phi_[k + 1];
    lastOrder_ = k;
    lastH_ = h_;
}

void AdamsDifferences::interpolate(double offset, const Vector& yEnd, Vector& yOut) const {
    const int order = lastOrder_ + 1;  // that of the corrector of the last step
    AdamsCoefficients w, weights;
    for (int i = 1; i <= order; ++i) w[i] = 1.0 / i;
    weights[1] = 1;
    double previousPsi = 0;
    for (int j = 2; j <= order; ++j) {
        const double psi = psi_[j - 1];
        const double gamma = (offset + previousPsi) / psi;
        const double eta = offset / psi;
        for (int i = 1; i <= order + 1 - j; ++i) w[i] = gamma * w[i] - eta * w[i + 1];
        weights[j] = w[1];
        previousPsi = psi;
    }
    // Smallest terms first, for the rounding.
    yOut.setZero();
    for (int j = order; j >= 1; --j) yOut.noalias() += weights[j] * phi_[j];
    yOut = yEnd + offset * yOut;
}

namespace {
// Half the tolerance of the error norm, the target of the step-size and order choices.
constexpr double errorTarget = 0.5;
}  // namespace

AdamsBashforthMoulton::AdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm,
                                             Eigen::Index n)
    : Stepper(n), rhs_(rhs), norm_(norm), d_(n), p_(n), yp_(n), newDifference_(n),
      lowerDifference_(n) {}

void AdamsBashforthMoulton::start(double t, const Vector& y, const Vector& dydt) {
    startAt(t, y);
    stepsAtOrder_.fill(0);
    restart(dydt);
}

void AdamsBashforthMoulton::restart(const Vector& dydt) {
    d_.reset(dydt);
    k_ = 1;
    failures_ = 0;
    startPhase_ = true;
    pending_ = false;
}

Attempt AdamsBashforthMoulton::attempt(double tNew) {
    if (pending_) d_.restore();  // the candidate before was passed over
    double h = tNew - t_;
    // The driver places tNew at t + h in floating point; that rounding is no change of step size.
    if (std::abs(h - d_.lastH()) <=
        2 * std::numeric_limits<double>::epsilon() * std::max(std::abs(t_), std::abs(tNew)))
        h = d_.lastH();
    h_ = h;
    tNew_ = tNew;
    const int k = k_;
    d_.prepare(h, k);
    d_.predict(y_, p_);
    rhs_(tNew, p_, yp_);

    // Estimates at orders k - 2, k - 1 and k as if the last steps had been of size h.
    const double absH = std::abs(h);
    const AdamsCoefficients& sigma = d_.sigma();
    const AdamsCoefficients& g = d_.g();
    newDifference_ = yp_ - d_.phi(1);
    double errorKMinus2 = 0;
    errorKMinus1_ = 0;
    if (k > 2) {
        lowerDifference_ = d_.phi(k - 1) + newDifference_;
        errorKMinus2 = absH * sigma[k - 1] * gammaStar[k - 2] * norm_(lowerDifference_, y_, p_);
    }
    if (k >= 2) {
        lowerDifference_ = d_.phi(k) + newDifference_;
        errorKMinus1_ = absH * sigma[k] * gammaStar[k - 1] * norm_(lowerDifference_, y_, p_);
    }
    const double differenceSize = absH * norm_(newDifference_, y_, p_);
    const double stepError = differenceSize * (g[k] - g[k + 1]);
    errorK_ = differenceSize * sigma[k + 1] * gammaStar[k];
    suggestedOrder_ = k;
    if (k > 2 && std::max(errorKMinus1_, errorKMinus2) <= errorK_) suggestedOrder_ = k - 1;
    if (k == 2 && errorKMinus1_ <= 0.5 * errorK_) suggestedOrder_ = 1;

    if (stepError <= 1) {
        pending_ = true;
        return {AttemptStatus::Completed, stepError};
    }
    startPhase_ = false;
    d_.restore();
    ++failures_;
    // Halve twice; from the third failure on, start over at order 1, from the fourth with the
    // step the order-1 estimate asks for.
    factor_ =
        failures_ > 3 && errorTarget < 0.25 * errorK_ ? std::sqrt(errorTarget / errorK_) : 0.5;
    k_ = failures_ >= 3 ? 1 : suggestedOrder_;
    return {AttemptStatus::Completed, stepError};
}

void AdamsBashforthMoulton::accept() {
    pending_ = false;
    d_.correct(p_, yp_, yNew_);
    rhs_(tNew_, yNew_, yp_);
    d_.update(yp_);

    const int k = k_;
    int kNext = k;
    double errorNext = errorK_;
    const auto raise = [&](double errorKPlus1) {
        kNext = k + 1;
        errorNext = errorKPlus1;
    };
    const auto lower = [&] {
        kNext = k - 1;
        errorNext = errorKMinus1_;
    };
    if (suggestedOrder_ == k - 1 || k == kAdamsMaxOrder) startPhase_ = false;
    if (startPhase_)
        raise(0);
    else if (suggestedOrder_ == k - 1)
        lower();
    // The estimate at order k + 1 needs k + 1 steps of one size.
    else if (k + 1 <= d_.equalSteps()) {
        const double errorKPlus1 =
            std::abs(h_) * gammaStar[k + 1] * norm_(d_.phi(k + 2), y_, yNew_);
        if (k > 1) {
            if (errorKMinus1_ <= std::min(errorK_, errorKPlus1))
                lower();
            else if (errorKPlus1 < errorK_ && k < kAdamsMaxOrder)
                raise(errorKPlus1);
        } else if (errorKPlus1 < 0.5 * errorK_) {
            raise(errorKPlus1);
        }
    }

    // Double when the error would stay small at twice the step, keep the step when it meets the
    // target, otherwise shrink by at least 10 % and at most half.
    if (startPhase_ || errorTarget >= errorNext * std::pow(2.0, kNext + 1))
        factor_ = 2;
    else if (errorTarget >= errorNext)
        factor_ = 1;
    else
        factor_ =
            std::max(0.5, std::min(0.9, std::pow(errorTarget / errorNext, 1.0 / (kNext + 1))));

    ++stepsAtOrder_[static_cast<std::size_t>(k)];
    k_ = kNext;
    failures_ = 0;
    advance();
}

// The method's own choice, within the limits the driver's controller keeps.
double AdamsBashforthMoulton::factorAfterAccept(double, bool rejectedBefore) {
    return StepController::limit(factor_, rejectedBefore);
}

double AdamsBashforthMoulton::factorAfterReject(double) {
    return StepController::limit(factor_, true);
}

void AdamsBashforthMoulton::interpolate(double theta, Vector& y) const {
    d_.interpolate((theta - 1) * h_, y_, y);
}

std::unique_ptr<Stepper> makeAdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm,
                                                   Eigen::Index n) {
    return std::make_unique<AdamsBashforthMoulton>(rhs, norm, n);
}

}  // namespace solvers
