// A whole run in a scratch directory from the fuzzer's bytes: NUL bytes split them into
// Settings.txt, m.ops, LD.txt, Temp.txt, Vern.txt, m.pmpt, m.stpt, Time.txt and Data.txt (a part
// that is not there leaves its file out). Params.txt and States.txt are the shipped example's,
// and the numeric settings are fixed after the fuzzed ones, so every run is a few hours at
// moderate work; the readers' own targets fuzz those files and values. The run must end with one
// of its exit statuses, whatever happens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/kesmor.hpp"
#include "fuzz/scratch_dir.hpp"

#ifndef KESMOR_EXAMPLE_DIR
#error "KESMOR_EXAMPLE_DIR is the directory of the shipped example"
#endif

namespace {

std::string exampleFile(const std::string& name) {
    std::ifstream in(std::string(KESMOR_EXAMPLE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* const kParts[] = {"Settings.txt", "m.ops",  "LD.txt",   "Temp.txt", "Vern.txt",
                              "m.pmpt",       "m.stpt", "Time.txt", "Data.txt"};
constexpr const char* kFixedSettings = "\nrelt=1e-3\nabst=1e-6\nmaxStep=0.5\nrefine=2\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string params = exampleFile("Params.txt"), states = exampleFile("States.txt");
    kesmor_fuzz::freshScratchDir();
    kesmor_fuzz::writeFile("Params.txt", params);
    kesmor_fuzz::writeFile("States.txt", states);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char* name : kParts) {
        if (rest.empty()) break;
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        std::string text(rest.substr(0, end));
        if (std::string_view(name) == "Settings.txt") text += kFixedSettings;
        kesmor_fuzz::writeFile(name, text);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const int status = kesmor::kesmor("m", "6", std::nullopt);
    if (status != kesmor::kExitCompleted && status != kesmor::kExitFailed &&
        status != kesmor::kExitIncomplete)
        std::abort();
    return 0;
}
