#pragma once
// The sparsity of df/dy, derived from the formulas themselves at compile time, and a grouping of
// its columns after Curtis, Powell and Reid (1974): columns that share no row share one tangent
// direction, so a dual number with one component per group gives every entry of df/dy. A change
// of a formula changes the pattern and the groups with it.
#include <array>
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

    friend constexpr DependencySet operator+(DependencySet a, DependencySet b) { return join(a, b); }
    friend constexpr DependencySet operator-(DependencySet a, DependencySet b) { return join(a, b); }
    friend constexpr DependencySet operator*(DependencySet a, DependencySet b) { return join(a, b); }
    friend constexpr DependencySet operator/(DependencySet a, DependencySet b) { return join(a, b); }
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

/// The tangent direction of each column and the number of directions.
struct ColumnGroups {
    std::array<std::size_t, kStateCount> groupOf{};
    std::size_t count = 0;
};

/// Greedy in column order: each column takes the lowest group that no earlier column sharing a
/// row with it has taken.
constexpr ColumnGroups groupColumns(const SparsityPattern& rows) {
    ColumnGroups groups;
    for (std::size_t j = 0; j < kStateCount; ++j) {
        std::uint32_t taken = 0;  // bit g: a column sharing a row with j is in group g
        for (std::uint32_t row : rows)
            if (row >> j & 1)
                for (std::size_t k = 0; k < j; ++k)
                    if (row >> k & 1) taken |= std::uint32_t{1} << groups.groupOf[k];
        std::size_t g = 0;
        while (taken >> g & 1) ++g;
        groups.groupOf[j] = g;
        if (g + 1 > groups.count) groups.count = g + 1;
    }
    return groups;
}

/// A structurally non-zero entry of df/dy: its place in the column-major 19 x 19 array, its row
/// and the tangent direction its column is in.
struct JacobianEntry {
    std::size_t index, row, group;
};

/// Number of structurally non-zero entries.
constexpr std::size_t countEntries(const SparsityPattern& rows) {
    std::size_t count = 0;
    for (std::uint32_t row : rows)
        for (std::size_t j = 0; j < kStateCount; ++j) count += row >> j & 1;
    return count;
}

/// The structurally non-zero entries in column-major order; Count is countEntries(rows).
template <std::size_t Count>
constexpr std::array<JacobianEntry, Count> listEntries(const SparsityPattern& rows,
                                                       const ColumnGroups& groups) {
    std::array<JacobianEntry, Count> entries{};
    std::size_t e = 0;
    for (std::size_t j = 0; j < kStateCount; ++j)
        for (std::size_t i = 0; i < kStateCount; ++i)
            if (rows[i] >> j & 1) entries[e++] = {i + kStateCount * j, i, groups.groupOf[j]};
    return entries;
}

inline constexpr SparsityPattern kJacobianSparsity = deriveSparsity();
inline constexpr ColumnGroups kJacobianGroups = groupColumns(kJacobianSparsity);
inline constexpr auto kJacobianEntries =
    listEntries<countEntries(kJacobianSparsity)>(kJacobianSparsity, kJacobianGroups);

}  // namespace kesmor
