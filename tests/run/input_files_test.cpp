/*
 * Checks the reading phase as a whole by filling a work directory with small files, calling
 * readInputFiles for the run name "m", and comparing the results and the files left behind.
 * Results come back in two places: settings and state values in the returned struct, while
 * schedules, parameter values and perturbations land in the RunContext. The basic files are
 * written first and a test then overwrites or removes the ones it is about. Reading deletes files
 * as it goes, so table-driven tests build a new directory and context for each row.
 */
#include "run/input_files.hpp"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::WorkDir;

// The files every run needs, small; each test adds or replaces what it is about.
void writeBasics(const WorkDir& dir) {
    dir.write("Settings.txt", "solver=ode45\n");
    // The stem "m" has to match the run name passed to readInputFiles. Files with this stem
    // survive the read, unlike the plainly named ones.
    dir.write("m.ops", "1 2\n");
    dir.write("Params.txt", "1 2 3\n");
    dir.write("States.txt", "0.5\n0.25\n");
}

// Flattens a table row by row, with indices that start at 1, so the rows (0, 1) and (12, 0) become
// {0, 1, 12, 0}. The shape is lost on the way, so tests that depend on the width compare cols() as
// well.
std::vector<double> rowsOf(const Table& t) {
    std::vector<double> v;
    for (std::size_t r = 1; r <= t.rows(); ++r)
        for (std::size_t c = 1; c <= t.cols(); ++c) v.push_back(t.at(r, c));
    return v;
}

