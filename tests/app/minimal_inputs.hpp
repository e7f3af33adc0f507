#pragma once
// The smallest set of input files that gets a run past its reading phase, for the tests of the
// paths that end before or at the first evaluation.
#include <map>
#include <string>

#include "support/work_dir.hpp"

namespace kesmor {

using Files = std::map<std::string, std::string>;

inline const Files kMinimalInputs = {
    {"Settings.txt", "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n"},
    {"m.ops", "1\n"},
    {"Params.txt", "1\n"},
    {"States.txt", "1\n"},
};

/// Writes every file of `files` into `dir`.
inline void writeAll(const testing_support::WorkDir& dir, const Files& files) {
    for (const auto& [name, text] : files) dir.write(name, text);
}

}  // namespace kesmor
