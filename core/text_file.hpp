#pragma once
// Whole-file reading, deleting and buffered writing of the text files of a working directory.
// Every failure is a RunError that names the file and the reason the system gave.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kesmor {

/// The whole content of `name`, byte for byte; empty when the file does not exist.
std::optional<std::string> readTextFile(const std::string& name);

/// Deletes `name`, an input file that has been read.
void deleteFile(const std::string& name);

/// A file created (or emptied) for writing in text mode; close() must be called to finish it.
class TextFileWriter {
public:
    explicit TextFileWriter(std::string name);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    /// Appends `text`; the bytes reach the file at the latest in close().
    void write(std::string_view text);
    /// Writes what is left and closes the file; raises RunError when any of it failed.
    void close();

private:
    void flush();
    [[noreturn]] void fail();

    std::string name_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

}  // namespace kesmor
