// State perturbations at a span start: due records, types, order and the clamp per record.
#include "forcing/state_t.hpp"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "support/expect_error.hpp"

namespace {

using kesmor::IndexError;
using kesmor::RunContext;
using kesmor::StatePerturbation;

// Tests kesmor::state_t by filling a context's STATE_PET with records, passing a 19-value start
// vector and comparing the returned values exactly. The fixed cases go through perturbAt, which
// builds a new context per call, while the randomised case keeps one context over a range of times
// and works out the expected vector itself. Each start value equals its 1-based state number, so
// an expected result follows from the record alone.
const std::vector<double> kStart = [] {
    std::vector<double> y(19);
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = 1.0 + static_cast<double>(k);
    return y;
}();  // y(k) = k

std::vector<double> perturbAt(std::vector<StatePerturbation> records, double t) {
    RunContext ctx;
    ctx.STATE_PET = std::move(records);
    return kesmor::state_t(ctx, kStart, t);
}

TEST(StateT, RecordsInAnyOrderApplyAtTheirTimeInListOrder) {
    // Times on a coarse grid, so that many records share one; the rule applied record by record.
    std::mt19937 random(11);
    const char types[] = {'a', 'f', 'x'};
    RunContext ctx;
    // The cast to double comes before the subtraction because the generator's unsigned result
    // would wrap below zero; sizes run from -2 to 2.
    for (int k = 0; k < 200; ++k)
        ctx.STATE_PET.push_back({static_cast<int>(random() % 3) + 1,
                                 static_cast<double>(random() % 8) * 1.5,
                                 static_cast<double>(random() % 5) - 2, types[random() % 3]});
    for (int step = 0; step < 10; ++step) {
        // t runs from -1.5 to 12 but record times only from 0 to 10.5, so the first and last steps
        // must return kStart unchanged.
        const double t = step * 1.5 - 1.5;
        std::vector<double> expected = kStart;
        for (const StatePerturbation& r : ctx.STATE_PET) {
            // Multiples of 1.5 in this range are exact in binary, so times can be compared without
            // a tolerance.
            if (r.time != t) continue;
            double& v = expected[static_cast<std::size_t>(r.state) - 1];
            v = std::max(0.0, r.type == 'a' ? r.size : r.type == 'f' ? v * r.size : v + r.size);
        }
        EXPECT_EQ(kesmor::state_t(ctx, kStart, t), expected) << "t = " << t;
    }
}

TEST(StateT, EachDueRecordIsClampedAtZeroBeforeTheNextOne) {
    struct Case {
        const char* name;
        std::vector<StatePerturbation> records;  // all on y(2), which starts at 2
        double y2;
    };
    // Multiplying 2 by -1 gives -2, clamped to 0, and adding 3 gives 3; a single clamp at the end
    // would give 1.
    const std::vector<Case> cases = {
        {"add -5 then add 4", {{2, 6, -5, '+'}, {2, 6, 4, '+'}}, 4},
        {"add -5 alone", {{2, 6, -5, 'x'}}, 0},
        {"set to a negative value", {{2, 6, -1, 'a'}}, 0},
        {"multiply by 0", {{2, 6, 0, 'f'}}, 0},
        {"multiply by -1 then add 3", {{2, 6, -1, 'f'}, {2, 6, 3, 's'}}, 3},
        {"set 3 then multiply by 2", {{2, 6, 3, 'a'}, {2, 6, 2, 'f'}}, 6},
        {"multiply by 2 then set 3", {{2, 6, 2, 'f'}, {2, 6, 3, 'a'}}, 3},
        {"capital letters add", {{2, 6, 1, 'A'}, {2, 6, 1, 'F'}}, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(perturbAt(c.records, 6)[1], c.y2) << c.name;
}

TEST(StateT, OnlyRecordsAtExactlyTheTimeApply) {
    const std::vector<StatePerturbation> records = {
        {3, 12, 10, 'a'}, {5, 12.000000001, 10, 'a'}, {7, 0, 10, 'a'}, {9, 12, 0.5, 'f'}};
    std::vector<double> expected = kStart;
    expected[2] = 10;
    expected[8] = 4.5;
    EXPECT_EQ(perturbAt(records, 12), expected);

    expected = kStart;
    expected[6] = 10;
    EXPECT_EQ(perturbAt(records, 0), expected);
    EXPECT_EQ(perturbAt(records, 24), kStart);
    EXPECT_EQ(perturbAt({}, 0), kStart);
}

TEST(StateT, ADueRecordOutsideTheStateIsAnIndexErrorNamingIt) {
    // State numbers that are no position of the 19 values, whatever the record's type.
    const StatePerturbation outside[] = {
        {20, 1.5, 2, 'f'}, {20, 1.5, 2, 'x'}, {25, 1.5, 2, 'a'}, {0, 1.5, 2, 'a'}};
    // The valid record placed first makes the faulty one number 2, which shows that the message
    // counts list positions from 1.
    for (const StatePerturbation& record : outside)
        testing_support::expectError<IndexError>(
            [&] {
                perturbAt({{19, 1.5, 1, '+'}, record}, 1.5);
            },
            "State perturbation 2 of the .stpt file changes state " + std::to_string(record.state) +
                " at t = 1.5, but the state vector has 19 entries (States.txt).");
    // State 20 is out of range here too, but its record is due at 3.0, not 1.5, so it must not
    // raise the error.
    EXPECT_NO_THROW(perturbAt({{19, 1.5, 1, '+'}, {20, 3.0, 2, 'a'}}, 1.5));
}

}  // namespace
