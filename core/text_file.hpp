#pragma once
// Whole-file reading, deleting and atomic writing of the text files of a working directory.
// Every failure is a RunError that names the file and the reason the system gave.
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"

namespace kesmor {

/// What a UTF-8 byte-order mark at the start of a file is to its reader.
enum class ByteOrderMark {
    Refused,  ///< not text of the file's grammar: it would hide the first line's first field
    Text,     ///< bytes like any other, for a file passed through unchanged
};

/// The whole content of `name`, byte for byte; empty when the file does not exist. RunError,
/// before anything is read, when `name` (or what a link of that name points to) is not a regular
/// file: a FIFO, device, directory or socket would block, never end or not hold text; RunError
/// for a byte-order mark at its start unless `bom` takes it as text.
std::optional<std::string> readTextFile(const std::string& name,
                                        ByteOrderMark bom = ByteOrderMark::Refused);

/// `read()`, the reading of the file `name` (and what is made of its text): memory that runs out
/// on the way is a RunError that says so and names the file.
template <class Read>
decltype(auto) whileReading(const std::string& name, Read&& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw RunError("Memory ran out while reading " + name + ".");
    }
}

/// Sets the process's signals up for the files it writes, once, before it writes any: a write
/// beyond a file-size limit fails with "File too large" and is reported as a write error,
/// instead of SIGXFSZ ending the process with a cut file left behind; SIGTERM, SIGINT and SIGHUP
/// remove the temporary files being written, then end the process as they would have. A signal
/// that the process inherited as ignored stays ignored (nohup).
void prepareSignalsForWriting();

/// Removes what writers that were killed left behind: the regular files of the working directory
/// named ".NAME.XXXXXX", NAME one of `names` and XXXXXX six letters or digits as mkstemp makes
/// them. Only for the holder of the directory's lock, so that no other writer's file is among
/// them; a file that cannot be removed is left.
void removeStaleTemporaryFiles(const std::vector<std::string>& names);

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
    /// The first half of close(): the temporary file is complete and closed, not yet in place.
    void finish();
    /// The second half of close(), after finish(): the file is renamed over the name.
    void putInPlace();

private:
    void flush();
    void discard();
    void forgetTemporary();
    [[noreturn]] void fail();

    std::string name_;
    std::string temporary_;  ///< the file being written, in the working directory
    int fd_ = -1;
    std::string buffer_;
};

/// Files written as one set: each to its temporary file, all complete before close() renames
/// them one after the other, so that a run killed meanwhile leaves the old set whole or, for
/// the moment of the renames, part old and part new, each file whole. A failure ends as though
/// the files had been put in place one by one: the earlier ones are, the failed one and the
/// later ones are not.
class TextFileSet {
public:
    /// Writes the file `name`, through `fill`, to its temporary file. On a RunError (or any
    /// error of `fill`) the files written before it are put in place, then the error goes on.
    void write(std::string name, const std::function<void(TextFileWriter&)>& fill);
    /// Puts every file written in place, in the order written; raises RunError at the first that
    /// cannot be, leaving the later ones as they were.
    void close();

private:
    std::vector<std::unique_ptr<TextFileWriter>> files_;
};

}  // namespace kesmor
