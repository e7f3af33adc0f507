/*
 * Fills a run's context and inputs from the text files of the working directory, with one reader
 * per file. readInputFiles calls the readers in a fixed order, each inside whileReading under its
 * file's name. A reader that takes `after` calls doneReading only once its file has been parsed,
 * so a file that fails to parse never gets that far. For the light, temperature and Vern.txt
 * inputs, which may be absent, a HAS_ field of the context records what was found. The setters at
 * the end keep such fields and derived lists in step with the data they store.
 */
#include "run/input_files.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/after_reading.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text_file.hpp"
#include "core/text_lines.hpp"
#include "run/read_columns.hpp"
#include "run/settings_reader.hpp"

namespace kesmor {
namespace {

void readSettings(RunSettings& settings, std::optional<std::string>& ENVFILE, AfterReading after) {
    // A line without "=" names no setting, so it is passed over rather than refused.
    const auto columns = readColumns("Settings.txt", "%[^=]%*c%[^\n]", OnMismatch::SkipLine);
    // The "%*c" that swallows the "=" is not stored, so the value is column 1, not 2. "a=b=c"
    // gives the key "a" and the value "b=c", since only the first "=" ends the key.
    const auto& keys = std::get<std::vector<std::string>>(columns[0]);
    const auto& values = std::get<std::vector<std::string>>(columns[1]);
    // Settings are stored in file order, so a key given twice reaches storeSetting twice.
    for (std::size_t k = 0; k < keys.size(); ++k)
        storeSetting(settings, ENVFILE, keys[k], values[k]);
    doneReading("Settings.txt", after);
}

// All numbers of a file that must exist; reading stops at the first text that is not a number.
std::vector<double> readNumberFile(const std::string& name, const char* holds, AfterReading after) {
    const std::optional<std::string> text = readTextFile(name);
    if (!text) throw RunError(name + " not found: the run needs " + holds + ".");
    // Text that is not a number ends the list without an error: "1 2 x 3" gives 1 and 2. A file
    // without numbers gives an empty vector; only a missing file is refused here.
    std::vector<double> values = scanNumbers(*text).values;
    doneReading(name, after);
    return values;
}

void readLight(RunContext& ctx, AfterReading after) {
    const std::optional<std::string> text = readTextFile("LD.txt");
    if (!text) {
        // Only the flag is set and LD_DEF is left as it was, so HAS_LD has to be checked before
        // the table is used.
        ctx.HAS_LD = 0;
        return;
    }
    Table LD_DEF;
    forEachLine(*text, [&](std::size_t lineNo, std::string_view line, bool) {
        // Only the numbers a line starts with count: "0 1 dark" gives the row 0, 1. A line that is
        // empty or starts with other text gives no row.
        const std::vector<double> row = scanNumbers(line).values;
        if (row.empty()) return;
        // The first row with numbers sets the width that every later row must match.
        if (!LD_DEF.empty() && row.size() != LD_DEF.cols())
            throw RunError("LD.txt line " + std::to_string(lineNo) + " holds " +
                           std::to_string(row.size()) + " numbers; the lines before it hold " +
                           std::to_string(LD_DEF.cols()) + " (a time and the light values).");
        LD_DEF.appendRow(row);
    });
    doneReading("LD.txt", after);
    setLightSchedule(ctx, std::move(LD_DEF));
}

void readTemperature(RunContext& ctx, AfterReading after) {
    const std::optional<std::string> text = readTextFile("Temp.txt");
    if (!text) {
        ctx.HAS_TEMP = 0;
        return;
    }
    const NumberScan scan = scanNumbers(*text);
    const std::size_t n = scan.values.size();
    // Unlike the other number files, this one must be numbers to its end: a scan that stops early
    // is an error. The line number is one more than the line ends before the stop, so a stop on
    // the second line gives 1 + 1 = 2.
    if (scan.stop < text->size()) {
        const auto lineNo = 1 + std::count(text->begin(), text->begin() + scan.stop, '\n');
        throw RunError("Temp.txt line " + std::to_string(lineNo) + ": " +
                       quoteText(std::string_view(*text).substr(scan.stop)) +
                       " is not a number; Temp.txt holds pairs of numbers, a time and a "
                       "temperature.");
    }
    // Counts of 0 and 1 pass, while 3, 5 and so on are refused, because the last time would have
    // no temperature.
    if (n > 1 && n % 2 == 1)
        throw RunError("Temp.txt holds " + std::to_string(n) +
                       " numbers, an odd count; it holds pairs of numbers, a time and a "
                       "temperature.");
    Table TEMP_DEF;
    // Two at a time; a file with a single number gives one row of one column.
    for (std::size_t k = 0; k < n; k += 2)
        TEMP_DEF.appendRow({scan.values.begin() + k, scan.values.begin() + std::min(k + 2, n)});
    doneReading("Temp.txt", after);
    setTemperatureSchedule(ctx, std::move(TEMP_DEF));
}

void readVern(RunContext& ctx, AfterReading after) {
    // Any text, passed through as it was read: a byte-order mark is part of it.
    const std::optional<std::string> text = readTextFile("Vern.txt", ByteOrderMark::Text);
    if (!text) {
        ctx.HAS_VERN = 0;
        return;
    }
    // The lines are appended below, so entries left from an earlier use of the context must go
    // first.
    ctx.VERN_VALS.clear();
    forEachLine(*text, [&](std::size_t, std::string_view line, bool hasLineEnd) {
        // The line end is put back only where the file had one, so the entries joined together
        // give the text as it was read, even when its last line is unfinished.
        ctx.VERN_VALS.emplace_back(std::string(line) + (hasLineEnd ? "\n" : ""));
    });
    doneReading("Vern.txt", after);
    ctx.HAS_VERN = 1;
}

void readParamPerturbations(RunContext& ctx, const std::string& file) {
    // Clearing comes before the existence test, so that without a file no earlier windows or
    // parameter list remain.
    setParamPerturbations(ctx, {});
    if (!std::filesystem::exists(file)) return;
    // A line that does not fit raises an error here, since SkipLine is not asked for. A record
    // joins the columns only when all its fields were read, so the five columns have equal length
    // and one index serves them all.
    const auto columns = readColumns(file, "%d %f %f %f %c");
    const auto& param = std::get<std::vector<int>>(columns[0]);
    const auto& on = std::get<std::vector<double>>(columns[1]);
    const auto& off = std::get<std::vector<double>>(columns[2]);
    const auto& size = std::get<std::vector<double>>(columns[3]);
    const auto& type = std::get<std::vector<char>>(columns[4]);
    std::vector<ParamPerturbation> records;
    for (std::size_t k = 0; k < param.size(); ++k)
        records.push_back({param[k], on[k], off[k], size[k], type[k]});
    setParamPerturbations(ctx, std::move(records));
}

void readStatePerturbations(RunContext& ctx, const std::string& file) {
    ctx.STATE_PET.clear();
    if (!std::filesystem::exists(file)) return;
    const auto columns = readColumns(file, "%d %f %f %c");
    const auto& state = std::get<std::vector<int>>(columns[0]);
    const auto& time = std::get<std::vector<double>>(columns[1]);
    const auto& size = std::get<std::vector<double>>(columns[2]);
    const auto& type = std::get<std::vector<char>>(columns[3]);
    // The times are finite (the number grammar refuses overflow), so no span is endless.
    for (std::size_t k = 0; k < state.size(); ++k)
        ctx.STATE_PET.push_back({state[k], time[k], size[k], type[k]});
}

}  // namespace

void setLightSchedule(RunContext& ctx, Table LD_DEF) {
    ctx.LD_DEF = std::move(LD_DEF);
    // The first column is the time, so HAS_LD is the number of light values per row: rows of 3
    // numbers give 2. The count is taken from ctx.LD_DEF because the argument has been moved from.
    ctx.HAS_LD = static_cast<int>(ctx.LD_DEF.cols()) - 1;
}

void setTemperatureSchedule(RunContext& ctx, Table TEMP_DEF) {
    ctx.TEMP_DEF = std::move(TEMP_DEF);
    ctx.HAS_TEMP = 1;
}

void setParamPerturbations(RunContext& ctx, std::vector<ParamPerturbation> records) {
    ctx.PARAM_PET = std::move(records);
    // The list is rebuilt from the records and must change with them. std::unique removes only
    // neighbouring duplicates, hence the sort before it: windows on parameters 5, 2, 5 give 2, 5,
    // while the records keep their own order.
    ctx.PETURBED_PARAMS.clear();
    for (const ParamPerturbation& p : ctx.PARAM_PET) ctx.PETURBED_PARAMS.push_back(p.param);
    std::sort(ctx.PETURBED_PARAMS.begin(), ctx.PETURBED_PARAMS.end());
    ctx.PETURBED_PARAMS.erase(std::unique(ctx.PETURBED_PARAMS.begin(), ctx.PETURBED_PARAMS.end()),
                              ctx.PETURBED_PARAMS.end());
}

RunInputs readInputFiles(RunContext& ctx, const std::string& modelname, AfterReading after) {
    RunInputs inputs;
    // A context used before may still hold an ENVFILE, which must not outlive a Settings.txt that
    // names none.
    ctx.ENVFILE.reset();
    whileReading("Settings.txt", [&] { readSettings(inputs.settings, ctx.ENVFILE, after); });
    const std::string ops = modelname + ".ops";
    ctx.OPREQUIRED =
        whileReading(ops, [&] { return std::get<std::vector<int>>(readColumns(ops, "%d")[0]); });
    ctx.PARAM_VALS = whileReading(
        "Params.txt", [&] { return readNumberFile("Params.txt", "the parameter values", after); });
    inputs.State_Vals = whileReading(
        "States.txt", [&] { return readNumberFile("States.txt", "the initial state", after); });
    whileReading("LD.txt", [&] { readLight(ctx, after); });
    whileReading("Temp.txt", [&] { readTemperature(ctx, after); });
    whileReading("Vern.txt", [&] { readVern(ctx, after); });
    const std::string pmpt = modelname + ".pmpt", stpt = modelname + ".stpt";
    // Neither perturbation reader takes `after`, so these files are kept whatever the caller
    // chose, as the .ops file is.
    whileReading(pmpt, [&] { readParamPerturbations(ctx, pmpt); });
    whileReading(stpt, [&] { readStatePerturbations(ctx, stpt); });
    return inputs;
}

}  // namespace kesmor
