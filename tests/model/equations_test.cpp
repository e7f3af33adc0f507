// The right-hand side: each mechanism in isolation, the footprint of every parameter and state
// entry, forcing inputs, vector lengths.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "model/model_fixture.hpp"

namespace {

using namespace model_test;
using kesmor::IndexError;
using kesmor::RunContext;
using kesmor::Table;

// --- Each mechanism alone -----------------------------------------------------------------
// With every parameter zero except those of one mechanism, each derivative is that mechanism's
// term with its sign, or zero. The expected terms are built from the term shapes, so the table
// reads like the list of gains and losses of the model.

enum class Shape { Activated, Repressed, Constant, FirstOrder, Saturable, Binding };

/// One term: its shape, its parameter numbers (V K n, V K, V or k) and its state numbers.
struct Term {
    Shape shape;
    // The position decides the role: value() reads entry 0 as V or k, entry 1 as K and entry 2 as
    // n. {4, 5} in a saturable term means V = P(4) and K = P(5).
    std::vector<int> p;
    // One-based as well: two entries for a binding, none for a constant term, one for the other
    // shapes.
    std::vector<int> x;
};

/// The term `term`, with `sign`, in the equation of y(`eq`).
struct Contribution {
    Term term;
    int eq;
    int sign;
};

// A process with every equation it enters. A conversion has two parts that share one term with
// opposite signs, so what leaves one amount arrives in the other.
struct Mechanism {
    const char* name;
    std::vector<Contribution> parts;
};

// The result is compared with the model's by EXPECT_EQ, so the order of operations matters: V * (x
// / (x + K)) and V * x / (x + K) can differ in the last bit. Regrouping a formula here can fail
// the tests although the mathematics is unchanged.
double value(const Term& term, const State& state, const std::vector<double>& params) {
    const auto y = [&](int k) { return state[static_cast<std::size_t>(k) - 1]; };
    // Unlike y, which takes a state number, P takes a position within the term: for {7, 8, 9},
    // P(1) is parameter 8, found at params[7].
    const auto P = [&](std::size_t i) { return params[static_cast<std::size_t>(term.p[i]) - 1]; };
    switch (term.shape) {
        case Shape::Activated: {
            // At y = K the fraction is one half, so the term is V / 2; at y = 0 with a positive n
            // and K it is 0.
            const double xn = std::pow(y(term.x[0]), P(2));
            return P(0) * (xn / (xn + std::pow(P(1), P(2))));
        }
        case Shape::Repressed: {
            // The mirror image of the activated shape: at y = 0 with a positive n and K the
            // fraction is exactly 1 and the full V remains.
            const double kn = std::pow(P(1), P(2));
            return P(0) * (kn / (kn + std::pow(y(term.x[0]), P(2))));
        }
        case Shape::Constant: return P(0);
        case Shape::FirstOrder: return P(0) * y(term.x[0]);
        case Shape::Saturable: return P(0) * (y(term.x[0]) / (y(term.x[0]) + P(1)));
        case Shape::Binding: return P(0) * y(term.x[0]) * y(term.x[1]);
    }
    // Every enumerator returns above, so this only gives the function a value on the path past the
    // switch. A new shape without a case would end up here and count as 0.
    return 0;
}

// The amount taken from `from` is the amount given to `to`, and it saturates in `from`. With 20,
// 21, 4, 6 the term P(20) * (y4 / (y4 + P(21))) is subtracted in equation 4 and added in equation
// 6.
Mechanism conversion(const char* name, int V, int K, int from, int to) {
    const Term t{Shape::Saturable, {V, K}, {from}};
    return {name, {{t, from, -1}, {t, to, +1}}};
}
// Covers one direction only, in proportion to `from`. The way back is an entry of its own with its
// own rate: P(43) moves y9 to y8, P(44) moves y8 to y9.
Mechanism exchange(const char* name, int k, int from, int to) {
    const Term t{Shape::FirstOrder, {k}, {from}};
    return {name, {{t, from, -1}, {t, to, +1}}};
}
// The source is read but not used up, hence a single part: P(19) * y1 is added to equation 4, and
// equation 1 has no matching loss.
Mechanism drive(const char* name, int k, int from, int to) {
    return {name, {{{Shape::FirstOrder, {k}, {from}}, to, +1}}};
}
// The amounts share the parameters, but each loses in proportion to, or saturating in, its own
// value. {4, 5} with {1, 17} gives y1 and y17 the same V and K in two separate terms.
Mechanism loss(const char* name, Shape shape, std::vector<int> p, std::vector<int> amounts) {
    Mechanism m{name, {}};
    for (int a : amounts) m.parts.push_back({{shape, p, {a}}, a, -1});
    return m;
}

// Built on the first call and shared by the tests afterwards. The synthesis of y1 appears without
// its light factor, which is light + 1, so the table holds only for contexts whose first light
// value is 0.
const std::vector<Mechanism>& mechanisms() {
    const Shape S = Shape::Saturable, F = Shape::FirstOrder;
    static const std::vector<Mechanism> all = {
        {"activated synthesis of y1", {{{Shape::Activated, {1, 2, 3}, {14}}, 1, +1}}},
        {"activated synthesis of y2", {{{Shape::Activated, {7, 8, 9}, {14}}, 2, +1}}},
        {"repressed synthesis of y3", {{{Shape::Repressed, {13, 14, 15}, {14}}, 3, +1}}},
        {"constant synthesis of y17", {{{Shape::Constant, {81}, {}}, 17, +1}}},
        {"constant synthesis of y18", {{{Shape::Constant, {82}, {}}, 18, +1}}},
        {"constant synthesis of y19", {{{Shape::Constant, {83}, {}}, 19, +1}}},
        drive("drive of y4 by y1", 19, 1, 4),
        drive("drive of y4 by y17", 84, 17, 4),
        drive("drive of y5 by y2", 27, 2, 5),
        drive("drive of y5 by y18", 85, 18, 5),
        drive("drive of y12 by y3", 59, 3, 12),
        drive("drive of y12 by y19", 86, 19, 12),
        conversion("y4 to y6", 20, 21, 4, 6),
        conversion("y6 to y4", 22, 23, 6, 4),
        conversion("y5 to y7", 28, 29, 5, 7),
        conversion("y7 to y5", 30, 31, 7, 5),
        conversion("y8 to y10", 39, 40, 8, 10),
        conversion("y10 to y8", 41, 42, 10, 8),
        conversion("y9 to y11", 46, 47, 9, 11),
        conversion("y11 to y9", 48, 49, 11, 9),
        conversion("y12 to y13", 60, 61, 12, 13),
        conversion("y13 to y12", 62, 63, 13, 12),
        conversion("y14 to y15", 70, 71, 14, 15),
        conversion("y15 to y14", 72, 73, 15, 14),
        exchange("y9 to y8", 43, 9, 8),
        exchange("y8 to y9", 44, 8, 9),
        exchange("y12 to y14", 64, 12, 14),
        exchange("y14 to y12", 65, 14, 12),
        {"binding of y4 and y5",
         {{{Shape::Binding, {25}, {4, 5}}, 4, -1},
          {{Shape::Binding, {25}, {4, 5}}, 5, -1},
          {{Shape::Binding, {25}, {4, 5}}, 8, +1}}},
        {"binding of y14 and y9",
         {{{Shape::Binding, {50}, {14, 9}}, 9, -1},
          {{Shape::Binding, {50}, {14, 9}}, 14, -1},
          {{Shape::Binding, {50}, {14, 9}}, 16, +1}}},
        {"dissociation of y8",
         {{{F, {24}, {8}}, 8, -1}, {{F, {24}, {8}}, 4, +1}, {{F, {24}, {8}}, 5, +1}}},
        {"dissociation of y16",
         {{{F, {51}, {16}}, 16, -1}, {{F, {51}, {16}}, 9, +1}, {{F, {51}, {16}}, 14, +1}}},
        loss("saturable loss of y1 and y17", S, {4, 5}, {1, 17}),
        loss("saturable loss of y2 and y18", S, {10, 11}, {2, 18}),
        loss("saturable loss of y3 and y19", S, {16, 17}, {3, 19}),
        loss("saturable loss of y6", S, {33, 34}, {6}),
        loss("saturable loss of y7", S, {36, 37}, {7}),
        loss("saturable loss of y10", S, {53, 54}, {10}),
        loss("saturable loss of y11", S, {56, 57}, {11}),
        loss("saturable loss of y13", S, {67, 68}, {13}),
        loss("saturable loss of y15", S, {75, 76}, {15}),
        loss("saturable loss of y16", S, {78, 79}, {16}),
        loss("first-order loss of y1 and y17", F, {6}, {1, 17}),
        loss("first-order loss of y2 and y18", F, {12}, {2, 18}),
        loss("first-order loss of y3 and y19", F, {18}, {3, 19}),
        loss("first-order loss of y4", F, {26}, {4}),
        loss("first-order loss of y5", F, {32}, {5}),
        loss("first-order loss of y6", F, {35}, {6}),
        loss("first-order loss of y7", F, {38}, {7}),
        loss("first-order loss of y8", F, {45}, {8}),
        loss("first-order loss of y9", F, {52}, {9}),
        loss("first-order loss of y10", F, {55}, {10}),
        loss("first-order loss of y11", F, {58}, {11}),
        loss("first-order loss of y12", F, {66}, {12}),
        loss("first-order loss of y13", F, {69}, {13}),
        loss("first-order loss of y14", F, {74}, {14}),
        loss("first-order loss of y15", F, {77}, {15}),
        loss("first-order loss of y16", F, {80}, {16}),
    };
    return all;
}

TEST(Mechanisms, EveryParameterBelongsToExactlyOneMechanism) {
    // One slot more than there are parameters, so that P(k) is counted at index k; slot 0 stays
    // unused.
    std::vector<int> seen(kesmor::kParamCount + 1, 0);
    for (const Mechanism& m : mechanisms()) {
        // The set counts a parameter once per mechanism however many parts use it: P(25) stands in
        // all three parts of its binding and must still end at 1. A final count of 0 means a
        // parameter missing from the table, 2 one claimed by two mechanisms.
        std::set<int> own;
        for (const Contribution& c : m.parts) own.insert(c.term.p.begin(), c.term.p.end());
        for (int k : own) ++seen.at(static_cast<std::size_t>(k));
    }
    for (std::size_t k = 1; k <= kesmor::kParamCount; ++k)
        EXPECT_EQ(seen[k], 1) << "P(" << k << ")";
}

TEST(Mechanisms, AloneEachGivesExactlyItsTermsWithTheirSigns) {
    const std::vector<double> some = someParams();
    for (const Mechanism& m : mechanisms()) {
        SCOPED_TRACE(m.name);
        // Zero parameters silence the other terms only if their fractions stay finite. With V = K
        // = 0 a saturable term is 0 * (y / y), which is 0 for a nonzero y but not a number for y =
        // 0, so the state used here must have no zero entries. A Hill term with K = n = 0 gives 0
        // * (1 / 2).
        std::vector<double> params(kesmor::kParamCount, 0.0);
        for (const Contribution& c : m.parts)
            for (int k : c.term.p)
                params[static_cast<std::size_t>(k) - 1] = some[static_cast<std::size_t>(k) - 1];
        RunContext ctx = contextWith(params);
        const State y = someState();
        const Derivatives dydt = evaluate(ctx, y);

        // Starts at zero, so equations the mechanism does not name are required to stay at zero.
        Derivatives expected{};
        // Assigns rather than adds, which works because no mechanism in the table names the same
        // equation twice. A mechanism with two terms in one equation would need a sum here.
        for (const Contribution& c : m.parts)
            expected[static_cast<std::size_t>(c.eq) - 1] = c.sign * value(c.term, y, params);
        for (std::size_t k = 0; k < dydt.size(); ++k)
            EXPECT_EQ(dydt[k], expected[k]) << "dydt(" << k + 1 << ")";
    }
}

TEST(Mechanisms, BindingsAndTheShuttleMatchTheirConservationLaws) {
    // The three conservation cases written out, as a check on the table above.
    const State y = someState();
    // Takes the one-based parameter number and leaves the other parameters at zero.
    const auto only = [](std::size_t k) {
        std::vector<double> p(kesmor::kParamCount, 0.0);
        p[k - 1] = 0.7;
        return p;
    };
    RunContext a = contextWith(only(25));
    Derivatives d = evaluate(a, y);
    // Index 3 is equation 4: y4 and y5 are lost at the same rate, and y8 (index 7) gains exactly
    // that much, so y4 + y8 and y5 + y8 are both conserved.
    EXPECT_EQ(d[3], -0.7 * y[3] * y[4]);
    EXPECT_EQ(d[4], d[3]);
    EXPECT_EQ(d[7], -d[3]);

    RunContext b = contextWith(only(50));
    d = evaluate(b, y);
    // The factors stand in the order P(50), y14, y9, because floating-point products can depend on
    // the order and the comparison is exact.
    EXPECT_EQ(d[8], -0.7 * y[13] * y[8]);
    EXPECT_EQ(d[13], d[8]);
    EXPECT_EQ(d[15], -d[8]);

    RunContext c = contextWith(only(64));
    d = evaluate(c, y);
    // P(64) carries y12 to y14, so equation 14 gains what equation 12 loses.
    EXPECT_EQ(d[13], 0.7 * y[11]);
    EXPECT_EQ(d[11], -d[13]);
}

// With the state at zero, losses, conversions, bindings and activated syntheses vanish. The
// repressed synthesis of y3 instead runs at its full V, P(13), since K^n / (K^n + 0) is 1, and the
// constant syntheses P(81) to P(83) remain.
TEST(Equations, AllZeroStateLeavesOnlyTheStateFreeSyntheses) {
    RunContext ctx = contextWith(someParams());
    const Derivatives dydt = evaluate(ctx, State{});
    const auto& P = ctx.PARAM_VALS;
    Derivatives expected{};
    expected[3 - 1] = P[13 - 1];
    expected[17 - 1] = P[81 - 1];
    expected[18 - 1] = P[82 - 1];
    expected[19 - 1] = P[83 - 1];
    EXPECT_EQ(dydt, expected);
}

// The evaluations remember parameter powers; an entry not yet filled must not read as a power
// of value 0, whatever its key. A fresh context's evaluation is the first of its memory.
TEST(Equations, FirstPowerOfZeroToZeroIsOne) {
    std::vector<double> P = someParams();
    // K and n of the synthesis of y1, so the power to be remembered is 0^0 and its key consists of
    // zeros. pow gives 1 for it, and the fraction becomes one half.
    P[2 - 1] = 0;
    P[3 - 1] = 0;
    const State y = someState();
    RunContext ctx = contextWith(P);
    const Derivatives dydt = evaluate(ctx, y);
    const double hill = 1.0 / (1.0 + 1.0);  // y14^0 / (y14^0 + 0^0)
    // Equation 1 in full: the synthesis with its light factor for light 0, less the saturable loss
    // by P(4) and P(5) and the first-order loss by P(6). The grouping follows the model's because
    // the comparison is exact.
    EXPECT_EQ(dydt[0], (0.0 + 1) * P[0] * hill - P[3] * (y[0] / (y[0] + P[4])) - P[5] * y[0]);
}

// --- Footprints in a generic state --------------------------------------------------------

/// Parameters first..last change exactly `equations` and the output numbers `outputs`.
struct Footprint {
    // Both ends are included and one-based; a single entry has first equal to last.
    int first, last;
    std::set<int> equations, outputs;
};

// The ranges run from 1 to 86 without a gap, and parameters stand together only where each of them
// has the same footprint. An empty output set is a requirement too: P(26) changes equation 4 but
// must leave the outputs as they are.
const std::vector<Footprint> kParamFootprints = {
    {1, 3, {1}, {17}},           {4, 6, {1, 17}, {18, 45}},   {7, 9, {2}, {19}},
    {10, 12, {2, 18}, {20, 49}}, {13, 15, {3}, {21}},         {16, 18, {3, 19}, {22, 53}},
    {19, 19, {4}, {23}},         {20, 23, {4, 6}, {24}},      {24, 25, {4, 5, 8}, {29}},
    {26, 26, {4}, {}},           {27, 27, {5}, {26}},         {28, 31, {5, 7}, {27}},
    {32, 32, {5}, {}},           {33, 35, {6}, {25}},         {36, 38, {7}, {28}},
    {39, 42, {8, 10}, {30}},     {43, 44, {8, 9}, {32}},      {45, 45, {8}, {}},
    {46, 49, {9, 11}, {33}},     {50, 51, {9, 14, 16}, {41}}, {52, 52, {9}, {}},
    {53, 55, {10}, {31}},        {56, 58, {11}, {34}},        {59, 59, {12}, {35}},
    {60, 63, {12, 13}, {36}},    {64, 65, {12, 14}, {38}},    {66, 66, {12}, {}},
    {67, 69, {13}, {37}},        {70, 73, {14, 15}, {39}},    {74, 74, {14}, {}},
    {75, 77, {15}, {40}},        {78, 80, {16}, {42}},        {81, 81, {17}, {44}},
    {82, 82, {18}, {48}},        {83, 83, {19}, {52}},        {84, 84, {4}, {46}},
    {85, 85, {5}, {50}},         {86, 86, {12}, {54}},
};

/// State entry k changes exactly `equations` and the output numbers `outputs`.
const std::vector<Footprint> kStateFootprints = {
    {1, 1, {1, 4}, {1, 18, 23}},
    {2, 2, {2, 5}, {2, 20, 26}},
    {3, 3, {3, 12}, {3, 22, 35}},
    {4, 4, {4, 5, 6, 8}, {4, 24, 29}},
    {5, 5, {4, 5, 7, 8}, {5, 27, 29}},
    {6, 6, {4, 6}, {6, 24, 25}},
    {7, 7, {5, 7}, {7, 27, 28}},
    {8, 8, {4, 5, 8, 9, 10}, {8, 29, 30, 32}},
    {9, 9, {8, 9, 11, 14, 16}, {9, 32, 33, 41}},
    {10, 10, {8, 10}, {10, 30, 31}},
    {11, 11, {9, 11}, {11, 33, 34}},
    {12, 12, {12, 13, 14}, {12, 36, 38}},
    {13, 13, {12, 13}, {13, 36, 37}},
    {14, 14, {1, 2, 3, 9, 12, 14, 15, 16}, {14, 17, 19, 21, 38, 39, 41}},
    {15, 15, {14, 15}, {15, 39, 40}},
    {16, 16, {9, 14, 16}, {16, 41, 42}},
    {17, 17, {4, 17}, {43, 45, 46}},
    {18, 18, {5, 18}, {47, 49, 50}},
    {19, 19, {12, 19}, {51, 53, 54}},
};

struct Evaluation {
    Derivatives dydt;
    std::vector<double> output;
};

// A new context for each evaluation keeps remembered powers and stored values of one run out of
// the next. OUTPUT is copied into the result because the context ends with the function.
Evaluation evaluateWith(const std::vector<double>& params, const State& y) {
    RunContext ctx = contextWith(params);
    const Derivatives dydt = evaluate(ctx, y);
    return {dydt, ctx.OUTPUT};
}

void expectChanged(const Evaluation& base, const Evaluation& moved, const Footprint& f) {
    std::set<int> equations, outputs;
    // Entries count as changed on any difference at all, so a value outside the footprint must
    // stay identical to the last bit. Index 3 is recorded as equation 4 to match the one-based
    // tables.
    for (std::size_t k = 0; k < base.dydt.size(); ++k)
        if (moved.dydt[k] != base.dydt[k]) equations.insert(static_cast<int>(k) + 1);
    for (std::size_t k = 0; k < base.output.size(); ++k)
        if (moved.output[k] != base.output[k]) outputs.insert(static_cast<int>(k) + 1);
    EXPECT_EQ(equations, f.equations);
    EXPECT_EQ(outputs, f.outputs);
}

TEST(Footprint, EachParameterChangesExactlyItsEquationsAndOutputs) {
    const State y = someState();
    const Evaluation base = evaluateWith(someParams(), y);
    for (const Footprint& f : kParamFootprints)
        for (int k = f.first; k <= f.last; ++k) {
            SCOPED_TRACE("P(" + std::to_string(k) + ")");
            std::vector<double> params = someParams();
            // Scaling moves only a nonzero value, so someParams() must have no zero entry;
            // otherwise the change would be none and the footprint would come out empty.
            params[static_cast<std::size_t>(k) - 1] *= 1.25;
            expectChanged(base, evaluateWith(params, y), f);
        }
}

// Equations show up here for terms an entry drives as well as for its own: y1 changes equation 4
// through P(19) besides its own losses in equation 1. The widest case is y14, with eight
// equations.
TEST(Footprint, EachStateEntryChangesExactlyItsEquationsAndOutputs) {
    const Evaluation base = evaluateWith(someParams(), someState());
    for (const Footprint& f : kStateFootprints) {
        SCOPED_TRACE("y(" + std::to_string(f.first) + ")");
        State y = someState();
        // Only `first` is read, since each row of the state table describes a single entry.
        y[static_cast<std::size_t>(f.first) - 1] *= 1.25;
        expectChanged(base, evaluateWith(someParams(), y), f);
    }
}

// --- Forcing inputs -------------------------------------------------------------------------

TEST(Light, RaisingTheFirstValueFrom0To1DoublesOnlyTheSynthesisOfY1) {
    const State y = someState();
    RunContext dark = contextWith(someParams(), 0.0), lit = contextWith(someParams(), 1.0);
    const Derivatives d0 = evaluate(dark, y), d1 = evaluate(lit, y);

    // The factor light + 1 goes from 1 to 2. Doubling is exact in binary floating point, so
    // equality can be demanded here.
    EXPECT_EQ(out(lit, 17), 2 * out(dark, 17));
    // The synthesis is summed with the losses of y1 and each sum is rounded, so this comparison
    // allows a small difference where the output above did not.
    EXPECT_NEAR(d1[0], d0[0] + out(dark, 17), 1e-12);
    for (std::size_t k = 1; k < d0.size(); ++k) EXPECT_EQ(d1[k], d0[k]) << "dydt(" << k + 1 << ")";
    for (int k = 1; k <= 54; ++k)
        if (k != 17) {
            EXPECT_EQ(out(lit, k), out(dark, k)) << "output " << k;
        }
}

TEST(Light, ValuesAfterTheFirstAreNeverRead) {
    const State y = someState();
    RunContext a = contextWith(someParams()), b = contextWith(someParams());
    // Three light columns: each schedule row holds a time followed by three values. The two
    // contexts agree in the first value, 0.4, and differ in the other two.
    a.HAS_LD = b.HAS_LD = 3;
    a.LD_DEF = Table();
    a.LD_DEF.appendRow({0.0, 0.4, 7.0, 9.0});
    b.LD_DEF = Table();
    b.LD_DEF.appendRow({0.0, 0.4, -3.0, 1e6});
    EXPECT_EQ(evaluate(a, y), evaluate(b, y));
    EXPECT_EQ(a.OUTPUT, b.OUTPUT);
    // All three values are stored although only the first enters the equations.
    EXPECT_EQ(b.LD_VAL, (std::vector<double>{0.4, -3.0, 1e6}));
}

TEST(Temperature, IsStoredButChangesNothing) {
    const State y = someState();
    RunContext cool = contextWith(someParams()), warm = contextWith(someParams());
    cool.HAS_TEMP = warm.HAS_TEMP = 1;
    cool.TEMP_DEF.appendRow({0.0, 20.0});
    warm.TEMP_DEF.appendRow({0.0, 35.0});
    EXPECT_EQ(evaluate(cool, y), evaluate(warm, y));
    EXPECT_EQ(cool.OUTPUT, warm.OUTPUT);
    // Shows that the temperature was looked up; otherwise the equal results above would also
    // appear if the schedule had been ignored.
    EXPECT_EQ(cool.TEMP_VAL, 20.0);
    EXPECT_EQ(warm.TEMP_VAL, 35.0);
}

TEST(Equations, StoresTheForcingAndParametersOfEachEvaluation) {
    RunContext ctx = contextWith(someParams());
    // Follows the schedule row the fixture supplies, so the light is 0 before 5 h and 1 from then
    // on.
    ctx.LD_DEF.appendRow({5.0, 1.0});
    ctx.HAS_TEMP = 1;
    ctx.TEMP_DEF.appendRow({0.0, 20.0});
    ctx.TEMP_DEF.appendRow({5.0, 25.0});
    // P(7) is doubled from 4 h to 6 h, which covers the evaluation at 5 h but not the one at 3 h.
    ctx.PARAM_PET.push_back({7, 4.0, 6.0, 2.0, 'f'});
    const State y = someState();

    const Derivatives inside = evaluate(ctx, y, 5.0);
    EXPECT_EQ(ctx.LD_VAL, std::vector<double>{1.0});
    EXPECT_EQ(ctx.TEMP_VAL, 25.0);
    EXPECT_EQ(ctx.P[6], 2 * ctx.PARAM_VALS[6]);

    // Going back to 3 h must replace everything stored at 5 h: light 0, temperature 20 and the
    // undisturbed parameters.
    evaluate(ctx, y, 3.0);
    EXPECT_EQ(ctx.LD_VAL, std::vector<double>{0.0});
    EXPECT_EQ(ctx.TEMP_VAL, 20.0);
    EXPECT_EQ(ctx.P, ctx.PARAM_VALS);

    EXPECT_EQ(evaluate(ctx, y, 5.0), inside);  // nothing carries over between evaluations
}

// --- Vector lengths -------------------------------------------------------------------------

TEST(Lengths, EntriesPastTheModelsAreIgnored) {
    const State y = someState();
    RunContext plain = contextWith(someParams());
    const Derivatives expected = evaluate(plain, y);

    std::vector<double> longParams = someParams();
    // Large values, so that a read past the model's 86 parameters would show in the results.
    longParams.insert(longParams.end(), {1e9, -1e9, 0.0, 5.0});
    RunContext wide = contextWith(longParams);
    std::vector<double> longState(y.begin(), y.end());
    longState.insert(longState.end(), 6, 1e9);
    // Prefilled with -7 to reveal writes: of the 25 entries the first 19 must hold the derivatives
    // and the last 6 must still be -7.
    std::vector<double> dydt(longState.size(), -7.0);
    kesmor::equations(wide, 0.0, longState.data(), longState.size(), dydt.data());

    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dydt.begin()));
    EXPECT_TRUE(std::all_of(dydt.begin() + 19, dydt.end(), [](double v) { return v == -7.0; }));
    EXPECT_EQ(wide.OUTPUT, plain.OUTPUT);
}

