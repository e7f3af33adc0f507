// Order conditions of the coefficient sets, from the rooted trees up to order 5 (Butcher):
// for every tree tau with |tau| <= p, sum_i b_i Phi_i(tau) = 1 / gamma(tau).
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "solvers/tableaus.hpp"

namespace {

/// A rooted tree as the list of its root's subtrees (indices into the list of all trees).
struct Tree {
    std::vector<int> children;
    int order;
    double gamma;  // density: order times the product of the children's densities
};

/// All rooted trees up to `maxOrder`, each once: children listed in non-increasing index order.
std::vector<Tree> treesUpTo(int maxOrder) {
    std::vector<Tree> trees{{{}, 1, 1}};
    for (int order = 2; order <= maxOrder; ++order) {
        // Extend partial child lists until the children's orders sum to order - 1.
        std::vector<std::vector<int>> partial{{}};
        while (!partial.empty()) {
            const std::vector<int> children = partial.back();
            partial.pop_back();
            int used = 0;
            for (int c : children) used += trees[c].order;
            if (used == order - 1) {
                double gamma = order;
                for (int c : children) gamma *= trees[c].gamma;
                trees.push_back({children, order, gamma});
                continue;
            }
            const int largest =
                children.empty() ? static_cast<int>(trees.size()) - 1 : children.back();
            for (int c = 0; c <= largest; ++c)
                if (trees[c].order < order && used + trees[c].order <= order - 1) {
                    std::vector<int> longer = children;
                    longer.push_back(c);
                    partial.push_back(longer);
                }
        }
    }
    return trees;
}

/// Stage weights Phi_i(tau) = prod over children of sum_j a_ij Phi_j(child), for every tree.
template <class Tableau>
std::vector<std::vector<double>> stageWeights(const Tableau& tab, const std::vector<Tree>& trees) {
    std::vector<std::vector<double>> phi;
    for (const Tree& tree : trees) {
        std::vector<double> w(Tableau::stages, 1.0);
        for (std::size_t i = 0; i < Tableau::stages; ++i)
            for (int c : tree.children) {
                double sum = 0;
                for (std::size_t j = 0; j < Tableau::stages; ++j) sum += tab.a[i][j] * phi[c][j];
                w[i] *= sum;
            }
        phi.push_back(w);
    }
    return phi;
}

template <class Weights>
double quadrature(const Weights& b, const std::vector<double>& phi) {
    double sum = 0;
    for (std::size_t i = 0; i < phi.size(); ++i) sum += b[i] * phi[i];
    return sum;
}

/// Continuous weights b_i(theta) of a tableau's dense output.
template <class Tableau>
std::vector<double> denseWeights(const Tableau& tab, double theta) {
    std::vector<double> w(Tableau::stages, 0.0);
    for (std::size_t i = 0; i < Tableau::stages; ++i)
        for (std::size_t k = 0; k < Tableau::degree; ++k)
            w[i] += tab.p[i][k] * std::pow(theta, k + 1);
    return w;
}

constexpr double tolerance = 2e-15;

template <class Tableau>
void expectConsistent(const Tableau& tab) {
    const std::size_t last = Tableau::stages - 1;
    for (std::size_t i = 0; i < Tableau::stages; ++i) {
        double rowSum = 0;
        for (std::size_t j = 0; j < Tableau::stages; ++j) {
            rowSum += tab.a[i][j];
            if (j >= i) {
                EXPECT_EQ(tab.a[i][j], 0) << "explicit: a(" << i << "," << j << ")";
            }
        }
        EXPECT_NEAR(rowSum, tab.c[i], tolerance) << "row " << i;
        EXPECT_EQ(tab.a[last][i], tab.b[i]) << "first same as last";
    }
    EXPECT_EQ(tab.c[last], 1);
}

template <class Tableau>
void expectOrderConditions(const Tableau& tab) {
    const std::vector<Tree> trees = treesUpTo(tab.order + 1);
    const auto phi = stageWeights(tab, trees);
    bool bFailsNextOrder = false, bHatFailsNextOrder = false;
    for (std::size_t k = 0; k < trees.size(); ++k) {
        const double exact = 1 / trees[k].gamma;
        const double ofB = quadrature(tab.b, phi[k]);
        const double ofBHat = quadrature(tab.bHat, phi[k]);
        if (trees[k].order <= tab.order) {
            EXPECT_NEAR(ofB, exact, tolerance) << "b, tree " << k;
        } else {
            bFailsNextOrder |= std::abs(ofB - exact) > 1e-6;
        }
        if (trees[k].order <= tab.embeddedOrder) {
            EXPECT_NEAR(ofBHat, exact, tolerance) << "bHat, tree " << k;
        } else if (trees[k].order == tab.embeddedOrder + 1) {
            bHatFailsNextOrder |= std::abs(ofBHat - exact) > 1e-6;
        }
    }
    EXPECT_TRUE(bFailsNextOrder) << "b has exactly the stated order";
    EXPECT_TRUE(bHatFailsNextOrder) << "bHat has exactly the stated order";
}

template <class Tableau>
void expectDenseOutputConditions(const Tableau& tab) {
    const std::vector<Tree> trees = treesUpTo(tab.denseOrder);
    const auto phi = stageWeights(tab, trees);
    for (double theta : {0.0, 0.25, 0.5, 0.8, 1.0}) {
        const std::vector<double> w = denseWeights(tab, theta);
        for (std::size_t k = 0; k < trees.size(); ++k)
            EXPECT_NEAR(quadrature(w, phi[k]), std::pow(theta, trees[k].order) / trees[k].gamma,
                        tolerance)
                << "theta " << theta << ", tree " << k;
    }
    const std::vector<double> atEnd = denseWeights(tab, 1.0);
    for (std::size_t i = 0; i < Tableau::stages; ++i) {
        EXPECT_NEAR(atEnd[i], tab.b[i], tolerance)
            << "the extension ends at the new state, weight " << i;
        // d b_i / d theta at 1 is the weight of stage i in the slope at the step end: the FSAL
        // stage alone.
        double slope = 0;
        for (std::size_t k = 0; k < Tableau::degree; ++k) slope += (k + 1) * tab.p[i][k];
        EXPECT_NEAR(slope, i == Tableau::stages - 1 ? 1.0 : 0.0, 1e-14)
            << "slope at the end, weight " << i;
        EXPECT_EQ(tab.p[i][0], i == 0 ? 1.0 : 0.0)
            << "slope at the start is the first stage, weight " << i;
    }
}

TEST(Tableau, RootedTreesAreCountedRight) {
    // 1, 1, 2, 4, 9, 20 trees of orders 1..6.
    const std::vector<Tree> trees = treesUpTo(6);
    std::vector<int> perOrder(7, 0);
    for (const Tree& t : trees) ++perOrder[t.order];
    EXPECT_EQ(perOrder, (std::vector<int>{0, 1, 1, 2, 4, 9, 20}));
}

TEST(Tableau, DormandPrince45) {
    expectConsistent(solvers::dormandPrince45);
    expectOrderConditions(solvers::dormandPrince45);
    expectDenseOutputConditions(solvers::dormandPrince45);
}

TEST(Tableau, BogackiShampine23) {
    expectConsistent(solvers::bogackiShampine23);
    expectOrderConditions(solvers::bogackiShampine23);
    expectDenseOutputConditions(solvers::bogackiShampine23);
}

}  // namespace
