#include "run/result_files.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "core/return_msg.hpp"
#include "core/text_file.hpp"
#include "integration/limit_cycle.hpp"
#include "integration/orbit_response.hpp"
#include "run/stats_file.hpp"

namespace kesmor {
namespace {

// The largest finite double has 309 integer digits.
constexpr std::size_t kNumberChars = 400;

// "00" to "99": the decimals two at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// |value| 10^6 rounded half to even, as printf rounds the exact binary value, for |value| below
// 9e12: there |value| 10^6 fits 63 bits, and value = m 2^-shift exactly, so the rounding is a few
// integer operations on m 10^6 instead of a general conversion (which took a sixth of a run).
[[gnu::always_inline]] inline std::uint64_t roundedMicros(double magnitude) {
    // magnitude = m 2^-shift from the bits; subnormals and zero give shift >= 1074, micro 0.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int shift = 1075 - std::max(biased, 1);    // at least 9 below 9e12
    __extension__ typedef unsigned __int128 Wide;    // GCC and Clang: 128-bit products
    const Wide q = static_cast<Wide>(m) * 1000000u;  // below 2^73
    if (shift < 64) {  // |value| from 2^-11: the point lies in the product's low word
        const auto low = static_cast<std::uint64_t>(q);
        const std::uint64_t whole =
            static_cast<std::uint64_t>(q >> 64) << (64 - shift) | low >> shift;
        // The rest below the point, its top bit the half; it carries into the whole part when
        // above one half, or at exactly one half when the whole part is odd (half to even).
        const std::uint64_t rest = low << (64 - shift);
        std::uint64_t ignored;
        return whole +
               __builtin_add_overflow(rest, (~std::uint64_t{0} >> 1) + (whole & 1), &ignored);
    }
    if (shift < 100) {  // beyond, q 2^-shift is below 2^-26 and rounds to 0
        // No exact half here: a value halfway at the seventh decimal is an odd multiple of 2^-7.
        return static_cast<std::uint64_t>((q + (Wide{1} << (shift - 1))) >> shift);
    }
    return 0;
}

// Below this |value| the six decimals are written by roundedMicros.
constexpr double kRoundedMicrosBound = 9e12;

// "%f" of `value` into `out` (kNumberChars at least); returns the length.
[[gnu::always_inline]] inline std::size_t formatTo(double value, char* out) {
    const double magnitude = std::abs(value);
    if (!(magnitude < kRoundedMicrosBound)) {  // large or not finite
        const auto end = std::to_chars(out, out + kNumberChars, value, std::chars_format::fixed, 6);
        return static_cast<std::size_t>(end.ptr - out);
    }
    const std::uint64_t micro = roundedMicros(magnitude);
    char* p = out;
    *p = '-';
    p += std::signbit(value);
    // The integer part: one or two digits for the values a run usually writes.
    const std::uint64_t integer = micro / 1000000;
    if (integer < 10) {
        *p++ = static_cast<char>('0' + integer);
    } else if (integer < 100) {
        std::memcpy(p, kDigitPairs + 2 * integer, 2);
        p += 2;
    } else {
        p = std::to_chars(p, out + kNumberChars, integer).ptr;
    }
    *p++ = '.';
    const auto decimals = static_cast<std::uint32_t>(micro - integer * 1000000);
    const std::uint32_t low = decimals % 10000;
    std::memcpy(p, kDigitPairs + 2 * (decimals / 10000), 2);
    std::memcpy(p + 2, kDigitPairs + 2 * (low / 100), 2);
    std::memcpy(p + 4, kDigitPairs + 2 * (low % 100), 2);
    return static_cast<std::size_t>(p + 6 - out);
}

// Every value followed by `separator`, row by row; "\n" after each row when `rowEnds`. The text
// gathers in a chunk that goes to the writer whole: one append per chunk, not per number.
void writeValues(TextFileWriter& out, const Table& table, char separator, bool rowEnds) {
    constexpr std::size_t kChunk = 16384;
    char chunk[kChunk];
    std::size_t used = 0;
    for (std::size_t r = 1; r <= table.rows(); ++r) {
        const double* row = table.cols() > 0 ? table.row(r) : nullptr;  // rows of no columns
        for (std::size_t c = 0; c < table.cols(); ++c) {
            if (kChunk - used < kNumberChars + 2) {
                out.write(std::string_view(chunk, used));
                used = 0;
            }
            used += formatTo(row[c], chunk + used);
            chunk[used++] = separator;
        }
        if (rowEnds) {
            if (used == kChunk) {
                out.write(std::string_view(chunk, used));
                used = 0;
            }
            chunk[used++] = '\n';
        }
    }
    out.write(std::string_view(chunk, used));
}

// A result file: its name and what writes its content.
struct ResultFile {
    std::string name;
    std::function<void(TextFileWriter&)> fill;
};

// The result files of `ctx`, in the order written, each with what writes its content (which
// refers to `ctx`): Data.txt and LD.txt each value with "%f\t", each row ended by "\n"; Time.txt
// and Temp.txt each entry with "%f\n".
std::vector<ResultFile> resultFiles(const RunContext& ctx) {
    const auto vectorFile = [](const char* name, const Table& table) {
        return ResultFile{name,
                          [&table](TextFileWriter& out) { writeValues(out, table, '\n', false); }};
    };
    const auto tableFile = [](const char* name, const Table& table) {
        return ResultFile{name,
                          [&table](TextFileWriter& out) { writeValues(out, table, '\t', true); }};
    };
    std::vector<ResultFile> files{vectorFile("Time.txt", ctx.TIME_POINTS),
                                  tableFile("Data.txt", ctx.RESULTS)};
    if (ctx.HAS_LD > 0) files.push_back(tableFile("LD.txt", ctx.LD_CYCLE));
    if (ctx.HAS_TEMP > 0) files.push_back(vectorFile("Temp.txt", ctx.TEMP_CYCLE));
    if (ctx.HAS_VERN > 0)
        files.push_back({"Vern.txt", [&ctx](TextFileWriter& out) {
                             for (const std::string& line : ctx.VERN_VALS) out.write(line);
                         }});
    if (!ctx.PETURBED_PARAMS.empty())
        files.push_back({"ParamVals.txt", [&ctx](TextFileWriter& out) {
                             for (int param : ctx.PETURBED_PARAMS) {
                                 out.write(formatNumber(param));
                                 out.write("\t");
                             }
                             out.write("\n");
                             writeValues(out, ctx.PARAMETERS, '\t', true);
                         }});
    return files;
}

}  // namespace

std::string formatNumber(double value) {
    char text[kNumberChars];
    return std::string(text, formatTo(value, text));
}

double asWritten(double value) {
    const double magnitude = std::abs(value);
    // Below 2^53 micro-units the text's value is micro 10^-6 correctly rounded, which is what
    // dividing the exact micro by the exact 10^6 gives.
    if (magnitude < 9e9) {
        const auto micro = static_cast<double>(roundedMicros(magnitude));
        return std::signbit(value) ? -(micro / 1e6) : micro / 1e6;
    }
    if (!std::isfinite(value)) return value;
    double read = 0;
    const std::string text = formatNumber(value);
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

std::vector<std::string> resultFileNames(const RunContext& ctx) {
    std::vector<std::string> names;
    for (const ResultFile& file : resultFiles(ctx)) names.push_back(file.name);
    return names;
}

void writeResultFiles(const RunContext& ctx) {
    TextFileSet files;
    for (const ResultFile& file : resultFiles(ctx)) files.write(file.name, file.fill);
    files.close();
}

std::vector<std::string> writtenFileNames() {
    return {"Time.txt", "Data.txt",   "LD.txt", "Temp.txt",       "Vern.txt",    "ParamVals.txt",
            kStatsFile, kFloquetFile, kPrcFile, kSensitivityFile, kReturnMsgFile};
}

}  // namespace kesmor
