// The output quantities: each of the 54 against the derivatives it is part of (in value and, as
// dual numbers, in gradient against the Jacobian), and the output step's handling of the
// requested list.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "model/dual.hpp"
#include "model/formulas.hpp"
#include "model/model_fixture.hpp"

namespace {

using namespace model_test;
using kesmor::RunContext;

/// dydt(eq) = sum of sign * output number, minus P(lossParam) * y(lossState) when lossParam is
/// not 0 (the first-order losses that have no output number).
struct Relation {
    // Equation, output, parameter and state numbers count from 1, so they are lowered by one
    // before they index dydt, OUTPUT, params or y.
    int eq;
    std::vector<std::pair<int, int>> outputs;  // (output number, sign)
    // Parameters count from 1, which leaves 0 free to mean that the equation has no such loss.
    int lossParam = 0, lossState = 0;
};

// Row 4 reads dydt(4) = out 23 + out 46 - out 24 - out 29 - P(26) * y(4). A number in several rows
// is a shared flux: 29 leaves equations 4 and 5 and enters 8, and 41 leaves 9 and 14 and enters
// 16.
const std::vector<Relation> kRelations = {
    {1, {{17, +1}, {18, -1}}},
    {2, {{19, +1}, {20, -1}}},
    {3, {{21, +1}, {22, -1}}},
    {4, {{23, +1}, {46, +1}, {24, -1}, {29, -1}}, 26, 4},
    {5, {{26, +1}, {50, +1}, {27, -1}, {29, -1}}, 32, 5},
    {6, {{24, +1}, {25, -1}}},
    {7, {{27, +1}, {28, -1}}},
    {8, {{29, +1}, {30, -1}, {32, -1}}, 45, 8},
    {9, {{32, +1}, {33, -1}, {41, -1}}, 52, 9},
    {10, {{30, +1}, {31, -1}}},
    {11, {{33, +1}, {34, -1}}},
    {12, {{35, +1}, {54, +1}, {36, -1}, {38, -1}}, 66, 12},
    {13, {{36, +1}, {37, -1}}},
    {14, {{38, +1}, {39, -1}, {41, -1}}, 74, 14},
    {15, {{39, +1}, {40, -1}}},
    {16, {{41, +1}, {42, -1}}},
    {17, {{44, +1}, {45, -1}}},
    {18, {{48, +1}, {49, -1}}},
    {19, {{52, +1}, {53, -1}}},
};

/// Output numbers that are state entries, with their state number.
const std::vector<std::pair<int, int>> kStateOutputs = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},
    {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14},
    {15, 15}, {16, 16}, {43, 17}, {47, 18}, {51, 19},
};

/// A few states, parameter sets and light values far enough apart that no relation can hold
/// by coincidence.
struct Point {
    State y;
    std::vector<double> params;
    double light;
};

// The factors stay within 0.7 to 1.3 for the state and 0.6 to 1.4 for the parameters, so every
// value remains positive. Light is 0, 0.25 and 0.5. In variant 0 the cosine's argument is 2 for
// every k, so all parameters shrink by the same factor, about 0.83; the later variants scale them
// unevenly.
std::vector<Point> points() {
    std::vector<Point> all;
    for (int variant = 0; variant < 3; ++variant) {
        Point p{someState(), someParams(), 0.25 * variant};
        for (std::size_t k = 0; k < p.y.size(); ++k)
            p.y[k] *= 1.0 + 0.3 * std::sin(1.0 + k + 7.0 * variant);
        for (std::size_t k = 0; k < p.params.size(); ++k)
            p.params[k] *= 1.0 + 0.4 * std::cos(2.0 + k * variant);
        all.push_back(p);
    }
    return all;
}

TEST(Outputs, EveryQuantityIsTheMatchingPartOfItsDerivatives) {
    // With 55 entries the output numbers 1 to 54 index directly; entry 0 is not looked at.
    int covered[55] = {};
    for (const Relation& r : kRelations)
        for (const auto& [number, sign] : r.outputs) covered[number] = 1;
    for (const auto& [number, state] : kStateOutputs) covered[number] = 1;
    // An output number missing from both tables fails here, so an output added to neither list
    // cannot go unchecked.
    for (int k = 1; k <= 54; ++k) EXPECT_EQ(covered[k], 1) << "output " << k << " is not checked";

    for (const Point& p : points()) {
        RunContext ctx = contextWith(p.params, p.light);
        // The evaluation also fills ctx.OUTPUT, which out() reads below, so it has to come first.
        const Derivatives dydt = evaluate(ctx, p.y);
        for (const Relation& r : kRelations) {
            // The tolerance follows the size of the terms, not of their sum: terms of 3 and -3
            // cancel to 0, yet scale is 6 and a rounding difference of 7e-14 is allowed.
            double sum = 0, scale = 0;
            for (const auto& [number, sign] : r.outputs) {
                sum += sign * out(ctx, number);
                scale += std::abs(out(ctx, number));
            }
            if (r.lossParam)
                sum -= p.params[static_cast<std::size_t>(r.lossParam) - 1] *
                       p.y[static_cast<std::size_t>(r.lossState) - 1];
            EXPECT_NEAR(dydt[static_cast<std::size_t>(r.eq) - 1], sum, 1e-14 * (1 + scale))
                << "dydt(" << r.eq << ")";
        }
        for (const auto& [number, state] : kStateOutputs)
            EXPECT_EQ(out(ctx, number), p.y[static_cast<std::size_t>(state) - 1])
                << "output " << number;
    }
}

