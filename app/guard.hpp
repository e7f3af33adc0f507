#pragma once
// The one error guard of the programs: whatever ends a run reaches ReturnMsg.txt.
#include <functional>
#include <optional>
#include <string>

namespace kesmor {

/// Runs `work` in the working directory and returns the exit status: kExitCompleted when it
/// returns none; `stoppedStatus` when it returns the message of a run that stopped early, its
/// result files written; kExitFailed on an error, whose text goes to ReturnMsg.txt (another run
/// in progress: to stderr, since ReturnMsg.txt is that run's). A message that ReturnMsg.txt
/// cannot take goes to stderr with the reason, after "PROGRAM: ".
int guardedRun(const char* program, int stoppedStatus,
               const std::function<std::optional<std::string>()>& work);

}  // namespace kesmor
