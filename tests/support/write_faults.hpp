#pragma once
// Writes that fail: after a given number of bytes (the file-size limit of the process, which
// makes write() fail with EFBIG once a file would grow past it), or on a small file system
// that is really full.
#include <csignal>
#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <sys/resource.h>

namespace testing_support {

/// While it lives, no file of this process (or of a program it starts) grows past `bytes`: the
/// write that would is cut there and the next one fails with "File too large".
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // else the signal ends the process
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

/// A tmpfs of `kib` KiB mounted on `dir` while it lives; mounted() is false where the machine
/// does not allow it (no privilege to mount), and `why` then says so.
class SmallTmpfs {
public:
    SmallTmpfs(const std::filesystem::path& dir, int kib) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        const std::string options = "size=" + std::to_string(kib) + "k";
        mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) why = "a tmpfs cannot be mounted here (needs the privilege to mount)";
    }
    ~SmallTmpfs() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    std::string why;

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

}  // namespace testing_support
