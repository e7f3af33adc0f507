// One reader of a run's input files, fed with the fuzzer's bytes: KESMOR_FUZZ_FILE names the
// file that holds them, the other files are a minimal valid run. The reader must return or raise
// a RunError; anything else (a crash, another exception, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/errors.hpp"
#include "fuzz/scratch_dir.hpp"
#include "integration/limit_cycle.hpp"
#include "run/input_files.hpp"

#ifndef KESMOR_FUZZ_FILE
#error "KESMOR_FUZZ_FILE names the input file that the fuzzer's bytes replace"
#endif

namespace {

const std::map<std::string, std::string> kValidRun = {
    {"Settings.txt", "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n"},
    {"m.ops", "1 2\n3\n"},
    {"Params.txt", "1 2 3\n"},
    {"States.txt", "1\n2\n"},
    {"LD.txt", "0 1\n12 0\n"},
    {"Temp.txt", "0 20 12 25\n"},
    {"Vern.txt", "v1\n"},
    {"m.pmpt", "2 1 5 0.5 a\n"},
    {"m.stpt", "3 6 0.1 f\n"},
};

// Three outputs per row, as Data.txt of a run with m.ops above.
const std::map<std::string, std::string> kValidSeed = {
    {"Time.txt", "0.000000\n12.000000\n24.000000\n"},
    {"Data.txt",
     "1.000000\t2.000000\t3.000000\t\n1.5\t2.5\t3.5\t\n1.000000\t2.000000\t3.000000\t\n"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string target = KESMOR_FUZZ_FILE;
    const bool seed = kValidSeed.count(target) > 0;
    const kesmor_fuzz::InScratchDir scratch;
    for (const auto& [name, text] : seed ? kValidSeed : kValidRun)
        kesmor_fuzz::writeFile(name, text);
    kesmor_fuzz::writeFile(target, std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        if (seed) {
            kesmor::readSeed(3);
        } else {
            kesmor::RunContext ctx;
            kesmor::readInputFiles(ctx, "m");
        }
    } catch (const kesmor::RunError&) {}
    return 0;
}
