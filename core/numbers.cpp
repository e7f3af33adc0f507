#include "core/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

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

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number as "%f" writes it, [-]digits[.digits] without an exponent, whose digits form a whole
// number below 2^53 with at most 22 after the point: both that number and the power of ten are
// doubles exactly, so their quotient is the correctly rounded value (Clinger's fast path), as
// from_chars would give it, for a few instructions a digit. Anything else is left to from_chars.
bool plainNumber(std::string_view text, LeadingNumber& number) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    constexpr std::ptrdiff_t kMostDigits = 19;  // 10^19 - 1 fits 64 bits; more may wrap
    const char* const first = text.data();
    const char* const end = first + text.size();
    const char* p = first + (text[0] == '-');
    std::uint64_t digits = 0;
    const auto digitAt = [&](const char* q) { return static_cast<unsigned char>(*q - '0') < 10; };
    const char* const whole = p;
    for (; p < end && digitAt(p); ++p) digits = 10 * digits + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t count = p - whole, afterPoint = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        for (; p < end && digitAt(p); ++p)
            digits = 10 * digits + static_cast<std::uint64_t>(*p - '0');
        afterPoint = p - fraction;
        count += afterPoint;
    }
    if (count == 0 || count > kMostDigits || digits >= kExactLimit ||
        afterPoint >= static_cast<std::ptrdiff_t>(std::size(kExactPowersOfTen)))
        return false;
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    const double value = static_cast<double>(digits) / kExactPowersOfTen[afterPoint];
    number.value = text[0] == '-' ? -value : value;
    number.length = static_cast<std::size_t>(p - first);
    return true;
}

}  // namespace

LeadingNumber leadingNumber(std::string_view text) {
    LeadingNumber number;
    // A number that starts with a digit or a point, after a minus perhaps, is one that from_chars
    // reads in the same notation, with its length: one pass instead of two for the common case.
    // The others ("+", out of range, not a number at all) take the longer way below.
    const std::size_t digitAt = !text.empty() && text[0] == '-' ? 1 : 0;
    if (digitAt < text.size() && (isDigit(text[digitAt]) || text[digitAt] == '.')) {
        if (plainNumber(text, number)) return number;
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
    // Room for as many numbers as the text can hold, a character and a blank each (up to a
    // million; a longer text grows the room as it goes): a large reservation is mapped fresh and
    // costs only the pages the numbers fill, where growing by doubling would touch and copy about
    // twice those.
    constexpr std::size_t kMostReserved = std::size_t{1} << 20;
    scan.values.reserve(std::min(text.size() / 2 + 1, kMostReserved));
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
