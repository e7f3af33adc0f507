/*
 * Sorts the key and value of one settings line into the run's record by an exact match on the key;
 * a repeated key overwrites the earlier value.
 */
#include "run/settings_reader.hpp"

#include "core/numbers.hpp"

namespace kesmor {

// "stats" is compared as a number: unreadable text converts to NaN, which equals nothing, so it
// turns the statistics off just as 0 does.
void storeSetting(RunSettings& settings, std::optional<std::string>& ENVFILE,
                  const std::string& key, const std::string& value) {
    // The numeric settings also keep their text, so that an error message can quote the value as
    // it was typed.
    if (key == "maxStep") {
        settings.maxStep = numberConversion(value);
        settings.texts.maxStep = value;
    } else if (key == "relt") {
        settings.relt = numberConversion(value);
        settings.texts.relt = value;
    } else if (key == "abst") {
        settings.abst = numberConversion(value);
        settings.texts.abst = value;
    } else if (key == "refine") {
        settings.refine = numberConversion(value);
        settings.texts.refine = value;
    } else if (key == "solver")
        settings.ODESolver = value;
    else if (key == "NMax")
        settings.NMax = value;
    else if (key == "period")
        settings.period = value;
    else if (key == "floquet")
        settings.floquet = value;
    else if (key == "prc")
        settings.prc = value;
    else if (key == "sensitivity")
        settings.sensitivity = value;
    else if (key == "envFile")
        ENVFILE = value;
    else if (key == "stats")
        settings.stats = numberConversion(value) == 1;
}

}  // namespace kesmor
