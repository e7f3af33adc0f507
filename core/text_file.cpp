#include "core/text_file.hpp"

#include <cerrno>
#include <cstring>

#include "core/errors.hpp"

namespace kesmor {
namespace {

// Called first thing after the failing call, before anything else can change errno.
std::string reason() { return std::strerror(errno); }

// Buffered so that large result files are written in big blocks without holding them whole.
constexpr std::size_t kFlushSize = 1 << 20;

}  // namespace

std::optional<std::string> readTextFile(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "r");
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        const std::string why = reason();
        throw RunError(name + " cannot be opened: " + why + ".");
    }
    std::string text;
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    const std::string why = failed ? reason() : "";
    std::fclose(file);
    if (failed) throw RunError(name + " cannot be read: " + why + ".");
    return text;
}

void deleteFile(const std::string& name) {
    if (std::remove(name.c_str()) != 0) {
        const std::string why = reason();
        throw RunError(name + " was read but cannot be deleted: " + why + ".");
    }
}

TextFileWriter::TextFileWriter(std::string name) : name_(std::move(name)) {
    file_ = std::fopen(name_.c_str(), "w");
    if (!file_) fail();
}

TextFileWriter::~TextFileWriter() {
    if (file_) std::fclose(file_);
}

void TextFileWriter::write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushSize) flush();
}

void TextFileWriter::close() {
    flush();
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) fail();
}

void TextFileWriter::flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        fail();
    buffer_.clear();
}

void TextFileWriter::fail() {
    const std::string why = reason();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    throw RunError(name_ + " cannot be written: " + why + ".");
}

}  // namespace kesmor
