#pragma once
// Times in error messages, shared by the layers that name the time at which a read failed.
#include <cstdio>
#include <string>

namespace kesmor {

/// `t` with up to 10 significant digits and no trailing zeros ("3.5", "-12", "1e+30").
inline std::string timeText(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", t);
    return text;
}

}  // namespace kesmor
