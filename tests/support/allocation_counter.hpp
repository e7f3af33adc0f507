#pragma once
// Replaces the global operator new with a counting one. Include in exactly one .cpp of a test
// binary; read allocationCount() before and after the code under test.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testing_support {

/// Number of global operator new calls so far in this process.
inline std::size_t& allocationCount() {
    static std::size_t count = 0;
    return count;
}

}  // namespace testing_support

void* operator new(std::size_t size) {
    ++testing_support::allocationCount();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The non-throwing form too (std::stable_sort takes its buffer with it): every allocation that
// the deletes below release must come from malloc, or a sanitizer sees a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++testing_support::allocationCount();
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
