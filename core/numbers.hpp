#pragma once
// Decimal numbers in the usual notation, the one grammar for every number a run reads:
// optional sign, digits with an optional decimal point, optional exponent. Words such as
// "inf" or "nan" are text, not numbers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kesmor {

/// Length of the longest prefix of `text` that is a number; 0 when `text` does not start with one.
std::size_t numberLength(std::string_view text);

/// The value of `number`, a text that numberLength accepts whole; overflow gives an infinity.
double numberValue(std::string_view number);

/// The whole text, blanks around it allowed, as one decimal number; NaN for any other text.
double numberConversion(std::string_view text);

/// True for the white space that separates numbers: blank, tab, line end and the like.
bool isBlank(char c);

/// The word at the start of `text` (up to white space), quoted and shortened, to show in a
/// message what stood where a number was expected.
std::string quoteText(std::string_view text);

/// Numbers read as fscanf "%f" reads them: white space skipped, then the longest number prefix;
/// the scan stops at the first text that is not a number (`stop` is its offset, or the size of
/// the text when only white space is left).
struct NumberScan {
    std::vector<double> values;
    std::size_t stop = 0;
};
NumberScan scanNumbers(std::string_view text);

}  // namespace kesmor