struct ShortCase {
    const char* name;
    // Makes a valid context or state too short. A plain function pointer is enough because the
    // lambdas in the table capture nothing.
    void (*spoil)(RunContext&, std::vector<double>& y);
    const char* message;
};

// The last two cases fix the order of the checks when several inputs are short: light is reported
// before parameters, and parameters before the state. The messages are compared in full, and their
// t = 3.5 is the time passed by the test below.
const ShortCase kShortCases[] = {
    {"state of 18", [](RunContext&, std::vector<double>& y) { y.resize(18); },
     "The state vector has 18 entries; the model reads 19 (States.txt)."},
    {"85 parameters", [](RunContext& c, std::vector<double>&) { c.PARAM_VALS.resize(85); },
     "The parameter vector has 85 entries; the model reads 86 (Params.txt)."},
    {"no LD.txt",
     [](RunContext& c, std::vector<double>&) {
         c.HAS_LD = 0;
         c.LD_DEF = Table();
     },
     "The model reads light value 1 at t = 3.5, but there is no light schedule with a light "
     "column (LD.txt)."},
    {"LD.txt with a time column only",
     [](RunContext& c, std::vector<double>&) {
         c.HAS_LD = 0;
         c.LD_DEF = Table();
         c.LD_DEF.appendRow({0.0});
     },
     "The model reads light value 1 at t = 3.5, but there is no light schedule with a light "
     "column (LD.txt)."},
    {"LD.txt without numbers",
     [](RunContext& c, std::vector<double>&) {
         c.HAS_LD = -1;
         c.LD_DEF = Table();
     },
     "The model reads light value 1 at t = 3.5, but there is no light schedule with a light "
     "column (LD.txt)."},
    {"light and parameters short",
     [](RunContext& c, std::vector<double>&) {
         // The schedule itself stays in place here; a column count of 0 is enough for the light to
         // be reported as lacking.
         c.HAS_LD = 0;
         c.PARAM_VALS.resize(10);
     },
     "The model reads light value 1 at t = 3.5, but there is no light schedule with a light "
     "column (LD.txt)."},
    {"parameters and state short",
     [](RunContext& c, std::vector<double>& y) {
         c.PARAM_VALS.clear();
         y.clear();
     },
     "The parameter vector has 0 entries; the model reads 86 (Params.txt)."},
};

