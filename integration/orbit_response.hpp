#pragma once
// What a found orbit tells beyond itself, from the solver's adjoint and sensitivities: the phase
// response of a free-running orbit (PRC.txt) and how each parameter moves the period, the peak
// times and the amplitudes (Sensitivity.txt).
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.hpp"
#include "solvers/bvp.hpp"

namespace kesmor {

/// The files of a found orbit's phase response (setting prc=1) and parameter sensitivities
/// (sensitivity=1).
inline constexpr const char* kPrcFile = "PRC.txt";
inline constexpr const char* kSensitivityFile = "Sensitivity.txt";

/// A file of numbers: an optional header line, then one line per row, fields joined by tabs.
struct NumberTable {
    std::string header;  ///< without its line end; empty: no header line
    std::vector<std::vector<double>> rows;
};

/// Removes the file `name`, then, when `table` is given, writes it anew: each number the shortest
/// text that reads back to the same double. RunError when the old file cannot be removed or the
/// new one not written.
void replaceNumberTable(const char* name, const std::optional<NumberTable>& table);

/// A found orbit in hours: the solver's result with its mesh in hours, and for a free orbit its
/// period (the solver's unknown; its adjoint and sensitivities then belong to time rescaled by
/// it, s = (t - t_0) / T).
struct FoundOrbit {
    const solvers::BvpResult& result;
    std::optional<double> period;
};

/// PRC.txt of a free orbit whose result holds the adjoint: per mesh time, the time, the light
/// response Z . df/dL (hours of advance per unit light per hour of light) and the 19 components
/// of Z (hours of advance per unit of the state; Z . f = 1).
NumberTable phaseResponseTable(RunContext& ctx, const FoundOrbit& orbit);

/// Sensitivity.txt of an orbit whose result holds the sensitivities to the 86 parameters, one
/// row per parameter. Free orbit: the parameter's number, dT/dp, (p/T) dT/dp and the 19
/// relative amplitude sensitivities (p/A) dA/dp; entrained orbit: the number, the 19 peak-time
/// shifts p dt_peak/dp (hours, positive later) and the 19 relative amplitude sensitivities. A
/// state that does not oscillate on the orbit has NaN for its peak and amplitude.
NumberTable sensitivityTable(RunContext& ctx, const FoundOrbit& orbit);

/// df/dp of the model at (t, y) as the solver's sensitivity function (t in hours, p unused).
solvers::SensitivityFunction modelParameterSensitivity(RunContext& ctx);

}  // namespace kesmor
