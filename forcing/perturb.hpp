#pragma once
// The one rule that parameter and state perturbation records share for their type letter.

namespace kesmor {

/// `value` changed by one record: type 'a' sets it to `size`, 'f' multiplies it by `size`, any
/// other letter (case-sensitive) adds `size`.
inline double perturbed(double value, char type, double size) {
    if (type == 'a') return size;
    if (type == 'f') return value * size;
    return value + size;
}

}  // namespace kesmor
