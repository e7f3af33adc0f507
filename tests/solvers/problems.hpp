#pragma once
// Test problems with exact solutions, shared by the solver tests.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "solvers/ode.hpp"

namespace solver_tests {

using solvers::Vector;

/// An initial-value problem with its exact solution.
struct Problem {
    std::string name;
    solvers::RhsFunction f;
    std::function<Vector(double)> exact;
    double t0;
    double tf;
    Vector initial() const { return exact(t0); }
};

/// y' = -y, y(0) = 1.
inline Problem decay() {
    return {"decay", [](double, const Vector& y, Vector& dy) { dy = -y; },
            [](double t) { return Vector::Constant(1, std::exp(-t)); }, 0, 5};
}

/// y' = y cos t, y(0) = 1; y = exp(sin t).
inline Problem periodicGrowth() {
    return {"periodicGrowth", [](double t, const Vector& y, Vector& dy) { dy = y * std::cos(t); },
            [](double t) { return Vector::Constant(1, std::exp(std::sin(t))); }, 0, 10};
}

/// Damped oscillator y1' = y2, y2' = -y1 - 0.2 y2 (a linear system with complex eigenvalues).
inline Problem dampedOscillator() {
    const double omega = std::sqrt(0.99);
    return {"dampedOscillator",
            [](double, const Vector& y, Vector& dy) {
                dy[0] = y[1];
                dy[1] = -y[0] - 0.2 * y[1];
            },
            [omega](double t) {
                const double decay = std::exp(-0.1 * t);
                Vector y(2);
                y[0] = decay * (std::cos(omega * t) + 0.1 / omega * std::sin(omega * t));
                y[1] = -decay * std::sin(omega * t) / omega;
                return y;
            },
            0, 20};
}

/// Two-body orbit of eccentricity e over [0, 20] (a little over three periods).
inline Problem kepler(double e) {
    return {"kepler",
            [](double, const Vector& y, Vector& dy) {
                const double r3 = std::pow(y[0] * y[0] + y[1] * y[1], 1.5);
                dy[0] = y[2];
                dy[1] = y[3];
                dy[2] = -y[0] / r3;
                dy[3] = -y[1] / r3;
            },
            [e](double t) {
                double E = t;  // Newton on Kepler's equation E - e sin E = t
                for (int i = 0; i < 50; ++i) E -= (E - e * std::sin(E) - t) / (1 - e * std::cos(E));
                const double s = std::sqrt(1 - e * e);
                const double q = 1 - e * std::cos(E);
                Vector y(4);
                y << std::cos(E) - e, s * std::sin(E), -std::sin(E) / q, s * std::cos(E) / q;
                return y;
            },
            0, 20};
}

/// Error of y relative to the size of the exact state (a normwise measure, so that components
/// passing through zero do not dominate).
inline double relativeError(const Vector& y, const Vector& exact) {
    return (y - exact).cwiseAbs().maxCoeff() / exact.cwiseAbs().maxCoeff();
}

/// State of output point k of a result.
/// 12:12 square wave: 1 during the first 12 hours of each day, 0 during the rest; a switch takes
/// its new value at the switch time itself.
inline double squareWave(double t) { return std::fmod(t, 24.0) < 12 ? 1 : 0; }

/// Exact solution of y' = -rate y + squareWave(t), y(0) = 0, piece by piece.
inline double squareWaveExact(double t, double rate) {
    double y = 0;
    for (double start = 0;; start += 12) {
        const double level = squareWave(start) / rate;
        const double end = std::min(t, start + 12);
        y = level + (y - level) * std::exp(-rate * (end - start));
        if (end == t) return y;
    }
}

inline Vector row(const solvers::OdeResult& result, std::size_t k) {
    return Eigen::Map<const Vector>(result.state(k), static_cast<Eigen::Index>(result.n));
}

}  // namespace solver_tests
