#pragma once
// The solver options record of a run, built once from the settings.
#include <string>
#include <variant>

#include "core/run_settings.hpp"

namespace kesmor {

/// Options of the seven ODE methods; the output callback is always WriteData.
struct OdeRunOptions {
    double Refine;
    double MaxStep;
    double RelTol;
    double AbsTol;
    NumberTexts texts{};  ///< the four as read from Settings.txt; empty for options made in code
};

/// Options of the limit-cycle search: the NMax text as read; the boundary Jacobian is bcjac.
struct BvpRunOptions {
    std::string NMax;
    bool freePeriod = false;   ///< solve for the period instead of taking the seed's interval
    bool floquet = false;      ///< write the multipliers of a found orbit to Floquet.txt
    bool prc = false;          ///< write the phase response of a found free orbit to PRC.txt
    bool sensitivity = false;  ///< write the parameter sensitivities of a found orbit
};

using SolverOptions = std::variant<OdeRunOptions, BvpRunOptions>;

/// Refuses what every method refuses, RelTol, AbsTol or MaxStep not a positive number and Refine
/// not a positive whole number, with the text as read: "Invalid MaxStep = 1e309: it must be a
/// positive number." (the methods can only show the number made of it). A number without its
/// text is left to the methods' own check.
void checkOdeOptions(const OdeRunOptions& options);

/// Builds the options for `settings`: the BVP form for the solver "bvp4c", the ODE form for any
/// other name. Raises UndefinedVariable for the first missing setting the form needs, and
/// RunError for a "period" other than "free", a "floquet", "prc" or "sensitivity" other than "0"
/// or "1", and "prc=1" without "period=free" (the search's optional settings; the ODE form
/// ignores them).
SolverOptions buildOptions(const RunSettings& settings);

}  // namespace kesmor
