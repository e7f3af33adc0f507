#pragma once
// What becomes of an input file once it has been read: a run deletes the files that belong to
// it; a program that only reads a run directory (kesmor-branch) keeps every one.
#include <string>

#include "core/text_file.hpp"

namespace kesmor {

enum class AfterReading { Delete, Keep };

/// Deletes the input file `name`, which has been read, unless `after` keeps it.
inline void doneReading(const std::string& name, AfterReading after) {
    if (after == AfterReading::Delete) deleteFile(name);
}

}  // namespace kesmor
