#pragma once
// kesmor-branch: the branch of solutions of a run directory's model along one property.
#include <stdexcept>
#include <string>
#include <vector>

#include "run/branch_run.hpp"

namespace kesmor {

/// Exit statuses of kesmor-branch besides kExitCompleted (0) and kExitFailed (1).
inline constexpr int kExitBranchStopped = 2;   ///< Branch.txt written, the branch cut short
inline constexpr int kExitBadCommandLine = 3;  ///< the words are no command line; nothing touched

/// A command line of kesmor-branch.
struct BranchCommand {
    std::string dir;
    BranchRequest request;
    std::string out;  ///< empty: Branch.txt in dir
    bool help = false;
};

/// A command line that is not kesmor-branch's; what() says what is wrong with it.
class BadCommandLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where and why a branch ended short of its target (with followFold each edge of entrainment
/// that did), as ReturnMsg.txt says it, naming `holder` (the result file) as what holds the
/// points so far; empty when it did not.
std::string shortEnd(const BranchRequest& request, const Branch& branch, const std::string& holder);

/// The text of kesmor-branch --help, ending with a line end.
const char* branchUsageText();

/// The words after the program's name as a command line; BadCommandLine otherwise.
BranchCommand parseBranchCommand(const std::vector<std::string>& words);

/// The whole program on the words after its name: returns the exit status. A bad command line
/// goes to stderr with the usage line and touches nothing; every error of a run goes to
/// ReturnMsg.txt in the run directory (to stderr when it cannot be written or entered).
int kesmorBranch(const std::vector<std::string>& words);

}  // namespace kesmor
