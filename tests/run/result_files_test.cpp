#include "run/result_files.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/work_dir.hpp"
#include "support/write_faults.hpp"

namespace kesmor {
namespace {

using testing_support::WorkDir;

std::string printfF(double v) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

TEST(FormatNumber, EqualsPrintfF) {
    const double values[] = {
        0,
        -0.0,
        12.5,
        -0.25,
        0.1,
        2.5,
        1e-7,
        -1e-7,
        5e-7,
        4.9999999e-7,
        0.0234375,  // 3/128: exactly halfway at the seventh decimal, rounds to even
        0.0078125,  // 1/128: halfway, rounds down to even
        -0.0234375,
        2.0000005,
        1.0 / 3,
        -2.0 / 3,
        999999.9999995,
        0.9999995,
        123456789.123456789,
        1e15 + 0.3,
        4503599627370497.5,
        1e22,
        1.7976931348623157e308,
        -1.7976931348623157e308,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        48,
        240,
    };
    for (double v : values) EXPECT_EQ(formatNumber(v), printfF(v)) << v;
}

// Random doubles of every magnitude a run writes, and the values that lie halfway at the seventh
// decimal (odd multiples of 2^-7: j 5^6 2^-7 of them; the other exponents give quarters and
// eighths), against printf itself.
TEST(FormatNumber, EqualsPrintfFOnRandomValuesAndTies) {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 48);
    for (int k = 0; k < 200000; ++k) {
        const double v = std::ldexp(mantissa(random), exponent(random));
        ASSERT_EQ(formatNumber(v), printfF(v)) << v;
    }
    for (int bits = 7; bits <= 20; ++bits)
        for (long j = 1; j < 2000; j += 2) {
            const double tie = std::ldexp(static_cast<double>(j * 15625), -bits);
            ASSERT_EQ(formatNumber(tie), printfF(tie)) << tie;
            ASSERT_EQ(formatNumber(-tie), printfF(-tie)) << -tie;
        }
    // 2^-11: the smallest magnitude whose decimals lie in the low word of the product.
    for (const double v : {8.999999999999e12, 9e12, 9.000000000001e12, -9e12, 2.5e-324, 4.9e-7,
                           0x1p-11, 0x1.fffffffffffffp-12, 0x1.0000000000001p-11, -0x1p-11})
        EXPECT_EQ(formatNumber(v), printfF(v)) << v;
}

// asWritten(v) is the number printf's text of v reads back as, bit for bit: on random values, on
// the doubles next to a half at the seventh decimal (where v 10^6 in floating point may round
// onto the half), beyond 2^53 micro-units, and on the values that are not finite.
TEST(AsWritten, IsWhatTheWrittenTextReadsBack) {
    const auto same = [](double v) {
        const double read = std::strtod(printfF(v).c_str(), nullptr), got = asWritten(v);
        return std::memcmp(&read, &got, sizeof got) == 0 || (std::isnan(read) && std::isnan(got));
    };
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 60);
    for (int k = 0; k < 200000; ++k) {
        const double v = std::ldexp(mantissa(random), exponent(random));
        ASSERT_TRUE(same(v)) << v;
    }
    std::uniform_int_distribution<long long> micros(0, 999999999999LL);
    for (int k = 0; k < 200000; ++k) {
        double v = (static_cast<double>(micros(random)) + 0.5) / 1e6;
        for (int step = 0; step < 3; ++step, v = std::nextafter(v, INFINITY)) {
            ASSERT_TRUE(same(v)) << v;
            ASSERT_TRUE(same(-v)) << -v;
        }
    }
    for (const double v :
         {0.0, -0.0, 8.999999999e9, 9e9, 9.007199254740993e9, 1e15 + 0.3, 1e300, -1e20,
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(same(v)) << v;
}

TEST(FormatNumber, NonFiniteValuesReadBack) {
    const std::pair<double, const char*> cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatNumber(value), text);
        const double back = std::strtod(text, nullptr);
        EXPECT_EQ(std::isnan(back), std::isnan(value));
        if (!std::isnan(value)) {
            EXPECT_EQ(back, value);
        }
    }
}

Table tableOf(std::size_t cols, const std::vector<double>& values) {
    Table t;
    for (std::size_t k = 0; k < values.size(); k += cols)
        t.appendRow({values.begin() + k, values.begin() + k + cols});
    return t;
}

