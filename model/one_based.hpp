#pragma once
// Read access in the 1-based notation of the model's formulas: y(14), P(3), LD_VAL(1).
#include <cstddef>

namespace kesmor {

/// Entry k (from 1) of the values at `data`; the caller has checked the length.
template <class T>
struct OneBased {
    const T* data;
    constexpr const T& operator()(std::size_t k) const { return data[k - 1]; }
};
template <class T>
OneBased(const T*) -> OneBased<T>;

}  // namespace kesmor
