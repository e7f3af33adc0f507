#include <cstdio>
#include <optional>
#include <string>

#include "core/errors.hpp"
#include "app/kesmor.hpp"

int main(int argc, char** argv) {
    // More than three words end the program before anything is read, written or deleted.
    if (argc - 1 > 3) {
        std::fprintf(stderr, "%s\n", kesmor::kTooManyInputs);
        return kesmor::kExitTooManyInputs;
    }
    auto word = [&](int k) -> std::optional<std::string> {
        if (k < argc) return std::string(argv[k]);
        return std::nullopt;
    };
    return kesmor::kesmor(word(1), word(2), word(3));
}