// The message of the error of the reading phase; empty when it succeeds.
std::string readError(RunContext& ctx) {
    // Catching std::exception rather than RunError lets an error of another type reach the message
    // comparison too.
    try {
        readInputFiles(ctx, "m");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(ReadInputFiles, ReadsEveryFileAndDeletesTheRunFilesOnly) {
    WorkDir dir;
    writeBasics(dir);
    dir.write("LD.txt", "0 1\n12 0\n");
    dir.write("Temp.txt", "0 20 12 25");
    dir.write("Vern.txt", "first\r\nsecond");
    // Parameter 5 appears twice, around parameter 3, so this one file tests both order and
    // duplicates.
    dir.write("m.pmpt", "5 1 2 0.5 a\n3 0 1 2 f\n5 4 6 1 x\n");
    dir.write("m.stpt", "2 30 0.5 a\n1 10 1 f\n");
    RunContext ctx;
    const RunInputs in = readInputFiles(ctx, "m");

    EXPECT_EQ(*in.settings.ODESolver, "ode45");
    EXPECT_EQ(ctx.OPREQUIRED, (std::vector<int>{1, 2}));
    EXPECT_EQ(ctx.PARAM_VALS, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(in.State_Vals, (std::vector<double>{0.5, 0.25}));
    // The flag holds the number of light columns: two numbers per line, less the time, give 1.
    EXPECT_EQ(ctx.HAS_LD, 1);
    EXPECT_EQ(rowsOf(ctx.LD_DEF), (std::vector<double>{0, 1, 12, 0}));
    EXPECT_EQ(ctx.HAS_TEMP, 1);
    // Temp.txt has all four numbers on one line, yet they form two rows of a time and a
    // temperature.
    EXPECT_EQ(ctx.TEMP_DEF.cols(), 2u);
    EXPECT_EQ(rowsOf(ctx.TEMP_DEF), (std::vector<double>{0, 20, 12, 25}));
    EXPECT_EQ(ctx.HAS_VERN, 1);
    EXPECT_EQ(ctx.VERN_VALS, (std::vector<std::string>{"first\r\n", "second"}));
    // The size is asserted, not just expected, because the lines below index into the vector and
    // would run past its end if records were missing.
    ASSERT_EQ(ctx.PARAM_PET.size(), 3u);  // file order
    EXPECT_EQ(ctx.PARAM_PET[1].param, 3);
    EXPECT_EQ(ctx.PARAM_PET[1].type, 'f');
    EXPECT_EQ(ctx.PARAM_PET[2].off, 6);
    // This list is sorted and free of duplicates, unlike PARAM_PET: the records for 5, 3, 5 give
    // {3, 5}.
    EXPECT_EQ(ctx.PETURBED_PARAMS, (std::vector<int>{3, 5}));
    ASSERT_EQ(ctx.STATE_PET.size(), 2u);  // not sorted
    EXPECT_EQ(ctx.STATE_PET[0].time, 30);
    EXPECT_EQ(ctx.STATE_PET[1].state, 1);
    EXPECT_EQ(ctx.STATE_PET[1].size, 1);

    for (const char* gone :
         {"Settings.txt", "Params.txt", "States.txt", "LD.txt", "Temp.txt", "Vern.txt"})
        EXPECT_FALSE(dir.exists(gone)) << gone;
    for (const char* kept : {"m.ops", "m.pmpt", "m.stpt"}) EXPECT_TRUE(dir.exists(kept)) << kept;
}

TEST(ReadInputFiles, OptionalFilesAbsent) {
    WorkDir dir;
    writeBasics(dir);
    RunContext ctx;
    // A value is planted beforehand to show that the read clears ENVFILE when the settings have no
    // envFile line. With an unset field the check below would pass even if nothing were cleared.
    ctx.ENVFILE = "left from before";
    readInputFiles(ctx, "m");
    // Zero stands for an absent file here; a light file that exists but holds no number gives -1
    // instead.
    EXPECT_EQ(ctx.HAS_LD, 0);
    EXPECT_EQ(ctx.HAS_TEMP, 0);
    EXPECT_EQ(ctx.HAS_VERN, 0);
    EXPECT_TRUE(ctx.PARAM_PET.empty());
    EXPECT_TRUE(ctx.PETURBED_PARAMS.empty());
    EXPECT_TRUE(ctx.STATE_PET.empty());
    EXPECT_FALSE(ctx.ENVFILE);
}

TEST(ReadInputFiles, SettingsLinesAndConversions) {
    WorkDir dir;
    writeBasics(dir);
    // Covers key case, blanks and a carriage return around a number, a repeated key, an unknown
    // key and a line without "=". None of these makes the read fail.
    dir.write("Settings.txt",
              "solver=ode45\nMaxStep=9\nmaxStep=abc\nrelt= 1e-6 \r\nabst=1e-9\nrefine=4\n"
              "NMax=1000x\nsolver=ode15s\nenvFile=x=y\nother=1\nno equals\n\n");
    RunContext ctx;
    const RunSettings s = readInputFiles(ctx, "m").settings;
    EXPECT_EQ(*s.ODESolver, "ode15s");  // the later line wins
    ASSERT_TRUE(s.maxStep);             // "MaxStep" is not "maxStep"
    // Text that is not a number becomes NaN instead of an error. NaN compares unequal even to
    // itself, hence isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*s.maxStep));
    EXPECT_EQ(*s.relt, 1e-6);
    EXPECT_EQ(*s.abst, 1e-9);
    EXPECT_EQ(*s.refine, 4);
    EXPECT_EQ(*s.NMax, "1000x");  // as read
    EXPECT_EQ(*ctx.ENVFILE, "x=y");
}

TEST(ReadInputFiles, StatsOnlyForTheNumberOne) {
    // The value is judged as a number, not as text, so " 1.0 " switches stats on just as "1" does.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"stats=1\n", true},
        {"stats= 1.0 \n", true},
        {"stats=0\n", false},
        {"stats=yes\n", false},
        {"Stats=1\n", false},
        {"stats=1\nstats=2\n", false},  // the later line wins
    };
    for (const auto& [lines, on] : cases) {
        WorkDir dir;
        writeBasics(dir);
        dir.write("Settings.txt", std::string("solver=ode45\n") + lines);
        RunContext ctx;
        EXPECT_EQ(readInputFiles(ctx, "m").settings.stats, on) << lines;
    }
}

TEST(ReadInputFiles, EmptySettingsSetNothing) {
    WorkDir dir;
    writeBasics(dir);
    // An empty settings file is accepted and leaves the options unset, whereas a missing one is an
    // error. It is deleted after reading like a filled one.
    dir.write("Settings.txt", "");
    RunContext ctx;
    const RunSettings s = readInputFiles(ctx, "m").settings;
    EXPECT_FALSE(s.ODESolver);
    EXPECT_FALSE(s.maxStep);
    EXPECT_FALSE(s.NMax);
    EXPECT_FALSE(dir.exists("Settings.txt"));
}

// HAS_LD is the expected column count less one for the time, so rows of three numbers give 2 and a
// file without numbers gives -1. The rows are listed flattened, as rowsOf returns them.
struct LightCase {
    const char* text;
    int HAS_LD;
    std::vector<double> rows;
};

TEST(ReadInputFiles, LightSchedule) {
    // In the fourth case the blank line, the text after "# " and the line "note" add nothing,
    // leaving two rows of three numbers.
    const LightCase cases[] = {
        {"0\n12\n", 0, {0, 12}},  // a time column only
        {"", -1, {}},             // no number at all
        {"text only\n", -1, {}},
        {"0 1 0.5\n\n12 0 0 # night\nnote\n", 2, {0, 1, 0.5, 12, 0, 0}},
        {"0 1\r\n12 0", 1, {0, 1, 12, 0}},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        writeBasics(dir);
        dir.write("LD.txt", c.text);
        RunContext ctx;
        readInputFiles(ctx, "m");
        EXPECT_EQ(ctx.HAS_LD, c.HAS_LD) << c.text;
        EXPECT_EQ(rowsOf(ctx.LD_DEF), c.rows) << c.text;
        EXPECT_FALSE(dir.exists("LD.txt")) << c.text;
    }
}

struct TempCase {
    const char* text;
    std::size_t cols;
    std::vector<double> rows;
};

TEST(ReadInputFiles, TemperatureSchedule) {
    // Line breaks carry no meaning in this file: four numbers on four lines pair up as (0, 20) and
    // (12, 25), the same as on one line.
    const TempCase cases[] = {
        {"0 20 12 25", 2, {0, 20, 12, 25}},
        {"0\n20\n12\n25\n\n  ", 2, {0, 20, 12, 25}},
        {"", 0, {}},
        {"7", 1, {7}},  // one number: one row of one column
    };
    for (const auto& c : cases) {
        WorkDir dir;
        writeBasics(dir);
        dir.write("Temp.txt", c.text);
        RunContext ctx;
        readInputFiles(ctx, "m");
        // The flag is 1 even for an empty file, so it tells that the file was there, not that it
        // held numbers. HAS_LD behaves differently.
        EXPECT_EQ(ctx.HAS_TEMP, 1) << c.text;
        EXPECT_EQ(ctx.TEMP_DEF.cols(), c.cols) << c.text;
        EXPECT_EQ(rowsOf(ctx.TEMP_DEF), c.rows) << c.text;
        EXPECT_FALSE(dir.exists("Temp.txt")) << c.text;
    }
}

TEST(ReadInputFiles, VernLinesAreKeptByteForByte) {
    // Each entry keeps its own line end, so a blank line becomes the entry "\n" and a last line
    // without a line end stays bare. An empty file yields no entries at all.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a\n", {"a\n"}},
        {"a\r\n\nb c\t", {"a\r\n", "\n", "b c\t"}},
    };
    for (const auto& [text, lines] : cases) {
        WorkDir dir;
        writeBasics(dir);
        dir.write("Vern.txt", text);
        RunContext ctx;
        readInputFiles(ctx, "m");
        EXPECT_EQ(ctx.HAS_VERN, 1);
        EXPECT_EQ(ctx.VERN_VALS, lines) << text;
    }
}

TEST(ReadInputFiles, NumbersStopAtTheFirstText) {
    WorkDir dir;
    writeBasics(dir);
    // Reading ends quietly at "word", so the 3 behind it is dropped too. Temp.txt is stricter:
    // text there raises an error.
    dir.write("Params.txt", "1\n2 word 3\n");
    // An empty state file passes with no values; only a missing one stops the run.
    dir.write("States.txt", "");
    RunContext ctx;
    const RunInputs in = readInputFiles(ctx, "m");
    EXPECT_EQ(ctx.PARAM_VALS, (std::vector<double>{1, 2}));
    EXPECT_TRUE(in.State_Vals.empty());
}

struct FailureCase {
    const char* name;
    std::map<std::string, std::string> files;  // written over the basics; "-" deletes
    std::string message;
    std::vector<std::string> gone;  // run files that are deleted at the failure
    std::vector<std::string> kept;  // files that must still be there
};

// The table pins down the reading order: settings, ops, parameters, states, light, temperature,
// Vern, then the perturbation files. A run file is deleted once it has been read, so a failure
// leaves the offending file and the later ones in place. Changing the order or the moment of
// deletion changes the gone and kept lists.
TEST(ReadInputFiles, FailuresLeaveTheFilesAsTabled) {
    const std::vector<std::string> allRunFiles = {"Settings.txt", "Params.txt", "States.txt",
                                                  "LD.txt",       "Temp.txt",   "Vern.txt"};
    const FailureCase cases[] = {
        {"no settings",
         {{"Settings.txt", "-"}},
         "File not found.",
         {},
         {"Params.txt", "States.txt", "LD.txt", "Temp.txt", "Vern.txt"}},
        {"no ops",
         {{"m.ops", "-"}},
         "File not found.",
         {"Settings.txt"},
         {"Params.txt", "States.txt", "LD.txt"}},
        {"no params",
         {{"Params.txt", "-"}},
         "Params.txt not found: the run needs the parameter values.",
         {"Settings.txt"},
         {"States.txt", "LD.txt"}},
        {"no states",
         {{"States.txt", "-"}},
         "States.txt not found: the run needs the initial state.",
         {"Settings.txt", "Params.txt"},
         {"LD.txt", "Temp.txt"}},
        {"unequal light rows",
         {{"LD.txt", "0 1\n\n6 1 0\n"}},
         "LD.txt line 3 holds 3 numbers; the lines before it hold 2 (a time and the light "
         "values).",
         {"Settings.txt", "Params.txt", "States.txt"},
         {"LD.txt", "Temp.txt", "Vern.txt"}},
        {"odd temperatures",
         {{"Temp.txt", "0 20 12"}},
         "Temp.txt holds 3 numbers, an odd count; it holds pairs of numbers, a time and a "
         "temperature.",
         {"Settings.txt", "Params.txt", "States.txt", "LD.txt"},
         {"Temp.txt", "Vern.txt"}},
        {"temperature text",
         {{"Temp.txt", "0 20\n12 warm\n"}},
         "Temp.txt line 2: \"warm\" is not a number; Temp.txt holds pairs of numbers, a time and "
         "a temperature.",
         {"Settings.txt", "Params.txt", "States.txt", "LD.txt"},
         {"Temp.txt", "Vern.txt"}},
        {"bad pmpt",
         {{"m.pmpt", "5 1 2 0.5 a\n5 1 x 0.5 a\n"}},
         "m.pmpt line 2, field 3 (%f): \"x\" is not a number.",
         allRunFiles,
         {"m.pmpt", "m.ops"}},
        {"bad stpt",
         {{"m.stpt", "2 10 0.5\n"}},
         "m.stpt line 1, field 4 (%c): the line ends before this field.",
         allRunFiles,
         {"m.stpt"}},
        {"endless stpt time",
         {{"m.stpt", "2 10 0.5 a\n2 1e999 0.5 a\n"}},
         "m.stpt line 2, field 2 (%f): \"1e999\" is beyond the range of numbers (about 1.8e308 "
         "in magnitude).",
         allRunFiles,
         {"m.stpt"}},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        writeBasics(dir);
        // The optional files are written for each case as well, since a check that a file is gone
        // proves nothing if it never existed.
        dir.write("LD.txt", "0 1\n");
        dir.write("Temp.txt", "0 20\n");
        dir.write("Vern.txt", "v\n");
        for (const auto& [name, text] : c.files) {
            if (text == "-")
                std::filesystem::remove(dir.path() / name);
            else
                dir.write(name, text);
        }
        RunContext ctx;
        // readError returns an empty string on success, so a read that unexpectedly passes fails
        // this comparison.
        EXPECT_EQ(readError(ctx), c.message) << c.name;
        for (const auto& f : c.gone) EXPECT_FALSE(dir.exists(f)) << c.name << ": " << f;
        for (const auto& f : c.kept) EXPECT_TRUE(dir.exists(f)) << c.name << ": " << f;
    }
}

}  // namespace
}  // namespace kesmor
