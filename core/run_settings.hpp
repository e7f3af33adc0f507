#pragma once
// The values of Settings.txt that stay inside a run. No setting has a default.
#include <optional>
#include <string>

#include "core/errors.hpp"

namespace kesmor {

/// The texts of the four number settings as they were read, for the messages that refuse a
/// value: the number made of "1e309" is NaN, which the user never wrote.
struct NumberTexts {
    std::string maxStep, relt, abst, refine;
};

struct RunSettings {
    std::optional<double> maxStep;
    std::optional<double> relt;
    std::optional<double> abst;
    std::optional<double> refine;
    NumberTexts texts;  ///< of the four above, where they were read
    std::optional<std::string> ODESolver;
    std::optional<std::string> NMax;
    std::optional<std::string> period;   ///< "free": the search solves for the period
    std::optional<std::string> floquet;  ///< "1": a found orbit also gives its multipliers
    std::optional<std::string> prc;      ///< "1": a found free orbit also gives its phase response
    std::optional<std::string> sensitivity;  ///< "1": a found orbit also gives d/dp of its traits
    /// "stats" given as 1: the run also writes Stats.txt. Off when absent, so that a run without
    /// the line is the run it always was.
    bool stats = false;
};

/// The value of a setting that must be present; raises UndefinedVariable naming `name` and the
/// Settings.txt key `key` when it is missing.
template <class T>
const T& require(const std::optional<T>& field, const char* name, const char* key) {
    if (!field)
        throw UndefinedVariable(name, std::string("Settings.txt has no \"") + key + "\" line.");
    return *field;
}

}  // namespace kesmor
