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

}  // namespace kesmor
