#pragma once
// Settings.txt lines into the RunSettings record.
#include <optional>
#include <string>

#include "core/run_settings.hpp"

namespace kesmor {

/// Stores one Settings.txt line, key and value text, into its field; `ENVFILE` receives the value
/// of "envFile". A key that is not one of the seven, or one of "period", "floquet", "prc",
/// "sensitivity" and "stats"
/// (exact, case-sensitive), changes nothing.
void storeSetting(RunSettings& settings, std::optional<std::string>& ENVFILE,
                  const std::string& key, const std::string& value);

}  // namespace kesmor