TEST(WriteResultFiles, ByteLayoutOfEveryFile) {
    WorkDir dir;
    RunContext ctx;
    ctx.TIME_POINTS = tableOf(1, {0, 0.5});
    ctx.RESULTS = tableOf(2, {0.1, 2.5, -0.25, 1e-7});
    ctx.HAS_LD = 2;
    ctx.LD_CYCLE = tableOf(2, {1, 0, 0, 1});
    ctx.HAS_TEMP = 1;
    ctx.TEMP_CYCLE = tableOf(1, {20, 25.5});
    ctx.HAS_VERN = 1;
    ctx.VERN_VALS = {"line one\r\n", "\n", "last"};
    ctx.PETURBED_PARAMS = {3, 12};
    ctx.PARAMETERS = tableOf(2, {1, 2, 3, 4});
    writeResultFiles(ctx);
    EXPECT_EQ(dir.read("Time.txt"), "0.000000\n0.500000\n");
    EXPECT_EQ(dir.read("Data.txt"), "0.100000\t2.500000\t\n-0.250000\t0.000000\t\n");
    EXPECT_EQ(dir.read("LD.txt"), "1.000000\t0.000000\t\n0.000000\t1.000000\t\n");
    EXPECT_EQ(dir.read("Temp.txt"), "20.000000\n25.500000\n");
    EXPECT_EQ(dir.read("Vern.txt"), "line one\r\n\nlast");
    EXPECT_EQ(dir.read("ParamVals.txt"),
              "3.000000\t12.000000\t\n1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
}

// Files far larger than the writer's chunks, with numbers of every length (the longest %f texts
// among them), so that chunk ends fall inside rows, after row ends and after long numbers.
TEST(WriteResultFiles, LargeTablesEqualPrintfRowByRow) {
    WorkDir dir;
    RunContext ctx;
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 1023);
    std::vector<double> data, times;
    std::string expectedData, expectedTime;
    for (int r = 0; r < 2000; ++r) {
        for (int c = 0; c < 7; ++c) {
            const double v = c == 6 ? -1.7976931348623157e308
                                    : std::ldexp(mantissa(random), c < 3 ? exponent(random) : 4);
            data.push_back(v);
            expectedData += printfF(v) + "\t";
        }
        expectedData += "\n";
        times.push_back(0.5 * r);
        expectedTime += printfF(0.5 * r) + "\n";
    }
    ctx.TIME_POINTS = tableOf(1, times);
    ctx.RESULTS = tableOf(7, data);
    writeResultFiles(ctx);
    EXPECT_EQ(dir.read("Data.txt"), expectedData);
    EXPECT_EQ(dir.read("Time.txt"), expectedTime);
}

TEST(WriteResultFiles, OnlyTimeAndDataWithoutSchedulesAndPerturbations) {
    WorkDir dir;
    dir.write("ParamVals.txt", "from an earlier run");
    RunContext ctx;
    ctx.TIME_POINTS = tableOf(1, {0, 1, 2});
    ctx.RESULTS = Table(3, 0);  // no requested outputs: one empty line per row
    ctx.HAS_LD = -1;
    writeResultFiles(ctx);
    EXPECT_EQ(dir.read("Data.txt"), "\n\n\n");
    EXPECT_EQ(dir.read("Time.txt"), "0.000000\n1.000000\n2.000000\n");
    for (const char* absent : {"LD.txt", "Temp.txt", "Vern.txt"}) EXPECT_FALSE(dir.exists(absent));
    EXPECT_EQ(dir.read("ParamVals.txt"), "from an earlier run");
}

TEST(WriteResultFiles, EmptyTablesGiveEmptyFiles) {
    WorkDir dir;
    RunContext ctx;
    ctx.TIME_POINTS = Table(0, 1);
    ctx.RESULTS = Table(0, 3);
    ctx.HAS_VERN = 1;
    writeResultFiles(ctx);
    EXPECT_EQ(dir.read("Time.txt"), "");
    EXPECT_EQ(dir.read("Data.txt"), "");
    EXPECT_EQ(dir.read("Vern.txt"), "");
}

TEST(WriteResultFiles, AFailedWriteNamesTheFileAndKeepsTheEarlierOnes) {
    WorkDir dir;
    dir.write("Data.txt", "old\n");
    RunContext ctx;
    ctx.TIME_POINTS = tableOf(1, {0});
    ctx.RESULTS = tableOf(1, {1, 2, 3});  // 30 bytes: past the limit; Time.txt, 9, is not
    std::string message = "no error";
    {
        testing_support::FileSizeLimit limit(20);
        try {
            writeResultFiles(ctx);
        } catch (const RunError& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "Data.txt cannot be written: File too large.");
    EXPECT_EQ(dir.read("Time.txt"), "0.000000\n");
    EXPECT_EQ(dir.read("Data.txt"), "old\n");
}

TEST(WriteResultFiles, FileThatCannotBeWrittenStopsAfterTheEarlierOnes) {
    WorkDir dir;
    std::filesystem::create_directory(dir.path() / "Data.txt");  // cannot be opened as a file
    RunContext ctx;
    ctx.TIME_POINTS = tableOf(1, {0});
    ctx.RESULTS = tableOf(1, {1});
    ctx.HAS_TEMP = 1;
    ctx.TEMP_CYCLE = tableOf(1, {20});
    try {
        writeResultFiles(ctx);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(std::string(e.what()), "Data.txt cannot be written: Is a directory.");
    }
    EXPECT_EQ(dir.read("Time.txt"), "0.000000\n");
    EXPECT_FALSE(dir.exists("Temp.txt"));
}

}  // namespace
}  // namespace kesmor
