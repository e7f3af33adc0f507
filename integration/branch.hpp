#pragma once
// The clock model as a family of problems in one property, for the continuation of the solver
// library: its equilibria, its free-running orbit, an orbit entrained by the light schedule, or
// one entrained by a generated light/dark cycle whose period, photoperiod or light is followed.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.hpp"
#include "integration/limit_cycle.hpp"
#include "solvers/continuation.hpp"

namespace kesmor {

/// The property a branch follows.
enum class BranchProperty { Parameter, CyclePeriod, CyclePhotoperiod, CycleLight };

/// What kesmor-branch was asked for.
struct BranchRequest {
    BranchProperty property = BranchProperty::Parameter;
    int parameter = 0;  ///< from 1, for BranchProperty::Parameter
    double to = 0;      ///< the value the branch goes towards
    bool fromSteadyState = false;
    /// With CycleLight or CyclePhotoperiod: the two folds along the cycle's period (the edges
    /// of 1:1 entrainment) followed along that property instead of the orbit (the Arnold
    /// tongue).
    bool followFold = false;
    std::size_t NMax = 1000;  ///< mesh points of an orbit at most
};

/// One point of a branch as Branch.txt holds it.
struct BranchRow {
    double parameter = 0;
    std::optional<double> period;  ///< none at an equilibrium, but at its Hopf points
    std::vector<double> min, max;  ///< per state over the orbit (an equilibrium: its state)
    /// Orbits: the largest Floquet modulus but the trivial multiplier's; equilibria: the largest
    /// real part of the eigenvalues.
    double modulus = 0;
    bool stable = false;
    solvers::PointLabel label = solvers::PointLabel::Regular;
};

/// How one followed curve of a branch ended.
struct CurveEnd {
    solvers::BranchEnd end = solvers::BranchEnd::Target;
    std::size_t lastRow = 0;  ///< the row of Branch::rows where the curve ended
    std::size_t points = 0;   ///< the rows the curve made
};

/// A branch and how it ended.
struct Branch {
    std::vector<BranchRow> rows;
    /// The curve followed; with followFold the lower edge of entrainment, then the upper one,
    /// whose rows stand in reverse order (so its end is its first row).
    std::vector<CurveEnd> curves;
};

/// The property as messages name it: "parameter 6", "the cycle's period", ...; `parameter`
/// (from 1) names BranchProperty::Parameter's.
std::string propertyName(BranchProperty property, int parameter);
/// The property at a value as messages name it: "parameter 6 = 0.3".
std::string propertyAt(BranchProperty property, int parameter, double value);

/// Follows the branch of `request` from the equilibrium next to `state` (fromSteadyState; the
/// forcing in force at time 0 held constant), else from the found orbit `seed` (the 19 states
/// as OPREQUIRED lists them, times in hours): free when the forcing is constant over the seed's
/// interval, else entrained by it. A cycle property needs an orbit over one cycle of the light
/// schedule that starts at lights-on (the light then off before its end); the generated cycle
/// keeps that cycle's light values, period and photoperiod but for the one followed (the
/// period at the photoperiod's fraction of it). RunError
/// for a request the start does not allow and for a start that does not converge.
Branch followBranch(RunContext& ctx, const BranchRequest& request, const MeshValues* seed,
                    const std::vector<double>& state);

}  // namespace kesmor
