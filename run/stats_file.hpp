#pragma once
// Stats.txt: the work of a run's spans, written when the settings ask for it ("stats=1").
#include <string>
#include <vector>

#include "integration/run_solver.hpp"

namespace kesmor {

inline constexpr const char* kStatsFile = "Stats.txt";

/// Column names of the lines of an ODE run and of a limit-cycle search, tab-separated.
inline constexpr const char* kOdeStatsHeader =
    "method\tstart\tend\tsteps\tfailedSteps\tfEvals\tfEvalsForJacobians\tjacobians\t"
    "factorizations\tlinearSolves\tstop\n";
inline constexpr const char* kSearchStatsHeader =
    "method\tstart\tend\tmeshPoints\tnewtonIterations\tjacobians\tfEvals\tmaxResidual\toutcome\n";

/// The text of Stats.txt: the search header when the spans were searches, else the ODE header;
/// then one line per span of `work`, solved with the method `ODESolver`. Counts are whole
/// numbers, times and the residual exactNumber texts; "-" stands for no early stop, and for the
/// counts of a search whose solve raised an error.
std::string statsText(const std::string& ODESolver, const std::vector<SpanWork>& work);

/// Writes statsText to Stats.txt; raises RunError when the file cannot be written.
void writeStatsFile(const std::string& ODESolver, const std::vector<SpanWork>& work);

}  // namespace kesmor
