// A whole run in a scratch directory from the fuzzer's bytes: the first byte picks the method,
// the rest is split at NUL bytes into Settings.txt, m.ops, LD.txt, Temp.txt, Vern.txt, m.pmpt,
// m.stpt, Time.txt and Data.txt (a part that is not there leaves its file out). Params.txt and
// States.txt are the shipped example's. The numeric settings and the method are fixed after the
// fuzzed lines, so that every run is 6 h at bounded work: fuzzed light values and parameters
// make the model as stiff as they like, which an explicit method answers with billions of tiny
// steps, so only the stiff methods and the limit-cycle search (with at most 50 mesh points)
// are run. The readers' own targets fuzz every file and value. The run must end with one of its
// exit statuses, whatever happens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
constexpr const char* kFixedSettings = "\nrelt=1e-3\nabst=1e-6\nmaxStep=0.5\nrefine=2\nNMax=50\n";
const char* const kMethods[] = {"ode15s", "ode23s", "ode23t", "ode23tb", "bvp4c"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string params = exampleFile("Params.txt"), states = exampleFile("States.txt");
    const kesmor_fuzz::InScratchDir scratch;
    kesmor_fuzz::writeFile("Params.txt", params);
    kesmor_fuzz::writeFile("States.txt", states);
    if (size == 0) return 0;
    const std::string method = kMethods[data[0] % std::size(kMethods)];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const char* name : kParts) {
        if (rest.empty()) break;
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        std::string text(rest.substr(0, end));
        if (std::string_view(name) == "Settings.txt")
            text += kFixedSettings + ("solver=" + method + "\n");
        kesmor_fuzz::writeFile(name, text);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const int status = kesmor::kesmor("m", "6", std::nullopt);
    if (status != kesmor::kExitCompleted && status != kesmor::kExitFailed &&
        status != kesmor::kExitIncomplete)
        std::abort();
    return 0;
}
