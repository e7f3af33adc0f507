#pragma once
// Coefficient sets of the one-step implicit methods, in the papers' notation. Each is checked
// against its order and stability conditions by tests/solvers/stiff_machinery_test.cpp; the NDF
// coefficients live with their method in solvers/methods/ndf.hpp.
#include <array>
#include <cmath>

namespace solvers {

/// The modified Rosenbrock (W-) formula of order 2 with its order-3 companion (Shampine and
/// Reichelt 1997, section 4.1): W = I - h d J.
struct Rosenbrock23Coefficients {
    double d;    ///< 1 / (2 + sqrt 2): makes the formula L-stable
    double e32;  ///< 6 + sqrt 2: weight of the third stage of the error estimate
};
inline const Rosenbrock23Coefficients rosenbrock23{1 / (2 + std::sqrt(2.0)), 6 + std::sqrt(2.0)};

/// TR-BDF2 as a three-stage, stiffly accurate ESDIRK (Bank et al. 1985; Hosea and Shampine
/// 1996): a trapezoidal stage to t + gamma h, then the second-order BDF through t, t + gamma h
/// and t + h. Stage values z_i = h f(Y_i); Y_i = y + sum_j A_ij z_j.
struct TRBDF2Coefficients {
    double gamma;  ///< 2 - sqrt 2, where the trapezoidal stage ends
    double d;      ///< gamma / 2, the diagonal of A
    double w;      ///< sqrt(2) / 4
    std::array<double, 3> c;
    std::array<std::array<double, 3>, 3> A;
    std::array<double, 3> b;     ///< = last row of A: order 2
    std::array<double, 3> bHat;  ///< order 3, for the error estimate only
    /// Predictor of z_1 from z_0 and z_gamma (extrapolating the trapezoidal stage's interpolant).
    std::array<double, 2> predictor;
};
inline const TRBDF2Coefficients trbdf2 = [] {
    const double s2 = std::sqrt(2.0);
    const double gamma = 2 - s2, d = gamma / 2, w = s2 / 4;
    return TRBDF2Coefficients{gamma,
                              d,
                              w,
                              {0, gamma, 1},
                              {{{0, 0, 0}, {d, d, 0}, {w, w, d}}},
                              {w, w, d},
                              {(1 - w) / 3, (3 * w + 1) / 3, d / 3},
                              {-s2 / 2, 1 + s2 / 2}};
}();

}  // namespace solvers
