#pragma once
// Whole-file reading, deleting and atomic writing of the text files of a working directory.
// Every failure is a RunError that names the file and the reason the system gave.
#include <optional>
#include <string>
#include <string_view>

namespace kesmor {

/// The whole content of `name`, byte for byte; empty when the file does not exist. RunError,
/// before anything is read, when `name` (or what a link of that name points to) is not a regular
/// file: a FIFO, device, directory or socket would block, never end or not hold text.
std::optional<std::string> readTextFile(const std::string& name);

/// Sets the process's signals up for the files it writes, once, before it writes any: a write
/// beyond a file-size limit fails with "File too large" and is reported as a write error,
/// instead of SIGXFSZ ending the process with a cut file left behind.
void prepareSignalsForWriting();

/// Deletes `name`, an input file that has been read.
void deleteFile(const std::string& name);

/// A file written as a whole: the text goes to a new temporary file in the working directory,
/// which close() renames over `name`. A link of that name is replaced, never followed, and a
/// reader sees the old file or the complete new one. A writer destroyed before close() (an error
/// on the way) removes its temporary file and leaves `name` as it was.
class TextFileWriter {
public:
    explicit TextFileWriter(std::string name);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    /// Appends `text`; the bytes reach the file at the latest in close().
    void write(std::string_view text);
    /// Writes what is left and puts the file in place; raises RunError when any of it failed.
    void close();

private:
    void flush();
    void discard();
    [[noreturn]] void fail();

    std::string name_;
    std::string temporary_;  ///< the file being written, in the working directory
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace kesmor
