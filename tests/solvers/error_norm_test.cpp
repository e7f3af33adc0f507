// The error norm's verdict on steps that are not finite: every such step is infinitely wrong,
// whichever of the estimate and the new state carries the inf or NaN.
#include "solvers/error_norm.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace solvers {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

struct NormCase {
    std::string name;
    double error, yOld, yNew;
    double expected;
};

TEST(ErrorNorm, IsInfiniteWhereTheEstimateOrTheNewStateIsNotFinite) {
    const ErrorNorm norm(1e-3, 1e-6);
    const NormCase cases[] = {
        {"finite step", 2e-3, 1, 2, 1},  // 2e-3 / (1e-3 * 2)
        {"new state inf, estimate finite", 1e-9, 1, inf, inf},
        {"new state -inf, estimate finite", 1e-9, 1, -inf, inf},
        {"new state NaN, estimate finite", 1e-9, 1, nan, inf},
        {"new state NaN, estimate zero", 0, 1, nan, inf},
        {"estimate NaN", nan, 1, 1, inf},
        {"estimate inf", inf, 1, 1, inf},
    };
    for (const NormCase& c : cases) {
        // The non-finite component second, after a finite one that sets a finite maximum.
        const Vector e = (Vector(2) << 1e-9, c.error).finished();
        const Vector yOld = (Vector(2) << 1, c.yOld).finished();
        const Vector yNew = (Vector(2) << 1, c.yNew).finished();
        EXPECT_EQ(norm(e, yOld, yNew), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace solvers
