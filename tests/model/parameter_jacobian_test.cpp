// df/dp and df/dL from the formulas in dual numbers against central differences of the
// derivatives, at a light value of 0 and of 1 and with non-integer Hill exponents (where the
// threshold's power of the exponent depends on both).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/model_fixture.hpp"

namespace {

using namespace model_test;
using kesmor::kParamCount;
using kesmor::kStateCount;

struct Case {
    const char* name;
    double light;
    double hillExponent;  // P(3), P(9) and P(15)
};

// The case's parameters, its model with them and a state.
class ParameterDerivatives : public ::testing::TestWithParam<Case> {
protected:
    std::vector<double> params = [] {
        std::vector<double> p = someParams();
        p[2] = p[8] = p[14] = GetParam().hillExponent;
        return p;
    }();
    kesmor::RunContext ctx = contextWith(params, GetParam().light);
    const State y = someState();
};

TEST_P(ParameterDerivatives, MatchCentralDifferences) {
    const Case& c = GetParam();
    std::vector<double> dfdp(kStateCount * kParamCount, std::nan(""));
    kesmor::parameterJacobian(ctx, 1.0, y.data(), y.size(), dfdp.data());
    double worst = 0;
    for (std::size_t k = 0; k < kParamCount; ++k) {
        const double h = 1e-6 * params[k];
        std::vector<double> up = params, down = params;
        up[k] += h;
        down[k] -= h;
        kesmor::RunContext ctxUp = contextWith(up, c.light), ctxDown = contextWith(down, c.light);
        const Derivatives fUp = evaluate(ctxUp, y), fDown = evaluate(ctxDown, y);
        for (std::size_t i = 0; i < kStateCount; ++i) {
            const double difference = (fUp[i] - fDown[i]) / (up[k] - down[k]);
            const double exact = dfdp[i + kStateCount * k];
            worst = std::max(worst, std::abs(exact - difference) / std::max(1.0, std::abs(exact)));
        }
    }
    EXPECT_LE(worst, 1e-7);

    std::array<double, kStateCount> dfdL;
    dfdL.fill(std::nan(""));
    kesmor::lightDerivative(ctx, 1.0, y.data(), y.size(), dfdL.data());
    constexpr double h = 1e-6;
    kesmor::RunContext up = contextWith(params, c.light + h),
                       down = contextWith(params, c.light - h);
    const Derivatives fUp = evaluate(up, y), fDown = evaluate(down, y);
    for (std::size_t i = 0; i < kStateCount; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_NEAR(dfdL[i], (fUp[i] - fDown[i]) / (2 * h),
                    1e-7 * std::max(1.0, std::abs(dfdL[i])));
        if (i > 0) {
            EXPECT_EQ(dfdL[i], 0);  // light enters dydt(1) alone
        }
    }
}

// The pattern is what the solver reads of df/dp: every entry parameterJacobian can set lies in it,
// and parameterJacobianEntries sets those alone, to the same values.
TEST_P(ParameterDerivatives, EntriesAreThePatternsAlone) {
    std::vector<double> dense(kStateCount * kParamCount), entries(dense.size(), std::nan(""));
    kesmor::parameterJacobian(ctx, 1.0, y.data(), y.size(), dense.data());
    kesmor::parameterJacobianEntries(ctx, 1.0, y.data(), y.size(), entries.data());
    std::vector<bool> listed(dense.size(), false);
    for (const auto& [row, param] : kesmor::parameterJacobianPattern()) {
        ASSERT_LT(row, kStateCount);
        ASSERT_LT(param, kParamCount);
        listed[row + kStateCount * param] = true;
    }
    for (std::size_t e = 0; e < dense.size(); ++e) {
        SCOPED_TRACE(testing::Message()
                     << "row " << e % kStateCount + 1 << ", parameter " << e / kStateCount + 1);
        if (listed[e]) {
            EXPECT_EQ(entries[e], dense[e]);
        } else {
            EXPECT_EQ(dense[e], 0);
            EXPECT_TRUE(std::isnan(entries[e]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Model, ParameterDerivatives,
                         ::testing::Values(Case{"dark", 0.0, 2.0}, Case{"lit", 1.0, 2.0},
                                           Case{"fractional", 0.5, 1.7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
