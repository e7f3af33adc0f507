#pragma once
// A scoped temporary working directory for tests that read and write the files of a run.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

/// Creates a fresh directory and makes it the working directory; restores the previous one and
/// removes the directory on destruction.
class WorkDir {
public:
    WorkDir() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "kesmor-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::current_path(path_);
    }
    ~WorkDir() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const fs::path& path() const { return path_; }

    /// Writes `text` to `name` in the directory, byte for byte.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << text;
    }
    /// The whole content of `name`, byte for byte.
    std::string read(const std::string& name) const { return readFile(path_ / name); }
    /// The whole content of the file `path`, byte for byte.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return fs::exists(path_ / name); }
    /// Copies every file of `dir` into the working directory.
    void copyFrom(const fs::path& dir) const {
        for (const auto& e : fs::directory_iterator(dir))
            fs::copy_file(e.path(), path_ / e.path().filename(),
                          fs::copy_options::overwrite_existing);
    }

private:
    fs::path previous_;
    fs::path path_;
};

}  // namespace testing_support
