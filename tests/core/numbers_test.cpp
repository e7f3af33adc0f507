/*
 * Checks how decimal numbers are read from text, with three degrees of strictness.
 * numberConversion accepts a text only as a whole, scanNumbers collects values until something is
 * not a number, and leadingNumber takes the longest number at the start and says how long it is.
 * The first two are held to tables of expected values, the last to strtod, bit for bit.
 */
#include "core/numbers.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_settings.hpp"

namespace kesmor {
namespace {

struct ConversionCase {
    const char* text;
    double expected;  // NaN: the text is not one number
};

// Blanks and tabs around the number are allowed. Overflow gives NaN but underflow gives zero, so
// "1e999" is refused and "1e-999" is 0; hexadecimal, inf and nan are refused although strtod would
// take them.
TEST(NumberConversion, WholeTextIsOneDecimalNumberOrNaN) {
    const ConversionCase cases[] = {
        {"240", 240},    {"  1e-6 ", 1e-6}, {"\t-2.5\t", -2.5}, {"+7", 7},     {".5", 0.5},
        {"5.", 5},       {"1E+03", 1000},   {"0.4", 0.4},       {"-0", -0.0},  {"1e999", NAN},
        {"-1e999", NAN}, {"1e-999", 0},     {"", NAN},          {"   ", NAN},  {"abc", NAN},
        {"1 2", NAN},    {"1e", NAN},       {"1e+", NAN},       {".", NAN},    {"-", NAN},
        {"+-1", NAN},    {"12abc", NAN},    {"0x10", NAN},      {"inf", NAN},  {"-inf", NAN},
        {"nan", NAN},    {"Infinity", NAN}, {"1,5", NAN},       {"1..2", NAN}, {"--1", NAN},
    };
    for (const auto& c : cases) {
        const double got = numberConversion(c.text);
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" gave " << got;
        else
            EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
    }
}

// The table cannot show this, because -0.0 == 0.0 holds.
TEST(NumberConversion, SignOfZeroIsKept) { EXPECT_TRUE(std::signbit(numberConversion("-0.0"))); }

struct ScanCase {
    const char* text;
    std::vector<double> values;
    std::string rest;  // the text at which the scan stopped
};

// An unfinished exponent is left unread, so "1e 5" gives 1 and stops at "e 5". A value out of
// range ends the scan at its own first character: "1 1e400 2" gives only 1.
TEST(ScanNumbers, ReadsLikeScanfUntilTextThatIsNotANumber) {
    const ScanCase cases[] = {
        {"", {}, ""},
        {"  \n\t ", {}, ""},
        {"1 2\n3\r\n4", {1, 2, 3, 4}, ""},
        {"1 2 word 3", {1, 2}, "word 3"},
        {"1.5abc", {1.5}, "abc"},
        {"1,2", {1}, ",2"},
        {"2e3x", {2000}, "x"},
        {"1e 5", {1}, "e 5"},
        {"-1 +2 .25", {-1, 2, 0.25}, ""},
        {"inf 1", {}, "inf 1"},
        {"1 1e400 2", {1}, "1e400 2"},
        {"-1e309", {}, "-1e309"},
        {"1e-400 4.9e-324", {0, 4.9e-324}, ""},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const NumberScan scan = scanNumbers(text);
        EXPECT_EQ(scan.values, c.values) << '"' << c.text << '"';
        // The stop is an offset into the text; when all is read, trailing white space included, it
        // equals the size and substr gives an empty string.
        EXPECT_EQ(text.substr(scan.stop), c.rest) << '"' << c.text << '"';
    }
}

// Every leading number as long as its notation goes and rounded as strtod rounds it, bit for bit,
// whichever way it is read.
TEST(LeadingNumber, TakesTheLongestNumberAndRoundsAsStrtod) {
    const char* texts[] = {
        "0.476391\t1",
        "-0.000000",
        "-.5x",
        "5.",
        ".5",
        "1.e5",
        "1e",
        "1e+",
        "1E-3e4",
        "1.5.3",
        "0x10",
        "12abc",
        "-12e-3",
        "00012.50",
        "9007199254740993",
        "0.1234567890123456789012",
        "1e999",
        "-1e999",
        "1e-400",
        "4.9e-324",
        "2.2250738585072011e-308",
        "+7",
        "-",
        ".",
        ".e5",
        "-inf",
        "inf",
        "nan",
        "--1",
        "-+1",
        // the edges of the short way for plain digits: below 2^53, at most 22 after the point
        "9007199254740991",
        "9007199254740992",
        "0.9007199254740993",
        "900719925474099.5",
        "1234567890123456789",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "-1.",
        "7.5e",
        "0.3\t",
    };
    for (const char* text : texts) {
        const LeadingNumber read = leadingNumber(text);
        EXPECT_EQ(read.length, numberLength(text)) << text;
        if (read.length == 0) continue;
        // strtod gets only the part that was accepted, since on the full text it could read
        // further, as with "0x10", which it takes as hexadecimal.
        const double expected = std::strtod(std::string(text, read.length).c_str(), nullptr);
        // Overflow makes strtod return infinity, so 1e999 must be out of range, while 1e-400
        // becomes a finite zero and stays in range.
        EXPECT_EQ(read.inRange, std::isfinite(expected)) << text;
        if (read.inRange) {
            // Comparing bytes also tells -0.0 from 0.0, which == would not.
            EXPECT_EQ(std::memcmp(&read.value, &expected, sizeof expected), 0)
                << text << " gave " << read.value << ", not " << expected;
        }
    }
}

// What "%f" and the shortest round-trip forms write, over many magnitudes: every value exactly as
// strtod rounds it, whichever way the reader takes.
TEST(LeadingNumber, ReadsWrittenNumbersAsStrtodDoes) {
    // A fixed seed repeats the same series on every run with the same C library.
    std::srand(7);
    char text[400];
    for (int k = 0; k < 20000; ++k) {
        // The first factor lies in [-0.3, 0.7), the power in 1e-10 to 1e13 and the last factor in
        // 1 to 7, so the size stays below 4.9e13 and the text fits its buffer.
        const double value = (std::rand() / (RAND_MAX + 1.0) - 0.3) *
                             std::pow(10.0, std::rand() % 24 - 10) * (1 + std::rand() % 7);
        const char* formats[] = {"%f", "%.17g", "%.12f", "%.3f"};
        std::snprintf(text, sizeof text, formats[k % 4], value);
        // The reference comes from the text, not from value, because formats such as "%.3f" drop
        // digits.
        const double expected = std::strtod(text, nullptr);
        const std::size_t length = std::strlen(text);
        // alone, and followed by what a file has after a number
        const std::string followed = std::string(text) + (k % 3 == 0 ? "\t0.5\n" : "\n12345678");
        for (const std::string_view number : {std::string_view(text), std::string_view(followed)}) {
            const LeadingNumber read = leadingNumber(number);
            ASSERT_EQ(read.length, length) << number;
            ASSERT_EQ(std::memcmp(&read.value, &expected, sizeof expected), 0)
                << text << " gave " << read.value << ", not " << expected;
        }
    }
}

TEST(QuoteText, ShowsTheWordShortened) {
    EXPECT_EQ(quoteText("abc def"), "\"abc\"");
    // Forty characters are kept, and the dots come on top of them.
    EXPECT_EQ(quoteText(std::string(50, 'x')), "\"" + std::string(40, 'x') + "...\"");
}

}  // namespace
}  // namespace kesmor
