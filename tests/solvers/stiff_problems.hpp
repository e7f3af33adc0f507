#pragma once
// Stiff test problems with reference solutions, shared by the tests of the implicit methods and
// the stiff benchmark. Robertson (t = 1e11), HIRES, van der Pol and Pollution are from the Bari
// test set for IVP solvers (Mazzia and Magherini, release 2.4, 2008); the values at t = 40 and
// t = 1e5 for Robertson were computed with a fifth-order Radau code at RelTol 1e-13 and agree
// with the tabulated t = 1e11 value of the same run to 12 digits. The linear problem is from
// Hosea and Shampine (1996), with the exact solution (cos t, sin t).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solvers/ode.hpp"

namespace stiff_problems {

using solvers::Vector;

/// A stiff initial-value problem, its span and a reference state at the span's end.
struct Problem {
    std::string name;
    solvers::RhsFunction f;
    double t0 = 0;
    double tf = 0;
    Vector y0;
    Vector reference;
    /// AbsTol to pair with a RelTol: AbsTol = absPerRel * RelTol (the scale of the smallest
    /// component that matters).
    double absPerRel = 1e-3;
    /// df/dy in closed form, where written out here.
    solvers::JacobianFunction jacobian;
};

inline Vector vec(std::initializer_list<double> v) {
    Vector out(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double x : v) out[i++] = x;
    return out;
}

inline void robertsonRhs(double, const Vector& y, Vector& dy) {
    dy[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    dy[2] = 3e7 * y[1] * y[1];
    dy[1] = -dy[0] - dy[2];
}

/// Robertson's chemical kinetics from (1, 0, 0) to `tf`, one of 40, 1e5 and 1e11.
inline Problem robertson(double tf) {
    Vector reference;
    if (tf == 40)
        reference = vec({0.7158270687194044, 9.185534764557749e-06, 0.28416374574583003});
    else if (tf == 1e5)
        reference = vec({0.01786592114210151, 7.274751468437165e-08, 0.9821340061103842});
    else if (tf == 1e11)
        reference = vec({0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050});
    auto jacobian = [](double, const Vector& y, solvers::Matrix& J) {
        J << -0.04, 1e4 * y[2], 1e4 * y[1],               //
            0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1],  //
            0, 6e7 * y[1], 0;
    };
    return {"Robertson", robertsonRhs, 0, tf, vec({1, 0, 0}), reference, 1e-6, jacobian};
}

/// Van der Pol, x'' - mu (1 - x^2) x' + x = 0 with mu = 1000, from (2, 0) over t <= 2000: a
/// full relaxation cycle (period about 1614) and the start of the next.
inline Problem vanDerPol() {
    auto f = [](double, const Vector& y, Vector& dy) {
        dy[0] = y[1];
        dy[1] = 1000.0 * (1 - y[0] * y[0]) * y[1] - y[0];
    };
    auto jacobian = [](double, const Vector& y, solvers::Matrix& J) {
        J << 0, 1, -2000.0 * y[0] * y[1] - 1, 1000.0 * (1 - y[0] * y[0]);
    };
    return {"van der Pol", f,           0,
            2000,          vec({2, 0}), vec({0.1706167732170483e+01, -0.8928097010247975e-03}),
            1e-3,          jacobian};
}

/// HIRES, 8 reactions of plant physiology, t <= 321.8122.
inline Problem hires() {
    auto f = [](double, const Vector& y, Vector& dy) {
        dy[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
        dy[1] = 1.71 * y[0] - 8.75 * y[1];
        dy[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
        dy[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
        dy[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
        dy[5] = -280 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
        dy[6] = 280 * y[5] * y[7] - 1.81 * y[6];
        dy[7] = -dy[6];
    };
    return {"HIRES",
            f,
            0,
            321.8122,
            vec({1, 0, 0, 0, 0, 0, 0, 0.0057}),
            vec({0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4,
                 0.1175651343283149e-2, 0.2386356198831331e-2, 0.6238968252742796e-2,
                 0.2849998395185769e-2, 0.2850001604814231e-2}),
            1e-4,
            [](double, const Vector& y, solvers::Matrix& J) {
                J.setZero();
                J(0, 0) = -1.71, J(0, 1) = 0.43, J(0, 2) = 8.32;
                J(1, 0) = 1.71, J(1, 1) = -8.75;
                J(2, 2) = -10.03, J(2, 3) = 0.43, J(2, 4) = 0.035;
                J(3, 1) = 8.32, J(3, 2) = 1.71, J(3, 3) = -1.12;
                J(4, 4) = -1.745, J(4, 5) = 0.43, J(4, 6) = 0.43;
                J(5, 3) = 0.69, J(5, 4) = 1.71, J(5, 5) = -280 * y[7] - 0.43, J(5, 6) = 0.69,
                     J(5, 7) = -280 * y[5];
                J(6, 5) = 280 * y[7], J(6, 6) = -1.81, J(6, 7) = 280 * y[5];
                J.row(7) = -J.row(6);
            }};
}

/// Pollution: 20 species and 25 reactions of air chemistry, t <= 60.
inline Problem pollution() {
    auto f = [](double, const Vector& y, Vector& dy) {
        static constexpr double k[26] = {0,      .35,    .266e2,  .123e5,  .86e-3, .82e-3,  .15e5,
                                         .13e-3, .24e5,  .165e5,  .9e4,    .22e-1, .12e5,   .188e1,
                                         .163e5, .48e7,  .35e-3,  .175e-1, .1e9,   .444e12, .124e4,
                                         .21e1,  .578e1, .474e-1, .178e4,  .312e1};
        auto Y = [&](int i) { return y[i - 1]; };
        const double r1 = k[1] * Y(1), r2 = k[2] * Y(2) * Y(4), r3 = k[3] * Y(5) * Y(2),
                     r4 = k[4] * Y(7), r5 = k[5] * Y(7), r6 = k[6] * Y(7) * Y(6), r7 = k[7] * Y(9),
                     r8 = k[8] * Y(9) * Y(6), r9 = k[9] * Y(11) * Y(2), r10 = k[10] * Y(11) * Y(1),
                     r11 = k[11] * Y(13), r12 = k[12] * Y(10) * Y(2), r13 = k[13] * Y(14),
                     r14 = k[14] * Y(1) * Y(6), r15 = k[15] * Y(3), r16 = k[16] * Y(4),
                     r17 = k[17] * Y(4), r18 = k[18] * Y(16), r19 = k[19] * Y(16),
                     r20 = k[20] * Y(17) * Y(6), r21 = k[21] * Y(19), r22 = k[22] * Y(19),
                     r23 = k[23] * Y(1) * Y(4), r24 = k[24] * Y(19) * Y(1), r25 = k[25] * Y(20);
        auto D = [&](int i) -> double& { return dy[i - 1]; };
        D(1) = -r1 - r10 - r14 - r23 - r24 + r2 + r3 + r9 + r11 + r12 + r22 + r25;
        D(2) = -r2 - r3 - r9 - r12 + r1 + r21;
        D(3) = -r15 + r1 + r17 + r19 + r22;
        D(4) = -r2 - r16 - r17 - r23 + r15;
        D(5) = -r3 + 2 * r4 + r6 + r7 + r13 + r20;
        D(6) = -r6 - r8 - r14 - r20 + r3 + 2 * r18;
        D(7) = -r4 - r5 - r6 + r13;
        D(8) = r4 + r5 + r6 + r7;
        D(9) = -r7 - r8;
        D(10) = -r12 + r7 + r9;
        D(11) = -r9 - r10 + r8 + r11;
        D(12) = r9;
        D(13) = -r11 + r10;
        D(14) = -r13 + r12;
        D(15) = r14;
        D(16) = -r18 - r19 + r16;
        D(17) = -r20;
        D(18) = r20;
        D(19) = -r21 - r22 - r24 + r23 + r25;
        D(20) = -r25 + r24;
    };
    Vector y0 = Vector::Zero(20);
    y0[1] = 0.2, y0[3] = 0.04, y0[6] = 0.1, y0[7] = 0.3, y0[8] = 0.01, y0[16] = 0.007;
    return {"Pollution",
            f,
            0,
            60,
            y0,
            vec({0.5646255480022769e-01, 0.1342484130422339e+00, 0.4139734331099427e-08,
                 0.5523140207484359e-02, 0.2018977262302196e-06, 0.1464541863493966e-06,
                 0.7784249118997964e-01, 0.3245075353396018e+00, 0.7494013383880406e-02,
                 0.1622293157301561e-07, 0.1135863833257075e-07, 0.2230505975721359e-02,
                 0.2087162882798630e-03, 0.1396921016840158e-04, 0.8964884856898295e-02,
                 0.4352846369330103e-17, 0.6899219696263405e-02, 0.1007803037365946e-03,
                 0.1772146513969984e-05, 0.5682943292316392e-04}),
            1e-6,
            {}};
}

/// OREGO, the Oregonator (Field and Noyes), three species over 360 time units: relaxation
/// oscillations over five orders of magnitude.
inline Problem orego() {
    auto f = [](double, const Vector& y, Vector& dy) {
        dy[0] = 77.27 * (y[1] + y[0] * (1 - 8.375e-6 * y[0] - y[1]));
        dy[1] = (y[2] - (1 + y[0]) * y[1]) / 77.27;
        dy[2] = 0.161 * (y[0] - y[2]);
    };
    auto jacobian = [](double, const Vector& y, solvers::Matrix& J) {
        J << 77.27 * (1 - 2 * 8.375e-6 * y[0] - y[1]), 77.27 * (1 - y[0]), 0,  //
            -y[1] / 77.27, -(1 + y[0]) / 77.27, 1 / 77.27,                     //
            0.161, 0, -0.161;
    };
    return {"OREGO",
            f,
            0,
            360,
            vec({1, 2, 3}),
            vec({0.1000814870318523e+01, 0.1228178521549917e+04, 0.1320554942846706e+03}),
            1,
            jacobian};
}

/// E5, a chemical pyrolysis (Hairer and Wanner), four species over 1e13: the tiny components
/// need AbsTol near 1e-24 (here 1e-18 RelTol).
inline Problem e5() {
    auto f = [](double, const Vector& y, Vector& dy) {
        const double p1 = 7.89e-10 * y[0], p2 = 1.1e7 * y[0] * y[2], p3 = 1.13e9 * y[1] * y[2],
                     p4 = 1.13e3 * y[3];
        dy[0] = -p1 - p2;
        dy[1] = p1 - p3;
        dy[3] = p2 - p4;
        dy[2] = dy[1] - dy[3];
    };
    return {"E5",
            f,
            0,
            1e13,
            vec({1.76e-3, 0, 0, 0}),
            vec({0.1152903278711829e-290, 0.8867655517642120e-22, 0.8854814626268838e-22, 0}),
            1e-18,
            {}};
}

/// The test set's mixed error of the last row of `result`: max_i |y_i - ref_i| / (AbsTol /
/// RelTol + |ref_i|), which is also the score of a run that reached only part of its span.
inline double mixedError(const solvers::OdeResult& result, const Vector& ref, double absPerRel) {
    const double* last = result.state(result.size() - 1);
    double worst = 0;
    for (Eigen::Index i = 0; i < ref.size(); ++i)
        worst = std::max(worst, std::abs(last[i] - ref[i]) / (absPerRel + std::abs(ref[i])));
    return worst;
}

/// Stiff, non-autonomous and smooth: y1' = -500 y1 + 500 cos t - sin t, y2' = -y2 + sin t +
/// cos t from (1, 0); the solution is (cos t, sin t) exactly. `t0` > `tf` gives the backward
/// problem with the sign of the stiff rate flipped, so that it is stiff in that direction too.
inline Problem cosineSine(double t0 = 0, double tf = 12) {
    const double s = tf >= t0 ? 1.0 : -1.0;
    auto f = [s](double t, const Vector& y, Vector& dy) {
        dy[0] = s * -500 * (y[0] - std::cos(t)) - std::sin(t);
        dy[1] = s * -(y[1] - std::sin(t)) + std::cos(t);
    };
    return {
        "cos/sin", f, t0, tf, vec({std::cos(t0), std::sin(t0)}), vec({std::cos(tf), std::sin(tf)}),
        1,         {}};
}

/// Exact solution of cosineSine at t.
inline Vector cosineSineAt(double t) { return vec({std::cos(t), std::sin(t)}); }

/// Largest error of the last row of `result` against ref, in units of the tolerance at the size
/// each component reached during the solve: |y_i - ref_i| / max(RelTol max_t |y_i(t)|, AbsTol),
/// the global counterpart of the error test. At most 10: "within a factor 10 of the tolerance".
inline double scaledError(const solvers::OdeResult& result, const Vector& ref, double relTol,
                          double absTol) {
    const double* last = result.state(result.size() - 1);
    double worst = 0;
    for (Eigen::Index i = 0; i < ref.size(); ++i) {
        double size = 0;
        for (std::size_t k = 0; k < result.size(); ++k)
            size = std::max(size, std::abs(result.state(k)[i]));
        worst = std::max(worst, std::abs(last[i] - ref[i]) / std::max(relTol * size, absTol));
    }
    return worst;
}

}  // namespace stiff_problems
