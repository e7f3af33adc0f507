#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/kesmor.hpp"
#include "core/errors.hpp"
#include "core/text_file.hpp"

int main(int argc, char** argv) {
    kesmor::prepareSignalsForWriting();
    // More than three words end the program before anything is read, written or deleted.
    if (argc - 1 > 3) {
        std::fprintf(stderr, "%s\n", kesmor::kTooManyInputs);
        return kesmor::kExitTooManyInputs;
    }
    // Only as the one word: "kesmor --help 24" is a run of the model named "--help".
    if (argc == 2) {
        const char* word = argv[1];
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
            std::fputs(kesmor::usageText(), stdout);
            return kesmor::kExitCompleted;
        }
        if (std::strcmp(word, "--version") == 0) {
            std::fputs(kesmor::versionText().c_str(), stdout);
            return kesmor::kExitCompleted;
        }
    }
    auto word = [&](int k) -> std::optional<std::string> {
        if (k < argc) return std::string(argv[k]);
        return std::nullopt;
    };
    return kesmor::kesmor(word(1), word(2), word(3));
}
