// The formulas, now written once for any scalar type, still give the double evaluation's bits:
// dydt and all 54 outputs against a frozen copy of the evaluation they replaced, on the shipped
// example and on random states and parameters; the evaluation without outputs gives the same
// dydt and leaves OUTPUT alone.
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/frozen_model.hpp"
#include "model/model_fixture.hpp"
#include "support/entrained_example.hpp"

namespace {

using namespace model_test;
using kesmor::RunContext;

/// A state and a context to evaluate it in, at time t.
struct Case {
    std::string name;
    RunContext ctx;
    State y;
    double t;
};

std::vector<Case> exampleCases() {
    RunContext ctx = testing_support::entrainedContext();
    ctx.OPREQUIRED.clear();
    for (int k = 1; k <= 54; ++k) ctx.OPREQUIRED.push_back(k);
    ctx.OUTPUT.assign(54, 0.0);
    const std::vector<double> start = testing_support::exampleNumbers("States.txt");
    State y0{}, y240{};
    std::copy(start.begin(), start.begin() + 19, y0.begin());
    std::copy(testing_support::kEntrainedStateAt240.begin(),
              testing_support::kEntrainedStateAt240.end(), y240.begin());
    return {{"example start, light", ctx, y0, 0.0},
            {"example start, dark", ctx, y0, 13.0},
            {"example at 240 h, light", ctx, y240, 240.0},
            {"example at 240 h, dark", ctx, y240, 252.5}};
}

/// Random states with some entries exactly 0 and y(14) sometimes negative, random positive
/// parameters with non-integer Hill exponents, light 0, 0.6 or 1.
std::vector<Case> randomCases() {
    std::mt19937_64 rng(20261222);
    std::uniform_real_distribution<double> amount(0.0, 3.0), constant(0.01, 2.5),
        exponent(0.3, 4.5);
    const double lights[] = {0.0, 0.6, 1.0};
    std::vector<Case> all;
    for (int c = 0; c < 40; ++c) {
        const std::vector<double> params =
            randomParams([&] { return constant(rng); }, [&] { return exponent(rng); });
        State y = randomState([&] { return amount(rng); });
        y[static_cast<std::size_t>(c) % 19] = 0.0;
        if (c % 7 == 0) y[13] = 0.0;
        if (c % 11 == 0) y[13] = -0.01;
        all.push_back({"random " + std::to_string(c), contextWith(params, lights[c % 3]), y, 0.0});
    }
    return all;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(Formulas, DoublesGiveTheBitsOfTheEvaluationTheyReplaced) {
    std::vector<Case> cases = exampleCases();
    for (Case& c : randomCases()) cases.push_back(std::move(c));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Derivatives dydt = evaluate(c.ctx, c.y, c.t);
        Derivatives expected{};
        double outputs[54];
        frozenEvaluation(c.y.data(), c.ctx.P.data(), c.ctx.LD_VAL.at(0), expected.data(), outputs);
        for (std::size_t k = 0; k < 19; ++k)
            EXPECT_EQ(bits(dydt[k]), bits(expected[k])) << "dydt(" << k + 1 << ") " << dydt[k];
        for (std::size_t k = 0; k < 54; ++k)
            EXPECT_EQ(bits(c.ctx.OUTPUT[k]), bits(outputs[k])) << "output " << k + 1;
    }
}

TEST(Formulas, DerivativesAloneGiveTheSameBitsAndLeaveTheOutputs) {
    std::vector<Case> cases = exampleCases();
    for (Case& c : randomCases()) cases.push_back(std::move(c));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunContext full = c.ctx;
        const Derivatives expected = evaluate(full, c.y, c.t);
        c.ctx.OUTPUT.assign(54, 7.5);
        Derivatives dydt{};
        kesmor::derivatives(c.ctx, c.t, c.y.data(), c.y.size(), dydt.data());
        for (std::size_t k = 0; k < 19; ++k)
            EXPECT_EQ(bits(dydt[k]), bits(expected[k])) << "dydt(" << k + 1 << ")";
        EXPECT_EQ(c.ctx.OUTPUT, std::vector<double>(54, 7.5));
        EXPECT_EQ(c.ctx.P, full.P);
        EXPECT_EQ(c.ctx.LD_VAL, full.LD_VAL);
    }
}

}  // namespace
