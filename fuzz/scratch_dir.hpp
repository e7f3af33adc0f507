#pragma once
// The working directory of a fuzz target: one directory per process (in TMPDIR, best a tmpfs),
// current and empty while an input runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace kesmor_fuzz {

namespace fs = std::filesystem;

/// While it lives, the current directory is the process's scratch directory (made on first use in
/// TMPDIR, removed at exit), emptied; afterwards the fuzzer's own directory again, so that the
/// corpus paths it was given relative to it still lead there.
class InScratchDir {
public:
    InScratchDir() : home_(fs::current_path()) {
        fs::current_path(dir());
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
    }
    ~InScratchDir() {
        std::error_code ec;
        fs::current_path(home_, ec);
    }
    InScratchDir(const InScratchDir&) = delete;
    InScratchDir& operator=(const InScratchDir&) = delete;

private:
    static const fs::path& dir() {
        static const fs::path made = [] {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base ? base : "/tmp") + "/kesmor-fuzz-XXXXXX";
            if (!mkdtemp(pattern.data())) std::abort();
            std::atexit([] {
                std::error_code ec;
                fs::remove_all(dir(), ec);
            });
            return fs::path(pattern);
        }();
        return made;
    }
    fs::path home_;
};

/// Writes `text` to `name` in the current directory, byte for byte.
inline void writeFile(const std::string& name, std::string_view text) {
    std::ofstream out(name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace kesmor_fuzz
