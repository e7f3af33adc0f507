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
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

}  // namespace kesmor
