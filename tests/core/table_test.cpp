// The sample tables: rows from 1, growth without moving what is held, a cut that can grow back.
#include "core/table.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace kesmor {
namespace {

TEST(Table, GrowsOverManyBlocksWithoutMovingItsRows) {
    Table t(3, 2);
    const double* first = t.row(1);
    const std::size_t rows = 20000;  // several blocks
    for (std::size_t r = 1; r <= rows; ++r) {
        const double values[] = {static_cast<double>(r), -static_cast<double>(r)};
        t.setRow(r, values);
    }
    EXPECT_EQ(t.rows(), rows);
    EXPECT_EQ(t.row(1), first);  // a row stays where it is, so pointers to it stay valid
    for (std::size_t r : {std::size_t{1}, std::size_t{4096}, std::size_t{4097}, rows}) {
        EXPECT_EQ(t.at(r, 1), static_cast<double>(r));
        EXPECT_EQ(t.at(r, 2), -static_cast<double>(r));
    }
    EXPECT_THROW(t.at(rows + 1, 1), IndexError);
    EXPECT_THROW(t.at(1, 3), IndexError);
}

TEST(Table, RowsSkippedOverAndRowsCutAwayReadAsZeros) {
    Table t(0, 1);
    const double one = 1;
    t.setRow(5000, &one);
    EXPECT_EQ(t.at(4999, 1), 0);
    t.setRow(4000, &one);
    t.cutTo(3999);
    EXPECT_EQ(t.rows(), 3999u);
    t.setRow(4100, &one);  // grows back over the cut rows
    EXPECT_EQ(t.at(4000, 1), 0);
    EXPECT_EQ(t.at(4100, 1), 1);
    t.cutTo(10000);  // never lengthens
    EXPECT_EQ(t.rows(), 4100u);
    EXPECT_THROW(t.setRow(0, &one), IndexError);
}

TEST(Table, AppendedRowsSetTheColumnCountAndMustKeepIt) {
    Table t;
    t.appendRow({1, 2, 3});
    t.appendRow({4, 5, 6});
    EXPECT_EQ(t.cols(), 3u);
    EXPECT_EQ(t.at(2, 3), 6);
    EXPECT_THROW(t.appendRow({1, 2}), RunError);
    Table none(4, 0);  // an empty output list: rows of no values
    EXPECT_EQ(none.rows(), 4u);
    none.cutTo(2);
    EXPECT_EQ(none.rows(), 2u);
}

}  // namespace
}  // namespace kesmor
