/*
 * Checks two ways of writing a double as text: timeText rounds it for reading, while exactNumber
 * must lose nothing.
 */
#include "core/number_text.hpp"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using kesmor::exactNumber;
using kesmor::timeText;

TEST(TimeText, TenSignificantDigitsWithoutTrailingZeros) {
    EXPECT_EQ(timeText(3.5), "3.5");
    EXPECT_EQ(timeText(-12), "-12");
    EXPECT_EQ(timeText(1e30), "1e+30");
    EXPECT_EQ(timeText(1.0 / 3), "0.3333333333");
    // The sum is 0.30000000000000004 as a double; ten digits round that away.
    EXPECT_EQ(timeText(0.1 + 0.2), "0.3");
    EXPECT_EQ(timeText(123456789012.0), "1.23456789e+11");
}

TEST(ExactNumber, ReadsBackAsTheSameDouble) {
    for (double v : {0.0, 240.0, 12.5, 0.1, 1.0 / 3, 1e-7, 10.000000000000002, 1e22,
                     std::numeric_limits<double>::denorm_min(), -2.0 / 3}) {
        const std::string text = exactNumber(v);
        // The comparison is exact, so one digit too few for 10.000000000000002 would fail.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(exactNumber(240), "240");
    EXPECT_EQ(exactNumber(12.5), "12.5");
}

}  // namespace
