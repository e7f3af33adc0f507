#pragma once
// A forward-mode dual number with a fixed number of tangent components: the value as plain
// double arithmetic computes it, and its partial derivatives with respect to N seeds. Only the
// operations the model's formulas use; no heap.
#include <array>
#include <cmath>
#include <cstddef>

namespace kesmor {

/// Value v and partial derivatives d[0..N-1], carried through + - * / and pow.
template <std::size_t N>
struct Dual {
    double v;
    std::array<double, N> d;

    /// Uninitialised, to be written whole: an operation writes every component of its result.
    Dual() = default;
    /// A constant: value `value`, every derivative 0.
    Dual(double value) : v(value), d{} {}  // implicit, as a constant in a formula

    /// The seed j: value `value`, derivative 1 with respect to itself and 0 to the others.
    static Dual variable(double value, std::size_t j) {
        Dual x(value);
        x.d[j] = 1;
        return x;
    }
};

// The value of every operation is the double operation on the values, so a dual evaluation
// gives the same values, to the bit, as the plain one.

template <std::size_t N>
Dual<N> operator+(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v + b.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = a.d[j] + b.d[j];
    return r;
}
template <std::size_t N>
Dual<N> operator-(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v - b.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = a.d[j] - b.d[j];
    return r;
}
template <std::size_t N>
Dual<N> operator*(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v * b.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = a.d[j] * b.v + a.v * b.d[j];
    return r;
}
template <std::size_t N>
Dual<N> operator/(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v / b.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = (a.d[j] - r.v * b.d[j]) / b.v;
    return r;
}

template <std::size_t N>
Dual<N> operator+(double s, const Dual<N>& a) {
    Dual<N> r = a;
    r.v = s + a.v;
    return r;
}
template <std::size_t N>
Dual<N> operator+(const Dual<N>& a, double s) {
    Dual<N> r = a;
    r.v = a.v + s;
    return r;
}
template <std::size_t N>
Dual<N> operator-(const Dual<N>& a) {
    Dual<N> r;
    r.v = -a.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = -a.d[j];
    return r;
}
template <std::size_t N>
Dual<N> operator*(const Dual<N>& a, double s) {
    return s * a;
}
template <std::size_t N>
Dual<N> operator-(double s, const Dual<N>& a) {
    Dual<N> r;
    r.v = s - a.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = -a.d[j];
    return r;
}
template <std::size_t N>
Dual<N> operator*(double s, const Dual<N>& a) {
    Dual<N> r;
    r.v = s * a.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = s * a.d[j];
    return r;
}
template <std::size_t N>
Dual<N> operator/(double s, const Dual<N>& a) {
    Dual<N> r;
    r.v = s / a.v;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = -r.v * a.d[j] / a.v;
    return r;
}
/// x^n for a constant exponent n. x^n has no finite slope at x = 0 when n < 1: the slope there
/// is taken as 0, so that a state resting at 0 gives finite Jacobian entries instead of an
/// infinity (or, for n = 0, 0 * infinity) that turns into NaN in the quotient of a Hill function.
template <std::size_t N>
Dual<N> pow(const Dual<N>& x, double n) {
    if (n == 1) return x;  // what the general case gives, bit for bit, without two std::pow
    const double slope = (x.v == 0 && n < 1) ? 0.0 : n * std::pow(x.v, n - 1);
    Dual<N> r;
    r.v = std::pow(x.v, n);
    for (std::size_t j = 0; j < N; ++j) r.d[j] = slope * x.d[j];
    return r;
}

/// x^e with both varying: d(x^e) = e x^(e-1) dx + x^e ln(x) de. At x = 0 the slope in x is
/// taken as for a constant exponent and that in e as 0 (the limit of x^e ln x for e > 0).
template <std::size_t N>
Dual<N> pow(const Dual<N>& x, const Dual<N>& e) {
    const double value = std::pow(x.v, e.v);
    const double slope = (x.v == 0 && e.v < 1) ? 0.0 : e.v * std::pow(x.v, e.v - 1);
    const double exponentSlope = x.v == 0 ? 0.0 : value * std::log(x.v);
    Dual<N> r;
    r.v = value;
    for (std::size_t j = 0; j < N; ++j) r.d[j] = slope * x.d[j] + exponentSlope * e.d[j];
    return r;
}

}  // namespace kesmor
