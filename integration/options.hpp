#pragma once
// The solver options record of a run, built once from the settings.
#include <string>
#include <variant>

#include "core/settings.hpp"

namespace kesmor {

/// Options of the seven ODE methods; the output callback is always WriteData.
struct OdeRunOptions {
    double Refine;
    double MaxStep;
    double RelTol;
    double AbsTol;
};

/// Options of the limit-cycle search: the NMax text as read; the boundary Jacobian is bcjac.
struct BvpRunOptions {
    std::string NMax;
};

using SolverOptions = std::variant<OdeRunOptions, BvpRunOptions>;

/// Builds the options for `settings`: the BVP form for the solver "bvp4c", the ODE form for any
/// other name. Raises UndefinedVariable for the first missing setting the form needs.
SolverOptions buildOptions(const RunSettings& settings);

}  // namespace kesmor
