#pragma once
// Decimal numbers in the usual notation, the one grammar for every number a run reads:
// optional sign, digits with an optional decimal point, optional exponent. Words such as
// "inf" or "nan" are text, not numbers, and so is a number beyond the largest double (1e400):
// nothing that is not finite enters a run, so everything a run writes reads back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kesmor {

/// Length of the longest prefix of `text` in the notation of a number, whatever its magnitude;
/// 0 when `text` does not start with one.
std::size_t numberLength(std::string_view text);

/// The number at the start of `text`: `length` as numberLength gives it, `value` correctly
/// rounded; `inRange` is false for a magnitude beyond the largest double, which is not a number.
struct LeadingNumber {
    std::size_t length = 0;
    double value = 0;
    bool inRange = true;
};
LeadingNumber leadingNumber(std::string_view text);

/// The whole text, blanks around it allowed, as one decimal number; NaN for any other text.
double numberConversion(std::string_view text);

/// True for the white space that separates numbers: blank, tab, line end and the like.
bool isBlank(char c);

/// The word at the start of `text` (up to white space), quoted and shortened, to show in a
/// message what stood where a number was expected.
std::string quoteText(std::string_view text);

/// Numbers read as fscanf "%f" reads them: white space skipped, then the longest number prefix;
/// the scan stops at the first text that is not a number, an out-of-range one included (`stop`
/// is its offset, or the size of the text when only white space is left).
struct NumberScan {
    std::vector<double> values;
    std::size_t stop = 0;
};
NumberScan scanNumbers(std::string_view text);

}  // namespace kesmor
