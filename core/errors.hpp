#pragma once
// Error types of a run. Every failure is an exception whose what() is the exact text that
// reaches ReturnMsg.txt; the guard passes it through untouched.
#include <stdexcept>
#include <string>

namespace kesmor {

/// A failure that ends the run; what() is the message for ReturnMsg.txt.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A value that is needed was never set (a missing argument or setting).
class UndefinedVariable : public RunError {
public:
    /// `name` is the variable's own name; `where` tells the user where it should have come from.
    UndefinedVariable(const std::string& name, const std::string& where)
        : RunError("Undefined variable '" + name + "': " + where) {}
};

/// Reading or writing past the end of a vector or table.
class IndexError : public RunError {
public:
    using RunError::RunError;
};

/// Another process runs in the same working directory; this run touches no file and reports on
/// stderr, since ReturnMsg.txt belongs to the other run.
class RunInProgress : public RunError {
public:
    RunInProgress()
        : RunError(
              "Another kesmor run is in progress in this working directory; this run "
              "stopped before touching any file.") {}
};

/// The fixed text of a missing input file read by readColumns.
inline constexpr const char* kFileNotFound = "File not found.";

/// The message for more than three command-line words (shown before any file is touched).
inline constexpr const char* kTooManyInputs =
    "Run-time Error: File: kesmor Line: 1 Column: 1 The function \"kesmor\" was called with more "
    "than the declared number of inputs (3).";

}  // namespace kesmor
