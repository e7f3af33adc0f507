#pragma once
// The rules that parameter and state perturbation records share: their type letter, and the
// error of a record that changes an entry its vector does not have.
#include <cstddef>
#include <string>

#include "core/errors.hpp"
#include "core/number_text.hpp"

namespace kesmor {

/// `value` changed by one record: type 'a' sets it to `size`, 'f' multiplies it by `size`, any
/// other letter (case-sensitive) adds `size`.
inline double perturbed(double value, char type, double size) {
    if (type == 'a') return size;
    if (type == 'f') return value * size;
    return value + size;
}

/// What a kind of record changes, for its messages.
struct PerturbedVector {
    const char* record;  ///< "Parameter perturbation"
    const char* file;    ///< the kind of file the records come from, ".pmpt"
    const char* entry;   ///< "parameter"
    const char* source;  ///< the file the vector is read from, "Params.txt"
};
inline constexpr PerturbedVector kPerturbedParameters{"Parameter perturbation", ".pmpt",
                                                      "parameter", "Params.txt"};
inline constexpr PerturbedVector kPerturbedStates{"State perturbation", ".stpt", "state",
                                                  "States.txt"};

/// The error of record `k` (from 0) in force at t that changes entry `number` (from 1) of a
/// vector of `size` entries, which has no such position.
inline IndexError entryOutside(const PerturbedVector& v, std::size_t k, int number, double t,
                               std::size_t size) {
    return IndexError(std::string(v.record) + " " + std::to_string(k + 1) + " of the " + v.file +
                      " file changes " + v.entry + " " + std::to_string(number) +
                      " at t = " + timeText(t) + ", but the " + v.entry + " vector has " +
                      std::to_string(size) + " entries (" + v.source + ").");
}

}  // namespace kesmor
