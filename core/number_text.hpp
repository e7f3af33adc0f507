#pragma once
// Numbers as the run writes them in messages and result files.
#include <string>

namespace kesmor {

/// `t` with up to 10 significant digits and no trailing zeros ("3.5", "-12", "1e+30"): the
/// times in messages.
std::string timeText(double t);

/// The shortest decimal text that reads back as exactly `value` ("12.5", "1e-07", "nan").
std::string exactNumber(double value);
/// The same text appended to `text`, without a string of its own (tables of many numbers).
void appendExactNumber(std::string& text, double value);

}  // namespace kesmor
