/*
 * Turns Settings.txt text into typed fields: storeSetting passes the four numeric keys through
 * numberConversion and keeps the others as text.
 */
#include "run/settings.hpp"

#include <cmath>

#include "run/numbers.hpp"

namespace kesmor {

double numberConversion(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    const std::string_view number = text.substr(first, last - first);
    // Blank-only text is empty by now, and the number must reach the end: " 0.5 " gives 0.5, "0.5
    // h" gives NaN.
    if (number.empty() || numberLength(number) != number.size()) return NAN;
    return numberValue(number);
}

void storeSetting(RunSettings& settings, std::optional<std::string>& ENVFILE,
                  const std::string& key, const std::string& value) {
    // Unreadable numeric text is stored as NaN, so the field still counts as present for require.
    if (key == "maxStep") settings.maxStep = numberConversion(value);
    else if (key == "relt") settings.relt = numberConversion(value);
    else if (key == "abst") settings.abst = numberConversion(value);
    else if (key == "refine") settings.refine = numberConversion(value);
    else if (key == "solver") settings.ODESolver = value;
    else if (key == "NMax") settings.NMax = value;
    else if (key == "envFile") ENVFILE = value;
}

}  // namespace kesmor
