#pragma once
// The values of Settings.txt that stay inside a run. No setting has a default.
#include <optional>
#include <string>
#include <string_view>

#include "app/errors.hpp"

namespace kesmor {

struct RunSettings {
    std::optional<double> maxStep;
    std::optional<double> relt;
    std::optional<double> abst;
    std::optional<double> refine;
    std::optional<std::string> ODESolver;
    std::optional<std::string> NMax;
};

/// The whole text, blanks around it allowed, as one decimal number; NaN for any other text.
double numberConversion(std::string_view text);

/// Stores one Settings.txt line, key and value text, into its field; `ENVFILE` receives the value
/// of "envFile". A key that is not one of the seven (exact, case-sensitive) changes nothing.
void storeSetting(RunSettings& settings, std::optional<std::string>& ENVFILE,
                  const std::string& key, const std::string& value);

/// The value of a setting that must be present; raises UndefinedVariable naming `name` and the
/// Settings.txt key `key` when it is missing.
template <class T>
const T& require(const std::optional<T>& field, const char* name, const char* key) {
    if (!field)
        throw UndefinedVariable(name, std::string("Settings.txt has no \"") + key + "\" line.");
    return *field;
}

}  // namespace kesmor
