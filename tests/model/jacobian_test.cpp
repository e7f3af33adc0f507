// The exact Jacobian against central differences of the derivatives under the same forcing, its
// bits against one tangent per column, its finite values where the regulator is 0 and a Hill
// exponent is not a whole number, and what an evaluation of it leaves in the run context.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/all_tangents_jacobian.hpp"
#include "model/model_fixture.hpp"
#include "support/entrained_example.hpp"

namespace {

using namespace model_test;
using kesmor::kStateCount;
using kesmor::RunContext;

using Jacobian = std::array<double, kStateCount * kStateCount>;  // column-major

/// kesmor::jacobian into an array of NaNs, so that an entry it leaves out shows.
Jacobian exactJacobian(RunContext& ctx, const State& y, double t) {
    Jacobian J;
    J.fill(std::nan(""));
    kesmor::jacobian(ctx, t, y.data(), y.size(), J.data());
    return J;
}

/// Central differences of `derivatives` with relative increments of 1e-5.
Jacobian centralDifferences(RunContext& ctx, const State& y, double t) {
    Jacobian J{};
    for (std::size_t j = 0; j < kStateCount; ++j) {
        State up = y, down = y;
        const double h = 1e-5 * std::abs(y[j]);
        up[j] += h;
        down[j] -= h;
        Derivatives fUp{}, fDown{};
        kesmor::derivatives(ctx, t, up.data(), up.size(), fUp.data());
        kesmor::derivatives(ctx, t, down.data(), down.size(), fDown.data());
        for (std::size_t i = 0; i < kStateCount; ++i)
            J[i + kStateCount * j] = (fUp[i] - fDown[i]) / (up[j] - down[j]);
    }
    return J;
}

/// A context whose light goes on at 4.5 h, whose first Hill exponent is set to 0.7 in [2, 8)
/// and whose binding constant P(50) is tripled in [4, 10).
RunContext forcedContext(const std::vector<double>& params) {
    RunContext ctx = contextWith(params, 0.0);
    ctx.LD_DEF.appendRow({4.5, 1.0});
    ctx.PARAM_PET = {{3, 2.0, 8.0, 0.7, 'a'}, {50, 4.0, 10.0, 3.0, 'f'}};
    return ctx;
}

TEST(Jacobian, MatchesCentralDifferencesUnderTheForcingInForce) {
    std::mt19937_64 rng(1912);
    std::uniform_real_distribution<double> amount(0.05, 3.0), constant(0.02, 2.5),
        exponent(0.3, 4.5);
    for (int c = 0; c < 12; ++c) {
        const std::vector<double> params =
            randomParams([&] { return constant(rng); }, [&] { return exponent(rng); });
        const State y = randomState([&] { return amount(rng); });
        RunContext ctx = forcedContext(params);
        for (double t : {1.0, 5.0, 9.0}) {  // dark; light, both windows; light, P(50) only
            SCOPED_TRACE("case " + std::to_string(c) + " at t = " + std::to_string(t));
            const Jacobian exact = exactJacobian(ctx, y, t);
            const Jacobian differences = centralDifferences(ctx, y, t);
            for (std::size_t i = 0; i < kStateCount; ++i)
                for (std::size_t j = 0; j < kStateCount; ++j) {
                    const double e = exact[i + kStateCount * j];
                    const double d = differences[i + kStateCount * j];
                    EXPECT_NEAR(e, d, 1e-8 * (1 + std::abs(e)))
                        << "d dydt(" << i + 1 << ") / d y(" << j + 1 << ")";
                }
        }
    }
}

/// Equal to the last bit, or both zeros: where a row does not read a column, one tangent per
/// column may leave -0 (a zero tangent times a negative constant), the Jacobian leaves 0.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a == 0 && b == 0);
}

