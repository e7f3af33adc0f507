#pragma once
// The working directory of a fuzz target: one fresh directory per process (in TMPDIR, best a
// tmpfs), made current once; every input starts by emptying it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace kesmor_fuzz {

namespace fs = std::filesystem;

/// Makes a fresh scratch directory current on the first call (removed when the process exits);
/// empties it on every call.
inline void freshScratchDir() {
    static const fs::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/kesmor-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        fs::current_path(pattern);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::current_path(ec), ec);
        });
        return fs::path(pattern);
    }();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

/// Writes `text` to `name` in the current directory, byte for byte.
inline void writeFile(const std::string& name, std::string_view text) {
    std::ofstream out(name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace kesmor_fuzz
