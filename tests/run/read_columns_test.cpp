/*
 * Checks readColumns, which reads a text file by a scanf-like format and returns one typed column
 * per stored conversion. Tests write a small file, read it back by its bare name and fetch columns
 * through col, or compare the error text through errorOf. Bad file content and a missing file
 * raise RunError, while an unsupported format raises std::invalid_argument. Records may share a
 * line, but one record may not run over a line end.
 */
#include "run/read_columns.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/work_dir.hpp"

namespace kesmor {
namespace {

using testing_support::WorkDir;

// Takes the key up to the first "=", drops that character through "%*c", then takes the rest of
// the line. The dropped character gets no column, so the result has two columns, not three.
const char* const kSettingsFormat = "%[^=]%*c%[^\n]";

// T has to fit the conversion: int for %d, double for %f, char for %c and std::string for a
// bracket set. The result refers into the given vector, which must outlive it.
template <class T>
const std::vector<T>& col(const std::vector<Column>& columns, std::size_t k) {
    return std::get<std::vector<T>>(columns.at(k));
}

// The message of the error that reading `text` as `format` raises; empty when none.
std::string errorOf(const std::string& text, const char* format) {
    WorkDir dir;
    dir.write("f.txt", text);
    // Only RunError is caught, so a refused format escapes and fails the test instead of passing
    // as a message.
    try {
        readColumns("f.txt", format);
    } catch (const RunError& e) {
        return e.what();
    }
    return "";
}

struct SettingsCase {
    const char* text;
    std::vector<std::string> keys;
    std::vector<std::string> values;
};

TEST(ReadColumns, SettingsFormatSplitsEachLineAtItsFirstEquals) {
    // A key never runs on into the next line: "maxStep" without "=" is dropped, and "abst=3" below
    // it is still read whole.
    const SettingsCase cases[] = {
        {"", {}, {}},
        {"solver=ode45\nrelt=1e-6\n", {"solver", "relt"}, {"ode45", "1e-6"}},
        {"envFile=a=b=c", {"envFile"}, {"a=b=c"}},
        {"a=1\r\nb=2\r\n", {"a", "b"}, {"1", "2"}},  // Windows line ends
        {"a=1\r", {"a"}, {"1"}},
        {"\n\n  \nsolver=ode23\n\n", {"solver"}, {"ode23"}},  // blank lines
        {"no equals here\nrelt=2\n", {"relt"}, {"2"}},        // a line without "=" holds no record
        {"maxStep\nabst=3", {"abst"}, {"3"}},
        {"solver=\n", {"solver"}, {""}},  // an empty value is a value
        {"=5\n", {""}, {"5"}},
        {"key = value \n", {"key "}, {" value "}},  // blanks around "=" are kept
        {"  key=v", {"key"}, {"v"}},                // leading blanks of a line are not
        {"a=1\tb=2", {"a"}, {"1\tb=2"}},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        dir.write("Settings.txt", c.text);
        // SkipLine drops lines that do not fit the format. Without this argument, as in the error
        // cases below, such a line raises an error.
        const auto columns = readColumns("Settings.txt", kSettingsFormat, OnMismatch::SkipLine);
        ASSERT_EQ(columns.size(), 2u);
        EXPECT_EQ(col<std::string>(columns, 0), c.keys) << c.text;
        EXPECT_EQ(col<std::string>(columns, 1), c.values) << c.text;
    }
}

TEST(ReadColumns, IntegersOnePerLineOrSeveral) {
    WorkDir dir;
    dir.write("m.ops", "1 2\n\n3\r\n  +4\t-5\n");
    // The temporary columns live until the end of the full expression, so the reference from col
    // stays valid during the comparison.
    EXPECT_EQ(col<int>(readColumns("m.ops", "%d"), 0), (std::vector<int>{1, 2, 3, 4, -5}));
}

TEST(ReadColumns, PerturbationRecordsGiveTypedColumns) {
    WorkDir dir;
    // Mixes in a Windows line end, a blank line, an exponent (1e1 reads as 10) and a last line
    // without a line end. The repeated 5 must stay, in file order.
    dir.write("m.pmpt", "5 1 2.5 0.5 a\n3 -1 1e1 2 f\r\n\n5 0 0 0 x");
    const auto columns = readColumns("m.pmpt", "%d %f %f %f %c");
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(col<int>(columns, 0), (std::vector<int>{5, 3, 5}));
    EXPECT_EQ(col<double>(columns, 1), (std::vector<double>{1, -1, 0}));
    EXPECT_EQ(col<double>(columns, 2), (std::vector<double>{2.5, 10, 0}));
    EXPECT_EQ(col<double>(columns, 3), (std::vector<double>{0.5, 2, 0}));
    EXPECT_EQ(col<char>(columns, 4), (std::vector<char>{'a', 'f', 'x'}));

    dir.write("m.stpt", "2 10 0.5 a\n");
    const auto state = readColumns("m.stpt", "%d %f %f %c");
    ASSERT_EQ(state.size(), 4u);
    EXPECT_EQ(col<int>(state, 0), (std::vector<int>{2}));
    EXPECT_EQ(col<char>(state, 3), (std::vector<char>{'a'}));
}

TEST(ReadColumns, EmptyFileGivesEmptyColumnsOfEveryType) {
    WorkDir dir;
    dir.write("m.pmpt", "");
    // The column types come from the format alone, so they are right even when there is no record
    // to fill them.
    const auto columns = readColumns("m.pmpt", "%d %f %f %f %c");
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_TRUE(col<int>(columns, 0).empty());
    EXPECT_TRUE(col<char>(columns, 4).empty());
}

TEST(ReadColumns, MissingFileIsFileNotFound) {
    WorkDir dir;
    try {
        readColumns("absent.ops", "%d");
        // Without this line the test would pass if no exception were thrown.
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "File not found.");
    }
}

TEST(ReadColumns, FormatsBeyondTheSupportedConversionsAreRefused) {
    WorkDir dir;
    // The file exists and is readable, so the exception can come only from the format.
    dir.write("f.txt", "1\n");
    for (const char* format : {"%s", "%[abc]", "x%d", "%", "%[^="})
        EXPECT_THROW(readColumns("f.txt", format), std::invalid_argument) << format;
}

struct ErrorCase {
    const char* text;
    const char* format;
    const char* message;
};

TEST(ReadColumns, FieldThatCannotBeReadNamesFileLineAndField) {
    // A whole word is judged at once: "1.5" is refused rather than read as 1. In the last case %c
    // takes "a" and completes the record, so "b" starts a new one on the same line and is reported
    // as field 1.
    const ErrorCase cases[] = {
        {"1\n2\nx\n", "%d", "f.txt line 3, field 1 (%d): \"x\" is not an integer."},
        {"1.5\n", "%d", "f.txt line 1, field 1 (%d): \"1.5\" is not an integer."},
        {"2e3\n", "%d", "f.txt line 1, field 1 (%d): \"2e3\" is not an integer."},
        {"99999999999\n", "%d",
         "f.txt line 1, field 1 (%d): \"99999999999\" is outside the integer range."},
        {"5 1 2 0.5 a\n3 1 abc 0.5 a\n", "%d %f %f %f %c",
         "f.txt line 2, field 3 (%f): \"abc\" is not a number."},
        {"5 1 2 0.5\n", "%d %f %f %f %c",
         "f.txt line 1, field 5 (%c): the line ends before this field."},
        {"5 1\n2 0.5 a\n", "%d %f %f %f %c",
         "f.txt line 1, field 3 (%f): the line ends before this field."},
        {"2 10 0.5 ab\n", "%d %f %f %c", "f.txt line 1, field 1 (%d): \"b\" is not an integer."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text, c.format), c.message) << c.text;
}

}  // namespace
}  // namespace kesmor
