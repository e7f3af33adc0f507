#include "run/result_files.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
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

// "%f" of `value` into `out` (kNumberChars at least); returns the length. Where |value| 1e6 fits
// 63 bits, value = m 2^e exactly, so the six decimals are the integer m 10^6 2^e rounded half to
// even, as printf rounds the exact binary value: a few integer operations instead of a general
// conversion (which took a sixth of a run).
std::size_t formatTo(double value, char* out) {
    const double magnitude = std::abs(value);
    if (!(magnitude < 9e12)) {  // large or not finite
        const auto end = std::to_chars(out, out + kNumberChars, value, std::chars_format::fixed, 6);
        return static_cast<std::size_t>(end.ptr - out);
    }
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction 2^exponent
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;                 // magnitude = m 2^-shift, shift >= 10 here
    __extension__ typedef unsigned __int128 Wide;    // GCC and Clang: 128-bit products
    const Wide q = static_cast<Wide>(m) * 1000000u;  // below 2^73
    std::uint64_t micro = 0;
    if (shift < 100) {
        const Wide whole = q >> shift, rest = q - (whole << shift), half = Wide{1} << (shift - 1);
        micro = static_cast<std::uint64_t>(whole);
        if (rest > half || (rest == half && (micro & 1))) ++micro;
    }
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    const auto integer = std::to_chars(p, out + kNumberChars, micro / 1000000);
    p = integer.ptr;
    *p++ = '.';
    std::uint64_t decimals = micro % 1000000;
    for (int k = 5; k >= 0; --k, decimals /= 10) p[k] = static_cast<char>('0' + decimals % 10);
    return static_cast<std::size_t>(p + 6 - out);
}

// Every value followed by `separator`, row by row; "\n" after each row when `rowEnds`.
void writeValues(TextFileWriter& out, const Table& table, char separator, bool rowEnds) {
    char text[kNumberChars + 1];
    for (std::size_t r = 1; r <= table.rows(); ++r) {
        const double* row = table.cols() > 0 ? table.row(r) : nullptr;  // rows of no columns
        for (std::size_t c = 0; c < table.cols(); ++c) {
            const std::size_t length = formatTo(row[c], text);
            text[length] = separator;
            out.write(std::string_view(text, length + 1));
        }
        if (rowEnds) out.write("\n");
    }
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
