// Variable-order, variable-step Adams-Bashforth-Moulton method in PECE form.
//
// L. F. Shampine, M. K. Gordon, Computer Solution of Ordinary Differential Equations: The Initial
// Value Problem, W. H. Freeman, 1975. Used here: the Adams formulas in modified divided
// differences phi, exact for variable steps, with the coefficients psi, alpha, beta, sigma and
// the integration coefficients g from the v/w recurrences, recomputed only while the order is at
// least the number of steps taken at the current size; prediction of order k, correction of order
// k + 1 (local extrapolation); and the interpolating polynomial through the differences of the
// last step.
#include "solvers/methods/adams.hpp"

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

}  // namespace solvers
