#include "core/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kesmor {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitsAt(std::string_view text, std::size_t pos) {
    std::size_t n = 0;
    while (pos + n < text.size() && isDigit(text[pos + n])) ++n;
    return n;
}

}  // namespace

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t numberLength(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t intDigits = digitsAt(text, pos);
    pos += intDigits;
    std::size_t fracDigits = 0;
    if (pos < text.size() && text[pos] == '.') {
        fracDigits = digitsAt(text, pos + 1);
        if (intDigits + fracDigits == 0) return 0;  // a lone point is not a number
        pos += 1 + fracDigits;
    }
    if (intDigits + fracDigits == 0) return 0;
    // An exponent counts only when it is complete: "1e" is the number 1 followed by text.
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exp = pos + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
        const std::size_t expDigits = digitsAt(text, exp);
        if (expDigits > 0) pos = exp + expDigits;
    }
    return pos;
}

LeadingNumber leadingNumber(std::string_view text) {
    LeadingNumber number;
    // A number that starts with a digit or a point, after a minus perhaps, is one that from_chars
    // reads in the same notation, with its length: one pass instead of two for the common case.
    // The others ("+", out of range, not a number at all) take the longer way below.
    const std::size_t digitAt = !text.empty() && text[0] == '-' ? 1 : 0;
    if (digitAt < text.size() && (isDigit(text[digitAt]) || text[digitAt] == '.')) {
        const auto [end, ec] =
            std::from_chars(text.data(), text.data() + text.size(), number.value);
        if (ec == std::errc()) {
            number.length = static_cast<std::size_t>(end - text.data());
            return number;
        }
    }
    number.length = numberLength(text);
    if (number.length == 0) return number;
    // from_chars rounds correctly, as strtod does, at a fraction of its cost (a dense seed is
    // ten thousand numbers); it takes no "+" and refuses what is out of its range, which strtod
    // then turns into an infinity (overflow) or a zero or subnormal (a fine value). The program
    // never sets a locale, so strtod's decimal point is ".".
    const char* last = text.data() + number.length;
    const auto [end, ec] = std::from_chars(text.data() + (text[0] == '+'), last, number.value);
    if (ec != std::errc() || end != last)
        number.value = std::strtod(std::string(text.substr(0, number.length)).c_str(), nullptr);
    number.inRange = std::isfinite(number.value);
    return number;
}

double numberConversion(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    const std::string_view number = text.substr(first, last - first);
    const LeadingNumber read = leadingNumber(number);
    if (number.empty() || read.length != number.size() || !read.inRange) return NAN;
    return read.value;
}

std::string quoteText(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && !isBlank(text[n])) ++n;
    constexpr std::size_t kShown = 40;
    std::string quoted(1, '"');
    quoted.append(text.substr(0, std::min(n, kShown)));
    if (n > kShown) quoted.append("...");
    quoted.push_back('"');
    return quoted;
}

NumberScan scanNumbers(std::string_view text) {
    NumberScan scan;
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        const LeadingNumber read = leadingNumber(text.substr(pos));
        if (read.length == 0 || !read.inRange) break;
        scan.values.push_back(read.value);
        pos += read.length;
    }
    scan.stop = pos;
    return scan;
}

}  // namespace kesmor
