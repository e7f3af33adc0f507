#include "run/read_columns.hpp"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text_file.hpp"
#include "core/text_lines.hpp"

namespace kesmor {
namespace {

// One piece of a format: white space, or a conversion ("%d", "%f", "%c", "%[^...]"), possibly
// marked with "*" so that it is read but not stored.
struct Directive {
    enum Kind { Blank, Int, Real, Char, Set } kind;
    bool store = true;
    std::string excluded;  // the characters that end a "%[^...]"
    std::string text;      // as written in the format, for messages
};

std::vector<Directive> parseFormat(std::string_view format) {
    std::vector<Directive> directives;
    std::size_t pos = 0;
    auto unsupported = [&] {
        return std::invalid_argument("readColumns: unsupported format \"" + std::string(format) +
                                     "\".");
    };
    while (pos < format.size()) {
        if (isBlank(format[pos])) {
            while (pos < format.size() && isBlank(format[pos])) ++pos;
            directives.push_back({Directive::Blank, false, "", " "});
            continue;
        }
        if (format[pos] != '%') throw unsupported();
        const std::size_t start = pos++;
        Directive d{Directive::Int, true, "", ""};
        if (pos < format.size() && format[pos] == '*') {
            d.store = false;
            ++pos;
        }
        if (pos >= format.size()) throw unsupported();
        switch (format[pos]) {
            case 'd': d.kind = Directive::Int; break;
            case 'f': d.kind = Directive::Real; break;
            case 'c': d.kind = Directive::Char; break;
            case '[': {
                const std::size_t close = format.find(']', pos);
                if (pos + 1 >= format.size() || format[pos + 1] != '^' ||
                    close == std::string_view::npos)
                    throw unsupported();
                d.kind = Directive::Set;
                d.excluded = std::string(format.substr(pos + 2, close - pos - 2));
                pos = close;
                break;
            }
            default: throw unsupported();
        }
        ++pos;
        d.text = std::string(format.substr(start, pos - start));
        directives.push_back(std::move(d));
    }
    return directives;
}

Column emptyColumn(Directive::Kind kind) {
    switch (kind) {
        case Directive::Int: return std::vector<int>{};
        case Directive::Real: return std::vector<double>{};
        case Directive::Char: return std::vector<char>{};
        default: return std::vector<std::string>{};
    }
}

// The value read by one conversion, before it joins its column.
using Value = std::variant<int, double, char, std::string>;

void append(Column& column, Value&& value) {
    std::visit(
        [&](auto& entries) {
            using T = typename std::decay_t<decltype(entries)>::value_type;
            entries.push_back(std::get<T>(std::move(value)));
        },
        column);
}

// A field that cannot be read; `problem` says why.
struct Mismatch {
    std::size_t field;
    std::string conversion;
    std::string problem;
};

// Reads one record from `line` at `pos`; advances `pos` past it. Records never cross a line end.
std::variant<std::vector<Value>, Mismatch> readRecord(const std::vector<Directive>& directives,
                                                      std::string_view line, std::size_t& pos) {
    std::vector<Value> values;
    std::size_t field = 0;
    auto skipBlanks = [&] {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
    };
    for (const Directive& d : directives) {
        if (d.kind == Directive::Blank) {
            skipBlanks();
            continue;
        }
        ++field;
        auto fail = [&](std::string problem) {
            return Mismatch{field, d.text, std::move(problem)};
        };
        if (d.kind == Directive::Int || d.kind == Directive::Real) skipBlanks();
        if (pos >= line.size() && d.kind != Directive::Set)
            return fail("the line ends before this field.");
        const std::string_view rest = line.substr(pos);
        Value value;
        switch (d.kind) {
            case Directive::Int: {
                const std::size_t sign = (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
                std::size_t len = sign;
                while (len < rest.size() && rest[len] >= '0' && rest[len] <= '9') ++len;
                // "1.5" or "2e3" must not be read as 1 or 2 followed by more fields.
                if (len == sign || numberLength(rest) > len)
                    return fail(quoteText(rest) + " is not an integer.");
                int n = 0;
                const char* begin = rest.data() + (rest[0] == '+' ? 1 : 0);
                if (std::from_chars(begin, rest.data() + len, n).ec != std::errc{})
                    return fail(quoteText(rest) + " is outside the integer range.");
                value = n;
                pos += len;
                break;
            }
            case Directive::Real: {
                const LeadingNumber read = leadingNumber(rest);
                if (read.length == 0) return fail(quoteText(rest) + " is not a number.");
                if (!read.inRange)
                    return fail(quoteText(rest) +
                                " is beyond the range of numbers (about 1.8e308 in magnitude).");
                value = read.value;
                pos += read.length;
                break;
            }
            case Directive::Char:
                value = rest[0];
                ++pos;
                break;
            default: {
                // A set reads up to one of its characters or to the line end; it may be empty.
                const std::size_t len = std::min(rest.find_first_of(d.excluded), rest.size());
                value = std::string(rest.substr(0, len));
                pos += len;
                break;
            }
        }
        if (d.store) values.push_back(std::move(value));
    }
    return values;
}

}  // namespace

std::vector<Column> readColumns(const std::string& file, std::string_view format,
                                OnMismatch onMismatch) {
    const std::vector<Directive> directives = parseFormat(format);
    const std::optional<std::string> text = readTextFile(file);
    if (!text) throw RunError(kFileNotFound);

    std::vector<Column> columns;
    for (const Directive& d : directives)
        if (d.kind != Directive::Blank && d.store) columns.push_back(emptyColumn(d.kind));

    forEachLine(*text, [&](std::size_t lineNo, std::string_view line, bool) {
        // A carriage return before the line end belongs to a Windows line end, not to the last
        // field: a value read up to the line end never keeps it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        for (std::size_t pos = 0;;) {
            while (pos < line.size() && isBlank(line[pos])) ++pos;
            if (pos >= line.size()) break;
            const std::size_t start = pos;
            auto record = readRecord(directives, line, pos);
            if (auto* bad = std::get_if<Mismatch>(&record)) {
                if (onMismatch == OnMismatch::SkipLine) break;
                throw RunError(file + " line " + std::to_string(lineNo) + ", field " +
                               std::to_string(bad->field) + " (" + bad->conversion +
                               "): " + bad->problem);
            }
            if (pos == start) break;  // a record that reads nothing would be read forever
            auto& values = std::get<std::vector<Value>>(record);
            for (std::size_t c = 0; c < values.size(); ++c)
                append(columns[c], std::move(values[c]));
        }
    });
    return columns;
}

}  // namespace kesmor