TEST(Jacobian, GivesTheBitsOfOneTangentPerColumn) {
    struct Case {
        std::string name;
        RunContext ctx;
        State y;
        double t;
    };
    std::vector<Case> cases;
    State y240{};
    std::copy(testing_support::kEntrainedStateAt240.begin(),
              testing_support::kEntrainedStateAt240.end(), y240.begin());
    cases.push_back({"example at 240 h, light", testing_support::entrainedContext(), y240, 240.0});
    cases.push_back({"example at 240 h, dark", testing_support::entrainedContext(), y240, 252.5});
    // Random states with entries exactly 0 (y(14) among them), non-integer Hill exponents (0 too)
    // and the windows of forcedContext open or closed.
    std::mt19937_64 rng(2212);
    std::uniform_real_distribution<double> amount(0.0, 3.0), constant(0.01, 2.5),
        exponent(0.3, 4.5);
    for (int c = 0; c < 40; ++c) {
        const std::vector<double> params = randomParams(
            [&] { return constant(rng); }, [&] { return c % 10 == 9 ? 0.0 : exponent(rng); });
        State y = randomState([&] { return amount(rng); });
        y[static_cast<std::size_t>(c) % kStateCount] = 0.0;
        if (c % 4 == 0) y[13] = 0.0;
        const double t = 1.0 + 4.0 * (c % 3);  // 1, 5, 9 h
        cases.push_back({"random " + std::to_string(c), forcedContext(params), y, t});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Jacobian exact = exactJacobian(c.ctx, c.y, c.t);
        Jacobian reference{};
        model_test::allTangentsJacobian(c.ctx, c.y.data(), reference.data());
        for (std::size_t j = 0; j < kStateCount; ++j)
            for (std::size_t i = 0; i < kStateCount; ++i) {
                const double e = exact[i + kStateCount * j], r = reference[i + kStateCount * j];
                EXPECT_TRUE(sameBits(e, r))
                    << "d dydt(" << i + 1 << ") / d y(" << j + 1 << "): " << e << " against " << r;
            }
    }
}

TEST(Jacobian, RefreshesTheForcingAsAnEvaluationDoesButNotTheOutputs) {
    RunContext ctx = forcedContext(someParams()), evaluated = forcedContext(someParams());
    ctx.HAS_TEMP = evaluated.HAS_TEMP = 1;
    ctx.TEMP_DEF.appendRow({0.0, 21.0});
    evaluated.TEMP_DEF.appendRow({0.0, 21.0});
    ctx.OUTPUT.assign(54, 7.5);
    const State y = someState();
    exactJacobian(ctx, y, 5.0);
    evaluate(evaluated, y, 5.0);
    EXPECT_EQ(ctx.LD_VAL, evaluated.LD_VAL);
    EXPECT_EQ(ctx.TEMP_VAL, evaluated.TEMP_VAL);
    EXPECT_EQ(ctx.P, evaluated.P);
    EXPECT_EQ(ctx.OUTPUT, std::vector<double>(54, 7.5));
}

/// The Hill exponents P(3), P(9), P(15) set to `exponent`, with y(14) = 0.
struct ZeroRegulatorCase {
    double exponent;
    bool linearAtZero;  // exponent 1: the Hill terms have slope V / K at 0, otherwise 0
};

TEST(Jacobian, IsFiniteWhereTheRegulatorIsZeroWhateverTheHillExponent) {
    const ZeroRegulatorCase cases[] = {{0.5, false}, {0.0, false}, {1.0, true},
                                       {2.5, false}, {3.0, false}, {1e-3, false}};
    for (const ZeroRegulatorCase& c : cases) {
        for (bool allZero : {false, true}) {
            SCOPED_TRACE("exponent " + std::to_string(c.exponent) +
                         (allZero ? ", all-zero state" : ", y(14) = 0"));
            std::vector<double> params = someParams();
            for (std::size_t k : {3, 9, 15}) params[k - 1] = c.exponent;
            RunContext ctx = contextWith(params, 1.0);
            State y = allZero ? State{} : someState();
            y[13] = 0.0;
            const Jacobian J = exactJacobian(ctx, y, 0.0);
            EXPECT_TRUE(std::all_of(J.begin(), J.end(), [](double v) { return std::isfinite(v); }));

            const auto P = [&](std::size_t k) { return params[k - 1]; };
            const double slope[3] = {2 * P(1) / P(2), P(7) / P(8), -P(13) / P(14)};
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_DOUBLE_EQ(J[i + kStateCount * 13], c.linearAtZero ? slope[i] : 0.0)
                    << "d dydt(" << i + 1 << ") / d y(14)";
        }
    }
}

}  // namespace
