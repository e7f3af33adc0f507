#pragma once
#include <optional>
#include <string>

namespace kesmor {

/// Exit statuses of the program.
inline constexpr int kExitCompleted = 0;   ///< done; nothing written to ReturnMsg.txt
inline constexpr int kExitFailed = 1;      ///< an error ended the run; its text is in ReturnMsg.txt
inline constexpr int kExitIncomplete = 2;  ///< result files written, but a method gave up early;
                                           ///< its warning is in ReturnMsg.txt
inline constexpr int kExitTooManyInputs = 3;  ///< more than three words; nothing touched

/// The text of `kesmor --help`: the command line, the modes, where the files and settings are
/// described and the exit statuses; ends with a line end.
const char* usageText();

/// The text of `kesmor --version`: "kesmor" and the release, with a line end.
std::string versionText();

/// Dispatch on `mode` ("run" when absent, exact and case-sensitive): "run" runs, "final" calls
/// final, any other mode does nothing. Every error is caught here and its text, untouched, goes
/// to ReturnMsg.txt. Returns the exit status.
int kesmor(const std::optional<std::string>& modelname, const std::optional<std::string>& tmax,
           const std::optional<std::string>& mode);

}  // namespace kesmor
