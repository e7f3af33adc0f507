#pragma once
// What a found orbit tells beyond itself, from the solver's adjoint and sensitivities: the phase
// response of a free-running orbit (PRC.txt) and how each parameter moves the period, the peak
// times and the amplitudes (Sensitivity.txt).
#include <optional>
#include <string>
#include <utility>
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

/// The functionals Sensitivity.txt is made of, located once on a found orbit: the peak-to-trough
/// differences of u = dy/dp and the peaks' slopes of u, at the extremes of the orbit's
/// interpolant, each the weighted sum of the solver's unknowns (u by mesh point, in the orbit's
/// amounts, then dT/dp for a free orbit) plus a part of df/dp's at the extremes themselves.
struct SensitivityFunctionals {
    solvers::Matrix weights;  ///< of the solver's unknowns, a row per functional (the solver's
                              ///< to take: sensitivityTable does not read them)
    solvers::Matrix direct;  ///< the parts of df/dp's, a row per functional, a column per parameter
    std::vector<double>
        amplitude;  ///< per state its peak-to-trough, NaN when it does not oscillate
    /// per state what turns its peak's slope of u into the shift of the peak's time: -1 / the
    /// curvature there, 0 for a peak on a kink of a switch (it does not move with the parameters)
    std::vector<double> peakShift;
    /// per state the functional (row of `direct`, column of `weights`) of its amplitude and of
    /// its peak's slope, -1 for none (a state that does not oscillate, a peak on a kink)
    std::vector<Eigen::Index> amplitudeRow, peakRow;
};

SensitivityFunctionals sensitivityFunctionals(RunContext& ctx, const FoundOrbit& orbit);

/// Sensitivity.txt of an orbit whose result holds the functionals' solver parts of the
/// sensitivities to the 86 parameters (one row each, a column per parameter), one row per
/// parameter. Free orbit: the parameter's number, dT/dp, (p/T) dT/dp and the 19 relative
/// amplitude sensitivities (p/A) dA/dp; entrained orbit: the number, the 19 peak-time shifts
/// p dt_peak/dp (hours, positive later) and the 19 relative amplitude sensitivities. A state that
/// does not oscillate on the orbit has NaN for its peak and amplitude.
NumberTable sensitivityTable(RunContext& ctx, const FoundOrbit& orbit,
                             const SensitivityFunctionals& functionals);

/// df/dp of the model at (t, y) as the solver's sensitivity function (t in hours, p unused): it
/// sets the entries of modelSensitivityPattern() alone, the others left as they are.
solvers::SensitivityFunction modelParameterSensitivity(RunContext& ctx);

/// The entries (row, parameter) of the model's df/dp that can be nonzero, for the solver's
/// SensitivityPattern.
solvers::MatrixEntries modelSensitivityPattern();

}  // namespace kesmor
