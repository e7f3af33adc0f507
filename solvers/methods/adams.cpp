// Variable-order, variable-step Adams-Bashforth-Moulton method in PECE form.
//
// L. F. Shampine, M. K. Gordon, Computer Solution of Ordinary Differential Equations: The Initial
// Value Problem, W. H. Freeman, 1975. Used here: the Adams formulas in modified divided
// differences phi, exact for variable steps, with the coefficients psi, alpha, beta, sigma and
// the integration coefficients g from the v/w recurrences, recomputed only while the order is at
// least the number of steps taken at the current size; prediction of order k, correction of order
// k + 1 (local extrapolation); the error estimates erkm2, erkm1, erk, erkp1 at neighbouring orders;
// the rules for lowering and raising the order, for the next step size, and for repeated
// failures; the start at order 1 doubling the step and raising the order after every step; and
// the interpolating polynomial through the differences of the last step.
#include "solvers/methods/adams.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solvers/step_control.hpp"

namespace solvers {

AdamsDifferences::AdamsDifferences(Eigen::Index n) {
    for (Vector& column : phi_) column = Vector::Zero(n);
    g_[1] = 1;
    g_[2] = 0.5;
    sigma_[1] = 1;
}

void AdamsDifferences::reset(const Vector& dydt) {
    phi_[1] = dydt;
    phi_[2].setZero();
    hold_ = 0;
    kold_ = 0;
    ns_ = 0;
}

void AdamsDifferences::prepare(double h, int k) {
    h_ = h;
    k_ = k;
    if (h != hold_) ns_ = 0;
    if (ns_ <= kold_) ++ns_;
    // After k steps of one size the coefficients of order k no longer change.
    if (k < ns_) return;

    const int nsp1 = ns_ + 1;
    beta_[ns_] = 1;
    alpha_[ns_] = 1.0 / ns_;
    double temp1 = h * ns_;
    sigma_[nsp1] = 1;
    for (int i = nsp1; i <= k; ++i) {
        const double temp2 = psi_[i - 1];
        psi_[i - 1] = temp1;
        beta_[i] = beta_[i - 1] * psi_[i - 1] / temp2;
        temp1 = temp2 + h;
        alpha_[i] = h / temp1;
        sigma_[i + 1] = i * alpha_[i] * sigma_[i];
    }
    psi_[k] = temp1;

    if (ns_ <= 1) {
        for (int q = 1; q <= k; ++q) v_[q] = w_[q] = 1.0 / (q * (q + 1));
    } else {
        if (k > kold_) {
            // The order was raised: the new diagonal entry of v, carried along the steps taken.
            v_[k] = 1.0 / (k * (k + 1));
            for (int j = 1; j <= ns_ - 2; ++j) v_[k - j] -= alpha_[j + 1] * v_[k - j + 1];
        }
        for (int q = 1; q <= k + 1 - ns_; ++q) {
            v_[q] -= alpha_[ns_] * v_[q + 1];
            w_[q] = v_[q];
        }
        g_[nsp1] = w_[1];
    }
    for (int i = ns_ + 2; i <= k + 1; ++i) {
        for (int q = 1; q <= k + 2 - i; ++q) w_[q] -= alpha_[i - 1] * w_[q + 1];
        g_[i] = w_[1];
    }
}

void AdamsDifferences::predict(const Vector& y, Vector& p) {
    const int k = k_;
    for (int i = ns_ + 1; i <= k; ++i) phi_[i] *= beta_[i];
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
    kold_ = k;
    hold_ = h_;
}

void AdamsDifferences::interpolate(double hi, const Vector& yEnd, Vector& yOut) const {
    const int ki = kold_ + 1;
    Coefficients w{}, gi{};
    for (int i = 1; i <= ki; ++i) w[i] = 1.0 / i;
    gi[1] = 1;
    double term = 0;
    for (int j = 2; j <= ki; ++j) {
        const double psijm1 = psi_[j - 1];
        const double gamma = (hi + term) / psijm1;
        const double eta = hi / psijm1;
        for (int i = 1; i <= ki + 1 - j; ++i) w[i] = gamma * w[i] - eta * w[i + 1];
        gi[j] = w[1];
        term = psijm1;
    }
    // Smallest terms first, for the rounding.
    yOut.setZero();
    for (int j = ki; j >= 1; --j) yOut.noalias() += gi[j] * phi_[j];
    yOut = yEnd + hi * yOut;
}

namespace {
// Half the tolerance of the error norm, the target of the step-size and order choices.
constexpr double p5eps = 0.5;
}  // namespace

AdamsBashforthMoulton::AdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n)
    : Stepper(n), rhs_(rhs), norm_(norm), d_(n), p_(n), yp_(n), tmp4_(n), e_(n) {}

void AdamsBashforthMoulton::start(double t, const Vector& y, const Vector& dydt) {
    startAt(t, y);
    stepsAtOrder_.fill(0);
    restart(dydt);
}

