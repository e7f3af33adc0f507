#include "core/text_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/errors.hpp"

namespace kesmor {
namespace {

// Called first thing after the failing call, before anything else can change errno.
std::string reason() { return std::strerror(errno); }

// Buffered so that large result files are written in big blocks without holding them whole. The
// buffer is taken at its full size at once: grown by doubling, it would copy itself and touch
// twice the pages it needs; and at this size it comes from the heap, reused from file to file.
constexpr std::size_t kFlushSize = 1 << 16;

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

[[noreturn]] void notRegular(const std::string& name, mode_t mode) {
    throw RunError(name + " is " + kindOf(mode) +
                   ", not a regular file: the run reads its inputs from regular files only.");
}

// The permissions a file created by fopen would get: 0666 less the process's umask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> readTextFile(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        const std::string why = reason();
        throw RunError(name + " cannot be opened: " + why + ".");
    }
    if (!S_ISREG(info.st_mode)) notRegular(name, info.st_mode);
    // Non-blocking, so that a FIFO put in place after the check cannot hold the run either.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        const std::string why = reason();
        throw RunError(name + " cannot be opened: " + why + ".");
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        notRegular(name, info.st_mode);
    }
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            text.append(block, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const std::string why = reason();
            ::close(fd);
            throw RunError(name + " cannot be read: " + why + ".");
        }
    }
    ::close(fd);
    return text;
}

void prepareSignalsForWriting() { std::signal(SIGXFSZ, SIG_IGN); }

void deleteFile(const std::string& name) {
    if (std::remove(name.c_str()) != 0) {
        const std::string why = reason();
        throw RunError(name + " was read but cannot be deleted: " + why + ".");
    }
}

TextFileWriter::TextFileWriter(std::string name) : name_(std::move(name)) {
    // Hidden beside the file it replaces, so that the rename stays within one file system.
    std::string pattern = "." + name_ + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail();
    temporary_ = std::move(pattern);
    if (::fchmod(fd_, newFileMode()) != 0) fail();
    buffer_.reserve(kFlushSize);
}

TextFileWriter::~TextFileWriter() { discard(); }

void TextFileWriter::write(std::string_view text) {
    if (buffer_.size() + text.size() > kFlushSize) flush();
    buffer_.append(text);
}

void TextFileWriter::close() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
    if (::rename(temporary_.c_str(), name_.c_str()) != 0) fail();
    temporary_.clear();
}

void TextFileWriter::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            if (n == 0) errno = EIO;
            fail();
        }
    }
    buffer_.clear();
}

void TextFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void TextFileWriter::fail() {
    const std::string why = reason();
    discard();
    throw RunError(name_ + " cannot be written: " + why + ".");
}

}  // namespace kesmor
