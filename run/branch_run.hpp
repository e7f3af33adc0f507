#pragma once
// kesmor-branch in a run directory: the model files read as a run reads them, none deleted, the
// branch followed, Branch.txt written.
#include <string>

#include "integration/branch.hpp"

namespace kesmor {

/// The columns of Branch.txt, tab-separated, as its header names them.
std::string branchHeader();
/// One line of Branch.txt, with its line end.
std::string branchLine(const BranchRow& row);

/// Reads Settings.txt (NMax, when given, caps an orbit's mesh), the .ops file (the one in the
/// working directory), Params.txt, States.txt, LD.txt, Temp.txt and, without fromSteadyState,
/// the found orbit of Time.txt and Data.txt, keeping every file; follows the branch and writes
/// it to `out` whole, having made sure before reading that `out` can be written. Returns the
/// branch; `request` keeps the NMax it was followed with. RunError on any failure, naming the
/// input.
Branch branchRun(BranchRequest& request, const std::string& out);

}  // namespace kesmor
