#pragma once
// The warnings of a solve and the library's error type. A solve returns its warning in its
// result; the public solve functions also leave it in the process-wide latest-warning record,
// which a caller clears and reads.
#include <stdexcept>
#include <string>

namespace solvers {

/// A failure of a solve; what() is a complete message for the user.
class SolverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The latest warning a solve issued: an identifier (empty: none) and its text.
struct Warning {
    std::string identifier;
    std::string text;
};

/// Identifier of the warning issued when a solve ends early because its step became too small.
inline constexpr const char* stepSizeTooSmallId = "solvers:stepSizeTooSmall";

/// Identifier of the warning issued when a solve ends early because it would never reach its end.
inline constexpr const char* stalledId = "solvers:stalled";

/// Replaces the latest-warning record with `warning` when it is one (identifier not empty): what
/// a public solve function does as it returns.
void publishWarning(const Warning& warning);
/// Replaces the latest-warning record.
void setLastWarning(std::string identifier, std::string text);
/// Empties the latest-warning record.
void clearLastWarning();
/// A copy of the latest warning; both fields empty when none was issued since the last clear.
/// The record is shared by the threads of a process, each access under a lock.
Warning lastWarning();

}  // namespace solvers
