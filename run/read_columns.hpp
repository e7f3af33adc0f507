#pragma once
// Formatted reading of a text file into columns, one entry per record.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kesmor {

/// One column: the values of one conversion of the format, one per record in file order.
/// "%d" gives int, "%f" double, "%c" char, "%[^...]" text.
using Column = std::variant<std::vector<int>, std::vector<double>, std::vector<char>,
                            std::vector<std::string>>;

/// What a line that does not match the format means: an error, or a line that holds no record.
enum class OnMismatch { Fail, SkipLine };

/// Reads the text file `file` by `format`, applied again and again from the start of the file to
/// its end, one record per application; returns one column per conversion not marked with "*".
/// Raises RunError "File not found." for a missing file, and an error naming file, line and field
/// for a field that cannot be read (unless `onMismatch` skips such lines).
std::vector<Column> readColumns(const std::string& file, std::string_view format,
                                OnMismatch onMismatch = OnMismatch::Fail);

}  // namespace kesmor