void AdamsBashforthMoulton::restart(const Vector& dydt) {
    d_.reset(dydt);
    k_ = 1;
    ifail_ = 0;
    phase1_ = true;
    pending_ = false;
}

Attempt AdamsBashforthMoulton::attempt(double tNew) {
    if (pending_) d_.restore();  // the candidate before was passed over
    double h = tNew - t_;
    // The driver places tNew at t + h in floating point; that rounding is no change of step size.
    if (std::abs(h - d_.hold()) <= 2 * std::numeric_limits<double>::epsilon() * std::max(std::abs(t_), std::abs(tNew)))
        h = d_.hold();
    h_ = h;
    tNew_ = tNew;
    const int k = k_;
    d_.prepare(h, k);
    d_.predict(y_, p_);
    rhs_(tNew, p_, yp_);

    // Estimates at orders k - 2, k - 1 and k as if the last steps had been of size h.
    const double absh = std::abs(h);
    const auto& sigma = d_.sigma();
    const auto& g = d_.g();
    tmp4_ = yp_ - d_.phi(1);
    double erkm2 = 0;
    erkm1_ = 0;
    if (k > 2) {
        e_ = d_.phi(k - 1) + tmp4_;
        erkm2 = absh * sigma[k - 1] * gstr[k - 2] * norm_(e_, y_, p_);
    }
    if (k >= 2) {
        e_ = d_.phi(k) + tmp4_;
        erkm1_ = absh * sigma[k] * gstr[k - 1] * norm_(e_, y_, p_);
    }
    const double temp5 = absh * norm_(tmp4_, y_, p_);
    const double err = temp5 * (g[k] - g[k + 1]);
    erk_ = temp5 * sigma[k + 1] * gstr[k];
    knew_ = k;
    if (k > 2 && std::max(erkm1_, erkm2) <= erk_) knew_ = k - 1;
    if (k == 2 && erkm1_ <= 0.5 * erk_) knew_ = 1;

    if (err <= 1) {
        pending_ = true;
        return {AttemptStatus::Completed, err};
    }
    phase1_ = false;
    d_.restore();
    ++ifail_;
    // Halve twice; from the third failure on, start over at order 1, from the fourth with the
    // step the order-1 estimate asks for.
    factor_ = ifail_ > 3 && p5eps < 0.25 * erk_ ? std::sqrt(p5eps / erk_) : 0.5;
    k_ = ifail_ >= 3 ? 1 : knew_;
    return {AttemptStatus::Completed, err};
}

void AdamsBashforthMoulton::accept() {
    pending_ = false;
    d_.correct(p_, yp_, yNew_);
    rhs_(tNew_, yNew_, yp_);
    d_.update(yp_);

    const int k = k_;
    int kNext = k;
    double erkNext = erk_;
    const auto raise = [&](double erkp1) {
        kNext = k + 1;
        erkNext = erkp1;
    };
    const auto lower = [&] {
        kNext = k - 1;
        erkNext = erkm1_;
    };
    if (knew_ == k - 1 || k == kAdamsMaxOrder) phase1_ = false;
    if (phase1_)
        raise(0);
    else if (knew_ == k - 1)
        lower();
    else if (k + 1 <= d_.ns()) {  // the estimate at order k + 1 needs k + 1 steps of one size
        const double erkp1 = std::abs(h_) * gstr[k + 1] * norm_(d_.phi(k + 2), y_, yNew_);
        if (k > 1) {
            if (erkm1_ <= std::min(erk_, erkp1))
                lower();
            else if (erkp1 < erk_ && k < kAdamsMaxOrder)
                raise(erkp1);
        } else if (erkp1 < 0.5 * erk_) {
            raise(erkp1);
        }
    }

    // Double when the error would stay small at twice the step, keep the step when it meets the
    // target, otherwise shrink by at least 10 % and at most half.
    if (phase1_ || p5eps >= erkNext * std::pow(2.0, kNext + 1))
        factor_ = 2;
    else if (p5eps >= erkNext)
        factor_ = 1;
    else
        factor_ = std::max(0.5, std::min(0.9, std::pow(p5eps / erkNext, 1.0 / (kNext + 1))));

    ++stepsAtOrder_[k];
    k_ = kNext;
    ifail_ = 0;
    advance();
}

// The method's own choice, within the limits the driver's controller keeps.
double AdamsBashforthMoulton::factorAfterAccept(double, bool rejectedBefore) {
    return StepController::limit(factor_, rejectedBefore);
}

double AdamsBashforthMoulton::factorAfterReject(double) { return StepController::limit(factor_, true); }

void AdamsBashforthMoulton::interpolate(double theta, Vector& y) const { d_.interpolate((theta - 1) * h_, y_, y); }

std::unique_ptr<Stepper> makeAdamsBashforthMoulton(RhsEvaluator& rhs, const ErrorNorm& norm, Eigen::Index n) {
    return std::make_unique<AdamsBashforthMoulton>(rhs, norm, n);
}

}  // namespace solvers
