// The hot path allocates nothing per step: every heap allocation of a solve is counted (at
// malloc itself, since Eigen allocates through it rather than through operator new), and a solve
// of thousands of steps may allocate only for its setup and for the geometric growth of its
// result arrays.
#include <cmath>
#include <cstddef>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "problems.hpp"

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc and must not be replaced; it calls a hook on every allocation
// (declared here as the sanitizer runtime exports it: GCC ships the runtime without its headers).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void onAllocation(const volatile void*, std::size_t) { allocations += counting; }
void onRelease(const volatile void*) {}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
}  // namespace
#else
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

extern "C" void* malloc(std::size_t size) {
    allocations += counting;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    allocations += counting;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) {
    allocations += counting;
    return __libc_realloc(pointer, size);
}
#endif

namespace solver_tests {
namespace {

class NoAllocationTest : public testing::TestWithParam<MethodCase> {};

TEST_P(NoAllocationTest, StepsAllocateNothing) {
    const Problem problem = kepler(0.5);
    const Vector y0 = problem.initial();
    long points = 0;
    solvers::OdeOptions options;
    options.RelTol = 1e-9;
    options.AbsTol = 1e-12;
    options.Refine = 3;
    options.OutputFcn = [&points](double, const Vector&, solvers::OutputKind) {
        return ++points, 0;
    };
    for (int k = 1; k < 20; ++k) options.StopTimes.push_back(k);

    allocations = 0;
    counting = true;
    const solvers::OdeResult result = solveOde(GetParam().method, problem.f, 0, 20, y0, options);
    counting = false;

    ASSERT_EQ(result.t.back(), 20);
    ASSERT_GT(result.stats.steps, 500);
    // Setup: stepper and driver workspaces, the stop-time list, the result; growth: two arrays
    // doubling up to the final row count.
    const long growth =
        2 * static_cast<long>(std::ceil(std::log2(static_cast<double>(result.size() * result.n))));
    EXPECT_LE(allocations, 40 + growth) << result.stats.steps << " steps";
    EXPECT_GT(allocations, 0) << "the counter sees allocations";
}

INSTANTIATE_FOR_EVERY_METHOD(NoAllocationTest);

}  // namespace
}  // namespace solver_tests
