#include "run/result_files.hpp"

#include <charconv>

#include "core/text_file.hpp"

namespace kesmor {
namespace {

// Every value followed by `separator`, row by row; "\n" after each row when `rowEnds`.
void writeValues(TextFileWriter& out, const Table& table, const char* separator, bool rowEnds) {
    for (std::size_t r = 1; r <= table.rows(); ++r) {
        for (std::size_t c = 1; c <= table.cols(); ++c) {
            out.write(formatNumber(table.at(r, c)));
            out.write(separator);
        }
        if (rowEnds) out.write("\n");
    }
}

// Data.txt, LD.txt: each value with "%f\t", each row ended by "\n".
void writeTableFile(const std::string& name, const Table& table) {
    TextFileWriter out(name);
    writeValues(out, table, "\t", true);
    out.close();
}

// Time.txt, Temp.txt: each entry with "%f\n".
void writeVectorFile(const std::string& name, const Table& table) {
    TextFileWriter out(name);
    writeValues(out, table, "\n", false);
    out.close();
}

}  // namespace

std::string formatNumber(double value) {
    // The largest finite double has 309 integer digits.
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, end.ptr);
}

void writeResultFiles(const RunContext& ctx) {
    writeVectorFile("Time.txt", ctx.TIME_POINTS);
    writeTableFile("Data.txt", ctx.RESULTS);
    if (ctx.HAS_LD > 0) writeTableFile("LD.txt", ctx.LD_CYCLE);
    if (ctx.HAS_TEMP > 0) writeVectorFile("Temp.txt", ctx.TEMP_CYCLE);
    if (ctx.HAS_VERN > 0) {
        TextFileWriter out("Vern.txt");
        for (const std::string& line : ctx.VERN_VALS) out.write(line);
        out.close();
    }
    if (!ctx.PETURBED_PARAMS.empty()) {
        TextFileWriter out("ParamVals.txt");
        for (int param : ctx.PETURBED_PARAMS) {
            out.write(formatNumber(param));
            out.write("\t");
        }
        out.write("\n");
        writeValues(out, ctx.PARAMETERS, "\t", true);
        out.close();
    }
}

}  // namespace kesmor
