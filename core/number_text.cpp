/*
 * Formats doubles in stack buffers: snprintf rounds to ten digits, to_chars gives the shortest
 * exact text.
 */
#include "core/number_text.hpp"

#include <charconv>
#include <cstdio>

namespace kesmor {

std::string timeText(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", t);
    return text;
}

std::string exactNumber(double value) {
    std::string text;
    appendExactNumber(text, value);
    return text;
}

void appendExactNumber(std::string& text, double value) {
    char digits[32];
    // The longest double takes 24 characters, so 32 suffice; no terminating null is written, hence
    // end.ptr.
    const auto end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

}  // namespace kesmor
