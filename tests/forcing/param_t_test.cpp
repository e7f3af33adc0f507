// The parameter vector in force: windows, types, record order and positions.
#include "forcing/param_t.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "support/expect_error.hpp"

namespace {

using kesmor::IndexError;
using kesmor::ParamPerturbation;
using kesmor::RunContext;

// The three base values differ, so a change at the wrong position shows in the result.
RunContext withRecords(std::vector<ParamPerturbation> records) {
    RunContext ctx;
    ctx.PARAM_VALS = {1.0, 0.5, 2.0};
    ctx.PARAM_PET = std::move(records);
    return ctx;
}

// The vector is new for each call, so nothing can be carried over in it, while the context keeps
// its state from one call to the next.
std::vector<double> at(RunContext& ctx, double t) {
    std::vector<double> P;
    kesmor::param_t(ctx, t, P);
    return P;
}

// Lets a test pass a temporary context. Inside, ctx has a name and is therefore an lvalue, so the
// call picks the overload above and does not recurse.
std::vector<double> at(RunContext&& ctx, double t) { return at(ctx, t); }

struct Case {
    const char* name;
    std::vector<ParamPerturbation> records;
    double t;
    double p1;  // P(1) in force; base 1
};

TEST(ParamT, WindowIncludesOnExcludesOffAndHasNoEndWhenOffIsBelowOn) {
    // In force from on up to but not including off: window covers 10 <= t < 20. In open, off 0
    // lies below on 48, so it has no end; in empty, both are 10 and no time qualifies.
    const ParamPerturbation window{1, 10, 20, 9, 'a'}, open{1, 48, 0, 9, 'a'},
        empty{1, 10, 10, 9, 'a'};
    const std::vector<Case> cases = {
        {"before on", {window}, 9.999, 1},
        {"at on", {window}, 10, 9},
        {"just before off", {window}, 19.999, 9},
        {"at off", {window}, 20, 1},
        {"after off", {window}, 25, 1},
        {"on equal to off", {empty}, 10, 1},
        {"no end, before", {open}, 47.9, 1},
        {"no end, at on", {open}, 48, 9},
        {"no end, far later", {open}, 1e6, 9},
        {"no end, at off", {open}, 0, 1},
        // No run evaluates at a time that is not a number: only here can it be reached.
        {"not a number", {open}, std::nan(""), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(at(withRecords(c.records), c.t)[0], c.p1) << c.name;
}

TEST(ParamT, TypeLettersSetMultiplyOrElseAdd) {
    struct TypeCase {
        char type;
        double size, p2;  // P(2) in force; base 0.5
    };
    // The letters are case-sensitive: 'a' sets and 'f' multiplies, while 'A' and 'F' add like
    // other letters. From base 0.5, size 2 gives 2 with 'a' but 2.5 with 'A', and 'f' with 3 gives
    // 1.5.
    const std::vector<TypeCase> cases = {
        {'a', 2, 2},   {'a', -4, -4}, {'f', 0, 0},     {'f', 3, 1.5}, {'A', 2, 2.5},
        {'F', 2, 2.5}, {'s', 2, 2.5}, {'x', -1, -0.5}, {'+', 1, 1.5},
    };
    for (const TypeCase& c : cases)
        EXPECT_EQ(at(withRecords({{2, 0, 1, c.size, c.type}}), 0.5)[1], c.p2) << "type " << c.type;
}

TEST(ParamT, ActiveRecordsApplyInListOrderOnWhatTheEarlierOnesLeft) {
    const ParamPerturbation f3{1, 0, 10, 3, 'f'}, a2{1, 0, 10, 2, 'a'}, x1{1, 0, 10, 1, 'x'},
        later{1, 5, 10, 100, 'a'};
    // From base 1, multiplying by 3 and then setting 2 gives 2, but setting 2 and then multiplying
    // by 3 gives 6. The record named later opens at 5, so at t = 1 it is passed over: 1 * 3 + 1 =
    // 4.
    const std::vector<Case> cases = {
        {"f 3 then a 2", {f3, a2}, 1, 2},
        {"a 2 then f 3", {a2, f3}, 1, 6},
        {"f 3 then add 1", {f3, x1}, 1, 4},
        {"an inactive record between", {f3, later, x1}, 1, 4},
        {"the same record twice", {f3, f3}, 1, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(at(withRecords(c.records), c.t)[0], c.p1) << c.name;
}

TEST(ParamT, EachCallStartsFromTheBaseValuesWhateverTheOrderOfTimes) {
    RunContext ctx = withRecords({{1, 2, 4, 10, 'f'}, {3, 3, 6, 1, 'x'}, {2, 5, 1, 0.25, 'a'}});
    const std::vector<double> times = {0, 2, 3, 3.5, 4, 5, 6, 100};
    std::vector<std::vector<double>> forward, backward(times.size());
    for (double t : times) forward.push_back(at(ctx, t));
    // Filled from the last time to the first, but stored by index, so both lists line up time by
    // time and can be compared as a whole.
    for (std::size_t k = times.size(); k-- > 0;) backward[k] = at(ctx, times[k]);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward[0], ctx.PARAM_VALS);
    // At t = 3 the first record gives 1 * 10 and the second, just open, gives 2 + 1; the third
    // waits until 5.
    EXPECT_EQ(forward[2], (std::vector<double>{10, 0.5, 3}));
    EXPECT_EQ(forward[4], (std::vector<double>{1, 0.5, 3}));  // the first window has closed
    // At t = 100 the second window has closed at 6, but the third, with off 1 below on 5, is still
    // in force.
    EXPECT_EQ(forward[7], (std::vector<double>{1, 0.25, 2}));
}

// The rule itself, record by record, to check the indexed look-up against.
std::vector<double> reference(const RunContext& ctx, double t) {
    std::vector<double> P = ctx.PARAM_VALS;
    for (const ParamPerturbation& r : ctx.PARAM_PET)
        if (t >= r.on && (t < r.off || r.on > r.off)) {
            // Parameter numbers count from 1, vector positions from 0.
            double& v = P[static_cast<std::size_t>(r.param) - 1];
            v = r.type == 'a' ? r.size : r.type == 'f' ? v * r.size : v + r.size;
        }
    return P;
}

TEST(ParamT, ReusedVectorFollowsAnyOrderOfTimesAcrossOverlappingWindows) {
    // Edges on a coarse grid, so that windows share edges, nest, touch and open without end.
    std::mt19937 random(7);
    // Whole numbers from -2 to 9. The plain remainder of mt19937 gives the same cases with every
    // standard library, which the library's distributions do not promise.
    auto grid = [&] { return static_cast<double>(random() % 12) - 2; };
    const char types[] = {'a', 'f', 'x'};
    for (int trial = 0; trial < 50; ++trial) {
        RunContext ctx;
        ctx.PARAM_VALS = {1.0, 0.5, 2.0, 4.0};
        // The draws stand in a braced list, which is evaluated from left to right, so the records
        // are the same with every compiler. Equal edges come up too and give a window that is
        // never in force.
        for (int k = 0; k < 12; ++k)
            ctx.PARAM_PET.push_back({static_cast<int>(random() % 3) + 1, grid(), grid(),
                                     0.5 + static_cast<double>(random() % 4), types[random() % 3]});
        // One vector serves all 60 calls of a trial, so what an earlier time left in it must not
        // show at a later one.
        std::vector<double> P;
        for (int call = 0; call < 60; ++call) {
            // Whole times can fall exactly on an edge, half steps fall between edges.
            const double t = grid() + (random() % 3 == 0 ? 0.5 : 0.0);
            kesmor::param_t(ctx, t, P);
            ASSERT_EQ(P, reference(ctx, t))
                << "trial " << trial << ", call " << call << ", t = " << t;
        }
    }
}

TEST(ParamT, VectorsWrittenInTurnEachGetTheValuesInForceAtTheirOwnTime) {
    // Many records on one parameter that come into force in the reverse of their list order,
    // whole windows passed in one move, and two vectors that the calls alternate between.
    std::mt19937 random(11);
    const char types[] = {'a', 'f', 'x'};
    for (int trial = 0; trial < 20; ++trial) {
        RunContext ctx;
        ctx.PARAM_VALS = {1.0, 0.5, 2.0};
        // The opening times run from 0 down to -19, twice over, so within each run a later record
        // opens earlier. No off is below 0, so no window here is without end. Three records in
        // four change parameter 1.
        for (int k = 0; k < 40; ++k)
            ctx.PARAM_PET.push_back({k % 4 == 0 ? 2 : 1, -static_cast<double>(k % 20),
                                     static_cast<double>(random() % 30), 1.0 + 0.125 * (k % 7),
                                     types[random() % 3]});
        std::vector<double> vectors[2];
        for (int call = 0; call < 80; ++call) {
            // From -20, before the first opening, to 29.5, past the last possible closing at 29.
            const double t = static_cast<double>(random() % 50) - 20 + 0.5 * (random() % 2);
            // The vector is drawn at random, so a result must not assume that the previous call
            // wrote to this same one.
            std::vector<double>& P = vectors[random() % 2];
            kesmor::param_t(ctx, t, P);
            ASSERT_EQ(P, reference(ctx, t))
                << "trial " << trial << ", call " << call << ", t = " << t;
        }
    }
}

// A run never changes its records; the index must still follow a list that grew or shrank.
TEST(ParamT, WindowIndexFollowsTheRecordsWhenTheirListChanges) {
    RunContext ctx = withRecords({{1, 10, 20, 9, 'a'}});
    EXPECT_EQ(at(ctx, 15)[0], 9);
    // At 15 both records are in force, 9 * 2 = 18; at 25 the first has closed, leaving 1 * 2 = 2.
    // Once the new record is gone, 25 gives the base value 1 again.
    ctx.PARAM_PET.push_back({1, 12, 30, 2, 'f'});
    EXPECT_EQ(at(ctx, 15)[0], 18);
    EXPECT_EQ(at(ctx, 25)[0], 2);
    ctx.PARAM_PET.pop_back();
    EXPECT_EQ(at(ctx, 25)[0], 1);
}

TEST(ParamT, ABaseValueSetAnewIsTheOneInForce) {
    RunContext ctx = withRecords({{1, 10, 20, 2, 'f'}});
    std::vector<double> P;
    kesmor::param_t(ctx, 15, P);
    EXPECT_EQ(P[0], 2);
    // The new base goes through the record in force, 3 * 2 = 6. Skipping the work because time and
    // vector are unchanged would leave the old 2.
    kesmor::setBaseParameter(ctx, 1, 3);
    kesmor::param_t(ctx, 15, P);  // the same time and vector: nothing else moved
    EXPECT_EQ(P[0], 6);
    EXPECT_EQ(at(ctx, 5)[0], 3);
    testing_support::expectError<IndexError>([&] { kesmor::setBaseParameter(ctx, 4, 1); },
                                             "Parameter 4 is not one of the 3 parameter values.");
}

TEST(ParamT, ReplacesWhateverTheVectorHeld) {
    RunContext ctx = withRecords({});
    // Longer than the three base values, so the vector must also shrink.
    std::vector<double> P = {7, 7, 7, 7, 7};
    kesmor::param_t(ctx, 1, P);
    EXPECT_EQ(P, ctx.PARAM_VALS);
}

TEST(ParamT, AnActiveRecordOutsideTheVectorIsAnIndexErrorNamingIt) {
    // Parameter numbers that are no position of the 3 entries, whatever the record's type.
    const ParamPerturbation outside[] = {
        {4, 0, 10, 2, 'f'}, {4, 0, 10, 2, 'x'},  {9, 0, 10, 2, 'a'},
        {0, 0, 10, 2, 'a'}, {-1, 0, 10, 2, 'f'},
    };
    for (const ParamPerturbation& record : outside) {
        // The bad record stands second, behind a valid one, because the message counts records
        // from 1 and must say 2.
        RunContext ctx = withRecords({{1, 0, 10, 2, 'a'}, record});
        testing_support::expectError<IndexError>(
            [&] { at(ctx, 5); }, "Parameter perturbation 2 of the .pmpt file changes parameter " +
                                     std::to_string(record.param) +
                                     " at t = 5, but the parameter vector has 3 entries "
                                     "(Params.txt).");
    }
    // The record for parameter 9 opens at 6, so at t = 5 its number is not yet an error.
    RunContext notInForce = withRecords({{1, 0, 10, 2, 'a'}, {9, 6, 10, 2, 'f'}});
    EXPECT_NO_THROW(at(notInForce, 5));
}

}  // namespace