/// An entry point that reads the model's vectors, and the number of values it writes.
struct EntryPoint {
    const char* name;
    // The three functions share this signature, so one loop can call them all.
    void (*call)(RunContext&, double, const double*, std::size_t, double*);
    std::size_t written;
};

// The Jacobian fills a 19 by 19 matrix, 361 values, where the other two write one value per
// equation.
const EntryPoint kEntryPoints[] = {{"equations", kesmor::equations, 19},
                                   {"derivatives", kesmor::derivatives, 19},
                                   {"jacobian", kesmor::jacobian, 19 * 19}};

// Runs the three entry points against the seven cases. A failed call must leave the result buffer
// untouched, yet the forcing and parameters of that time must already be stored in the context.
TEST(Lengths, ShortVectorsFailNamingWhatIsShortAndKeepWhatWasStored) {
    for (const EntryPoint& entry : kEntryPoints)
        for (const ShortCase& c : kShortCases) {
            SCOPED_TRACE(std::string(entry.name) + ", " + c.name);
            RunContext ctx = contextWith(someParams());
            ctx.HAS_TEMP = 1;
            ctx.TEMP_DEF.appendRow({0.0, 21.0});
            const State s = someState();
            std::vector<double> y(s.begin(), s.end());
            c.spoil(ctx, y);
            std::vector<double> result(entry.written, -7.0);
            try {
                entry.call(ctx, 3.5, y.data(), y.size(), result.data());
                // Records the failure without leaving the test, so the checks below and the
                // remaining combinations still run.
                ADD_FAILURE() << "no error";
            } catch (const IndexError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            // P is filled before its length is checked, so it equals even a shortened or empty
            // PARAM_VALS.
            EXPECT_EQ(ctx.P, ctx.PARAM_VALS);
            EXPECT_EQ(ctx.TEMP_VAL, 21.0);
            // One light value is stored where the schedule still has a column; in the cases with
            // HAS_LD at 0 or -1 the vector is empty.
            EXPECT_EQ(ctx.LD_VAL.size(), ctx.HAS_LD > 0 ? 1u : 0u);
            EXPECT_TRUE(
                std::all_of(result.begin(), result.end(), [](double v) { return v == -7.0; }));
        }
}

}  // namespace
