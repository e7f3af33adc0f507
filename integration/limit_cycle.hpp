#pragma once
// The limit-cycle search: the trajectory an earlier run left in Time.txt and Data.txt is the seed
// of a periodic boundary-value problem over the seed's interval; the orbit found, or the seed,
// becomes the run's result.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/after_reading.hpp"
#include "core/run_context.hpp"
#include "integration/options.hpp"
#include "integration/orbit_response.hpp"
#include "solvers/bvp.hpp"

namespace kesmor {

/// The three outcome texts of a search, as written to ReturnMsg.txt.
inline constexpr const char* kLimitCycleFound = "Limit cycle found successfully!";
inline constexpr const char* kBvsDoesNotConverge = "BVS does not converge! Using seed instead.";
inline constexpr const char* kLimitCycleNotFound = "Limit cycle not found! Using seed instead.";

/// The file of a found orbit's Floquet multipliers (setting floquet=1).
inline constexpr const char* kFloquetFile = "Floquet.txt";

/// The work of one search, for Stats.txt.
struct SearchWork {
    std::optional<solvers::BvpStats> stats;  ///< none when the solve raised an error
    std::size_t meshPoints = 0;              ///< of the solver's final mesh
    std::string outcome;                     ///< the text written to ReturnMsg.txt
};

/// A mesh and its values: the seed `rinit` or the solution `lc`.
struct MeshValues {
    std::vector<double> x;  ///< times, hours, in file order
    solvers::Matrix y;      ///< n rows; column j is the j-th group of n values
};

/// Reads Time.txt (all its numbers) and Data.txt (groups of n numbers), deleting each after
/// reading. Line breaks play no part; reading a file stops at its end or at the first text that
/// is not a number, as fscanf does; with n = 0 Data.txt gives no groups. Raises RunError for a
/// missing file and for a last group shorter than n.
/// `checkTimes`, when given, sees Time.txt's numbers before that file is deleted; an error it
/// raises leaves both seed files in place. `after` may keep the files instead.
MeshValues readSeed(std::size_t n,
                    const std::function<void(const std::vector<double>&)>& checkTimes = {},
                    AfterReading after = AfterReading::Delete);

/// The NMax setting's text as a count of mesh points: a whole number >= 0 in decimal notation,
/// blanks around it allowed; raises RunError for any other text.
std::size_t meshPointLimit(const std::string& NMax);

/// The tables of a found orbit that the options ask for, as Floquet.txt, PRC.txt and
/// Sensitivity.txt hold them; each stays empty without a found orbit.
struct OrbitFiles {
    std::optional<NumberTable> floquet, prc, sensitivity;
};

/// What a search gives: the orbit found, or the seed again (work.outcome says which), and the
/// tables of a found orbit.
struct SearchResult {
    MeshValues orbit;
    OrbitFiles files;
    SearchWork work;
};

/// The search from `seed` (its rows the entries of OPREQUIRED, the 19 state variables), inside
/// the guard: a solve that warns or raises gives the seed back with the outcome that says why.
/// Reads and writes no file.
SearchResult searchOrbit(RunContext& ctx, const BvpRunOptions& options, const MeshValues& seed);

/// RunError naming the first change of the forcing inside the seed's interval `times` when the
/// options solve for the free period, which needs constant conditions.
void checkFreePeriodSeed(const RunContext& ctx, const BvpRunOptions& options,
                         const std::vector<double>& times);

/// Periodicity residual: f = ya - yb.
void bc(const solvers::Vector& ya, const solvers::Vector& yb, solvers::Vector& f);

/// Jacobians of bc: dBCdya = I, dBCdyb = -I (n x n on entry; ya and yb are not used).
void bcjac(const solvers::Vector& ya, const solvers::Vector& yb, solvers::Matrix& dBCdya,
           solvers::Matrix& dBCdyb);

/// The search of one span: reads and deletes the seed (n = entries of OPREQUIRED), solves the
/// periodic problem inside a guard, writes one of the three outcome texts to ReturnMsg.txt, and
/// replaces TIME_POINTS and RESULTS by the orbit, or by the seed when the solve warned or failed.
/// LD_CYCLE, TEMP_CYCLE and PARAMETERS (where the run records them) are replaced by the light,
/// temperature and perturbed parameter values at each of those times. The light switches and
/// parameter window edges inside the seed's interval are breakpoints of the collocation. With
/// freePeriod the period is solved for (the orbit's times run from the seed's first time to that
/// time plus the period found); RunError, before the seed is deleted, where the forcing changes
/// inside the seed's interval. With floquet, Floquet.txt is replaced by the multipliers of a found
/// orbit, or deleted; so are PRC.txt with prc (its phase response) and Sensitivity.txt with
/// sensitivity (its parameter sensitivities). Errors of the seed reading and of the file writing
/// end the run. Returns the work of the solve.
SearchWork limitCycle(RunContext& ctx, const BvpRunOptions& options);

}  // namespace kesmor