TEST(Outputs, GradientsOfTheQuantitiesMakeUpTheRowsOfTheJacobian) {
    using Scalar = kesmor::Dual<kesmor::kStateCount>;
    for (const Point& p : points()) {
        RunContext ctx = contextWith(p.params, p.light);
        std::array<double, 19 * 19> J{};
        // contextWith sets neither P nor LD_VAL; the views below read what this call at time 0
        // left in the context, so it must precede them.
        kesmor::jacobian(ctx, 0.0, p.y.data(), p.y.size(), J.data());
        std::array<Scalar, kesmor::kStateCount> seeded;
        // Each state variable is seeded as its own direction, so d[j] of a result is its partial
        // derivative by y(j + 1).
        for (std::size_t j = 0; j < seeded.size(); ++j) seeded[j] = Scalar::variable(p.y[j], j);
        const kesmor::OneBased y{seeded.data()};
        const kesmor::OneBased P{ctx.P.data()}, LD_VAL{ctx.LD_VAL.data()};
        for (const Relation& r : kRelations) {
            Scalar sum = 0.0;
            for (const auto& [number, sign] : r.outputs) {
                Scalar q;
                // The assertion ends the test before a q that was not filled could enter the sum.
                ASSERT_TRUE(kesmor::outputQuantity(number, y, P, LD_VAL, q));
                sum = sum + sign * q;
            }
            // The loss adds -P(lossParam) to the column of lossState alone, for instance -P(26) in
            // row 4, column 4.
            if (r.lossParam)
                sum = sum - P(static_cast<std::size_t>(r.lossParam)) *
                                y(static_cast<std::size_t>(r.lossState));
            const std::size_t i = static_cast<std::size_t>(r.eq) - 1;
            // J is stored by columns: row i, column j lies at i + 19 * j.
            for (std::size_t j = 0; j < kesmor::kStateCount; ++j)
                EXPECT_NEAR(J[i + 19 * j], sum.d[j], 1e-14 * (1 + std::abs(sum.d[j])))
                    << "d dydt(" << r.eq << ") / d y(" << j + 1 << ")";
        }
    }
}

TEST(Outputs, TheStateLayoutListGivesTheStateVector) {
    RunContext ctx = contextWith(someParams());
    // The first 16 states have their own number as output number; states 17, 18 and 19 are outputs
    // 43, 47 and 51.
    ctx.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 43, 47, 51};
    ctx.OUTPUT.assign(ctx.OPREQUIRED.size(), 0.0);
    const State y = someState();
    evaluate(ctx, y);
    EXPECT_EQ(ctx.OUTPUT, std::vector<double>(y.begin(), y.end()));
}

struct ListCase {
    const char* name;
    std::vector<int> requested;
    // This size equals the length of the list in each case, so the evaluation has no entry to add.
    std::size_t outputSize;     // OUTPUT before the evaluation, filled with the marker
    std::vector<int> expected;  // output number per entry, 0 for "keeps its value"
};

TEST(Outputs, EntriesFollowTheListAndUnknownNumbersAreNeverWritten) {
    // The marker is not 0, so an entry that was left alone can be told from one that was set to
    // zero.
    const double marker = 7.5;
    const std::vector<ListCase> cases = {
        {"empty list", {}, 0, {}},
        {"numbers outside 1..54", {0, 17, 55, -3, 54}, 5, {0, 17, 0, 0, 54}},
        {"a number listed twice", {29, 3, 29}, 3, {29, 3, 29}},
        {"descending order", {54, 30, 1}, 3, {54, 30, 1}},
    };
    // Reference values come from the full list with the same parameters and state, so exact
    // equality is expected.
    RunContext all = contextWith(someParams());
    const State y = someState();
    evaluate(all, y);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunContext ctx = contextWith(someParams());
        ctx.OPREQUIRED = c.requested;
        ctx.OUTPUT.assign(c.outputSize, marker);
        evaluate(ctx, y);
        ASSERT_EQ(ctx.OUTPUT.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(ctx.OUTPUT[i], c.expected[i] ? out(all, c.expected[i]) : marker)
                << "entry " << i + 1;
    }
}

TEST(Outputs, AnUnsizedOutputGrowsToTheListWithZeros) {
    RunContext ctx = contextWith(someParams());
    // Number 0 names no quantity, so its entry shows the zero that growing the vector put there;
    // number 3 is the third state entry.
    ctx.OPREQUIRED = {0, 3};
    ctx.OUTPUT.clear();
    const State y = someState();
    evaluate(ctx, y);
    EXPECT_EQ(ctx.OUTPUT, (std::vector<double>{0.0, y[2]}));
}

}  // namespace
