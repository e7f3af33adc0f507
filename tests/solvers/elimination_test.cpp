#include "solvers/elimination.hpp"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace solvers {
namespace {

#if defined(__GNUC__) && defined(__x86_64__)
template <int Columns>
void bothForms(std::vector<double>& narrow, std::vector<double>& wide, Eigen::Index rows,
               const double* multipliers, Eigen::Index from, Eigen::Index to) {
    double* narrowColumns[4];
    double* wideColumns[4];
    for (int c = 0; c < Columns; ++c) {
        narrowColumns[c] = narrow.data() + (c + 1) * rows;
        wideColumns[c] = wide.data() + (c + 1) * rows;
    }
    elimination::subtractMultiples<Columns>(narrowColumns, multipliers, narrow.data(), from, to);
    elimination::subtractMultiplesWide<Columns>(wideColumns, multipliers, wide.data(), from, to);
}

// A factorisation must not depend on the processor it runs on: the update in wide registers gives
// the bits of the narrow one, for every group of columns and every length of the rows updated.
TEST(Elimination, WideAndNarrowColumnUpdatesAgreeBitwise) {
    if (!elimination::wideRegisters()) GTEST_SKIP() << "no AVX2 here";
    constexpr Eigen::Index rows = 41;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int columns = 1; columns <= 4; ++columns)
        for (Eigen::Index from = 0; from < 4; ++from)
            for (Eigen::Index to = from; to <= rows; ++to) {
                std::vector<double> narrow(static_cast<std::size_t>(5 * rows));
                for (double& v : narrow) v = value(random);
                std::vector<double> wide = narrow;
                const double multipliers[] = {value(random), value(random), value(random),
                                              value(random)};
                switch (columns) {
                    case 1: bothForms<1>(narrow, wide, rows, multipliers, from, to); break;
                    case 2: bothForms<2>(narrow, wide, rows, multipliers, from, to); break;
                    case 3: bothForms<3>(narrow, wide, rows, multipliers, from, to); break;
                    default: bothForms<4>(narrow, wide, rows, multipliers, from, to); break;
                }
                EXPECT_EQ(std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(double)),
                          0)
                    << columns << " columns, rows " << from << " to " << to;
            }
}
#endif

}  // namespace
}  // namespace solvers
