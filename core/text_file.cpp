#include "core/text_file.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dirent.h>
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

// Closed however the reading ends, also when memory runs out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

// The signals that end a run on request; their handler removes the temporary files first.
constexpr int kTerminatingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The temporary files that exist now. Changed only while the terminating signals are blocked,
// so that the handler, which only reads it, never sees it half changed; never destroyed, since
// a signal may come while the process ends.
std::vector<std::string>& liveTemporaries = *new std::vector<std::string>;

// Blocks the terminating signals while it lives: one that comes meanwhile is handled after.
class TerminatingSignalsBlocked {
public:
    TerminatingSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kTerminatingSignals) sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~TerminatingSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    TerminatingSignalsBlocked(const TerminatingSignalsBlocked&) = delete;
    TerminatingSignalsBlocked& operator=(const TerminatingSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Only unlink and raise: both are async-signal-safe. SA_RESETHAND has restored the default
// action, so the raised signal ends the process with the status it would have had.
extern "C" void removeTemporariesAndEnd(int signal) {
    for (const std::string& path : liveTemporaries) ::unlink(path.c_str());
    ::raise(signal);
}

// The six characters mkstemp puts in place of XXXXXX.
bool isTemporarySuffix(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// The permissions a file created by fopen would get: 0666 less the process's umask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> readTextFile(const std::string& name, ByteOrderMark bom) {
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
    const FileDescriptor file{fd};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) notRegular(name, info.st_mode);
    // Read in place into room for the size the file has (and more should it grow meanwhile): a
    // block on the stack and a string grown by appending touch and copy the text twice over.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) text.resize(2 * text.size());
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got > 0) {
            used += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const std::string why = reason();
            throw RunError(name + " cannot be read: " + why + ".");
        }
    }
    text.resize(used);
    if (bom == ByteOrderMark::Refused && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        throw RunError(name +
                       " starts with a UTF-8 byte-order mark: the run reads plain text, so the "
                       "file must be saved without one.");
    return text;
}

void prepareSignalsForWriting() {
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminatingSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kTerminatingSignals) {
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void removeStaleTemporaryFiles(const std::vector<std::string>& names) {
    DIR* dir = ::opendir(".");
    if (!dir) return;  // what cannot be listed cannot be cleared; the run goes on without it
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;  // ".NAME.XXXXXX"
        if (file.size() < 9 || file[0] != '.' || file[file.size() - 7] != '.' ||
            !isTemporarySuffix(file.substr(file.size() - 6)))
            continue;
        const std::string_view name = file.substr(1, file.size() - 8);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        struct stat info;
        if (::lstat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode)) ::unlink(entry->d_name);
    }
    ::closedir(dir);
}

void deleteFile(const std::string& name) {
    if (std::remove(name.c_str()) != 0) {
        const std::string why = reason();
        throw RunError(name + " was read but cannot be deleted: " + why + ".");
    }
}

TextFileWriter::TextFileWriter(std::string name) : name_(std::move(name)) {
    // Everything that can run out of memory comes first: a failure after the file exists would
    // leave it behind, since no destructor runs for a constructor that raised.
    buffer_.reserve(kFlushSize);
    // Hidden beside the file it replaces, so that the rename stays within one file system.
    const std::size_t slash = name_.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = name_.substr(0, base) + "." + name_.substr(base) + ".XXXXXX";
    int createError = 0;
    {
        // Known to the signal handler from the moment it exists: the entry is made first and
        // mkstemp fills in its name.
        const TerminatingSignalsBlocked blocked;
        liveTemporaries.push_back(pattern);
        std::string& live = liveTemporaries.back();
        fd_ = ::mkostemp(live.data(), O_CLOEXEC);
        if (fd_ >= 0)
            std::copy(live.begin(), live.end(), pattern.begin());
        else {
            createError = errno;
            liveTemporaries.pop_back();
        }
    }
    if (fd_ < 0) {
        errno = createError;
        fail();
    }
    temporary_ = std::move(pattern);
    if (::fchmod(fd_, newFileMode()) != 0) fail();
}

TextFileWriter::~TextFileWriter() { discard(); }

void TextFileWriter::write(std::string_view text) {
    if (buffer_.size() + text.size() > kFlushSize) flush();
    buffer_.append(text);
}

void TextFileWriter::close() {
    finish();
    putInPlace();
}

void TextFileWriter::finish() {
    flush();
    // The set keeps its writers until the renames: the next file's writer takes this buffer's
    // pages, already touched, instead of fresh ones.
    std::string().swap(buffer_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
}

void TextFileWriter::putInPlace() {
    if (::rename(temporary_.c_str(), name_.c_str()) != 0) fail();
    forgetTemporary();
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
    forgetTemporary();
}

void TextFileWriter::forgetTemporary() {
    if (temporary_.empty()) return;
    {
        const TerminatingSignalsBlocked blocked;
        const auto live = std::find(liveTemporaries.begin(), liveTemporaries.end(), temporary_);
        if (live != liveTemporaries.end()) liveTemporaries.erase(live);
    }
    temporary_.clear();
}

void TextFileWriter::fail() {
    const std::string why = reason();
    discard();
    throw RunError(name_ + " cannot be written: " + why + ".");
}

void TextFileSet::write(std::string name, const std::function<void(TextFileWriter&)>& fill) {
    try {
        auto file = std::make_unique<TextFileWriter>(std::move(name));
        fill(*file);
        file->finish();
        files_.push_back(std::move(file));
    } catch (...) {
        close();  // an earlier file that cannot be put in place is the error that came first
        throw;
    }
}

void TextFileSet::close() {
    std::vector<std::unique_ptr<TextFileWriter>> files = std::move(files_);
    files_.clear();
    for (const auto& file : files) file->putInPlace();
}

}  // namespace kesmor
