#pragma once
// The result files of a run, written from the sample tables of the run context.
#include <string>
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// `value` as "%f" prints it: correctly rounded to six decimals, no exponent; NaN and the
/// infinities as "nan", "-nan", "inf", "-inf", which strtod reads back.
std::string formatNumber(double value);
/// The number that `formatNumber`'s text reads back as: `value` rounded to six decimals as the
/// result files hold it.
double asWritten(double value);

/// The names of the result files of `ctx`, in the order written: Time.txt and Data.txt, then
/// LD.txt, Temp.txt, Vern.txt and ParamVals.txt where their conditions hold.
std::vector<std::string> resultFileNames(const RunContext& ctx);

/// Writes the result files of `ctx` as one set: each completely to its temporary file, then all
/// renamed one after the other. Raises RunError for a file that cannot be written, leaving the
/// earlier ones in place.
void writeResultFiles(const RunContext& ctx);

/// Every name the program writes a file of, results and status: the names whose temporary files
/// a killed run may have left behind.
std::vector<std::string> writtenFileNames();

}  // namespace kesmor
