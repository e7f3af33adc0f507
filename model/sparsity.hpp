#pragma once
// The sparsity of df/dy, derived from the formulas themselves at compile time: which state
// variables each equation reads. A change of a formula changes the pattern with it.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/equations.hpp"
#include "model/formulas.hpp"
#include "model/one_based.hpp"

namespace kesmor {

/// The state variables a quantity depends on, one bit per variable: what its operands depend on,
/// whatever the operation. Constants depend on none.
struct DependencySet {
    std::uint32_t variables = 0;

    constexpr DependencySet() = default;
    /// A constant: depends on no variable.
    constexpr DependencySet(double) {}  // implicit, as a constant in a formula

    /// State variable j (from 0).
    static constexpr DependencySet variable(std::size_t j) {
        DependencySet s;
        s.variables = std::uint32_t{1} << j;
        return s;
    }

    friend constexpr DependencySet operator+(DependencySet a, DependencySet b) {
        return join(a, b);
    }
    friend constexpr DependencySet operator-(DependencySet a, DependencySet b) {
        return join(a, b);
    }
    friend constexpr DependencySet operator*(DependencySet a, DependencySet b) {
        return join(a, b);
    }
    friend constexpr DependencySet operator/(DependencySet a, DependencySet b) {
        return join(a, b);
    }
    friend constexpr DependencySet operator-(DependencySet a) { return a; }
    friend constexpr DependencySet pow(DependencySet x, DependencySet n) { return join(x, n); }

private:
    static constexpr DependencySet join(DependencySet a, DependencySet b) {
        a.variables |= b.variables;
        return a;
    }
};

/// Per row i, the columns j (as bits) where dydt(i + 1) may depend on y(j + 1).
using SparsityPattern = std::array<std::uint32_t, kStateCount>;

/// The pattern of the formulas as written, whatever the values of state and parameters.
constexpr SparsityPattern deriveSparsity() {
    std::array<DependencySet, kStateCount> y{}, dydt{};
    for (std::size_t j = 0; j < kStateCount; ++j) y[j] = DependencySet::variable(j);
    const std::array<DependencySet, kParamCount> P{};
    const std::array<DependencySet, 1> LD_VAL{};
    rightHandSide(OneBased{y.data()}, OneBased{P.data()}, OneBased{LD_VAL.data()}, dydt.data());
    SparsityPattern rows{};
    for (std::size_t i = 0; i < kStateCount; ++i) rows[i] = dydt[i].variables;
    return rows;
}

inline constexpr SparsityPattern kJacobianSparsity = deriveSparsity();

/// The columns that row `row` (from 0) reads, ascending.
template <std::size_t row>
inline constexpr auto kRowColumns = [] {
    std::array<std::size_t, std::popcount(kJacobianSparsity[row])> columns{};
    std::size_t c = 0;
    for (std::size_t j = 0; j < kStateCount; ++j)
        if (kJacobianSparsity[row] >> j & 1) columns[c++] = j;
    return columns;
}();

/// The parameters a quantity depends on, one bit per parameter, joined as DependencySet joins
/// state variables: what its operands depend on, whatever the operation.
struct ParameterSet {
    std::array<std::uint64_t, 2> words{};

    constexpr ParameterSet() = default;
    /// A constant (a state value or the light, here): depends on no parameter.
    constexpr ParameterSet(double) {}  // implicit, as a constant in a formula

    /// Parameter k (from 0).
    static constexpr ParameterSet parameter(std::size_t k) {
        ParameterSet s;
        s.words[k / 64] = std::uint64_t{1} << (k % 64);
        return s;
    }
    constexpr bool has(std::size_t k) const { return words[k / 64] >> (k % 64) & 1; }
    constexpr std::size_t count() const {
        return static_cast<std::size_t>(std::popcount(words[0]) + std::popcount(words[1]));
    }

    friend constexpr ParameterSet operator+(ParameterSet a, ParameterSet b) { return join(a, b); }
    friend constexpr ParameterSet operator-(ParameterSet a, ParameterSet b) { return join(a, b); }
    friend constexpr ParameterSet operator*(ParameterSet a, ParameterSet b) { return join(a, b); }
    friend constexpr ParameterSet operator/(ParameterSet a, ParameterSet b) { return join(a, b); }
    friend constexpr ParameterSet operator-(ParameterSet a) { return a; }
    friend constexpr ParameterSet pow(ParameterSet x, ParameterSet n) { return join(x, n); }

private:
    static constexpr ParameterSet join(ParameterSet a, ParameterSet b) {
        a.words[0] |= b.words[0];
        a.words[1] |= b.words[1];
        return a;
    }
};

/// Per row, the parameters its formula reads.
constexpr std::array<ParameterSet, kStateCount> deriveParameterSparsity() {
    std::array<ParameterSet, kStateCount> y{}, dydt{};
    std::array<ParameterSet, kParamCount> P{};
    for (std::size_t k = 0; k < kParamCount; ++k) P[k] = ParameterSet::parameter(k);
    const std::array<ParameterSet, 1> LD_VAL{};
    rightHandSide(OneBased{y.data()}, OneBased{P.data()}, OneBased{LD_VAL.data()}, dydt.data());
    return dydt;
}

inline constexpr std::array<ParameterSet, kStateCount> kParameterSparsity =
    deriveParameterSparsity();

/// The parameters (from 0) that row `row` (from 0) reads, ascending.
template <std::size_t row>
inline constexpr auto kRowParameters = [] {
    std::array<std::size_t, kParameterSparsity[row].count()> params{};
    std::size_t c = 0;
    for (std::size_t k = 0; k < kParamCount; ++k)
        if (kParameterSparsity[row].has(k)) params[c++] = k;
    return params;
}();

}  // namespace kesmor
