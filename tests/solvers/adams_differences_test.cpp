// The modified divided differences of the Adams method: at constant step their coefficients are
// the classical Adams coefficients; at any steps the predictor, the corrector and the
// interpolating polynomial reproduce polynomials of their degree exactly.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "solvers/methods/adams.hpp"

namespace {

using solvers::AdamsDifferences;
using solvers::kAdamsMaxOrder;
using solvers::Vector;

// Adams-Bashforth coefficients gamma_0 .. gamma_12 of the backward-difference form.
const double kGamma[] = {1.0,
                         1.0 / 2,
                         5.0 / 12,
                         3.0 / 8,
                         251.0 / 720,
                         95.0 / 288,
                         19087.0 / 60480,
                         5257.0 / 17280,
                         1070017.0 / 3628800,
                         25713.0 / 89600,
                         26842253.0 / 95800320,
                         4777223.0 / 17418240,
                         703604254357.0 / 2615348736000};

// Magnitude of the Adams-Moulton coefficient gamma*_13 = gamma_13 - gamma_12, past the table.
const double kGammaStar13 = 2224234463.0 / 475517952000;

TEST(AdamsDifferences, GammaStarAreTheAdamsMoultonMagnitudesToThePrintedDigits) {
    for (int i = 1; i <= kAdamsMaxOrder + 1; ++i) {
        const double exact = i <= kAdamsMaxOrder ? kGamma[i - 1] - kGamma[i] : kGammaStar13;
        const double unit =
            std::pow(10.0, std::floor(std::log10(exact)) - 2);  // last printed digit
        EXPECT_LE(std::abs(solvers::gammaStar[i] - exact), 0.51 * unit) << "gammaStar(" << i << ")";
    }
}

// A history with room for a prediction p and a correction y.
struct Stepping {
    AdamsDifferences d;
    Vector p, y;
    explicit Stepping(Eigen::Index n) : d(n), p(n), y(n) {}
};

TEST(AdamsDifferences, AtConstantStepTheCoefficientsAreTheClassicalOnes) {
    Stepping s(1);
    const Vector zero = Vector::Zero(1);
    s.d.reset(zero);
    const double h = 0.3;
    // The start: the order rises by one per step, then stays at the highest order.
    for (int step = 1; step <= 2 * kAdamsMaxOrder + 2; ++step) {
        const int k = std::min(step, kAdamsMaxOrder);
        s.d.prepare(h, k);
        s.d.predict(zero, s.p);
        s.d.correct(s.p, zero, s.y);
        s.d.update(zero);
    }
    s.d.prepare(h, kAdamsMaxOrder);
    for (int i = 1; i <= kAdamsMaxOrder + 1; ++i) {
        EXPECT_NEAR(s.d.g()[i], kGamma[i - 1], 1e-15) << "g(" << i << ")";
        EXPECT_NEAR(s.d.sigma()[i], 1, 1e-14) << "sigma(" << i << ")";
    }
    for (int i = 1; i <= kAdamsMaxOrder; ++i) {
        EXPECT_NEAR(s.d.psi()[i], i * h, 1e-14) << "psi(" << i << ")";
        EXPECT_NEAR(s.d.alpha()[i], 1.0 / i, 1e-15) << "alpha(" << i << ")";
        EXPECT_NEAR(s.d.beta()[i], 1, 1e-14) << "beta(" << i << ")";
    }
}

// Component d of the test problem is y_d' = P_d(t) = (d + 1) (t - c)^d, y_d = (t - c)^(d + 1):
// a polynomial derivative of degree d, d = 0 .. 13, of t alone, so that errors do not feed back.
constexpr int kDegrees = kAdamsMaxOrder + 2;
constexpr double c = 0.7;

Vector derivative(double t) {
    Vector f(kDegrees);
    for (int d = 0; d < kDegrees; ++d) f[d] = (d + 1) * std::pow(t - c, d);
    return f;
}

Vector solution(double t) {
    Vector y(kDegrees);
    for (int d = 0; d < kDegrees; ++d) y[d] = std::pow(t - c, d + 1);
    return y;
}

struct Plan {
    double h;
    int k;
    bool rejectFirst;  // attempt at 2h first and throw the prediction away
};

// Unequal steps with the order rising from 1 to 12, a stretch of equal steps long enough that
// the coefficients stop changing, a fall of the order at equal steps, unequal steps again, a rise
// of the order at equal steps, and rejected attempts in between.
std::vector<Plan> plans() {
    std::vector<Plan> out;
    for (int k = 1; k <= kAdamsMaxOrder; ++k)
        out.push_back({0.05 * (1 + 0.4 * std::sin(3.0 * k)), k, k == 6});
    for (int j = 0; j < 15; ++j) out.push_back({0.04, kAdamsMaxOrder, j == 9});
    for (int k = kAdamsMaxOrder - 1; k >= 8; --k) out.push_back({0.04, k, false});
    for (int j = 0; j < 6; ++j) out.push_back({0.03 * (1 + 0.3 * std::cos(2.0 * j)), 8, j == 2});
    for (int j = 0; j < 10; ++j) out.push_back({0.035, 8, false});
    for (int k = 9; k <= 11; ++k) out.push_back({0.035, k, false});
    return out;
}

// psi_i is the sum of the last i steps, the current one included; alpha_i = h / psi_i;
// beta_i the product of psi_j over the psi_j of the step before, j < i; sigma_{i+1} = i! h^i over
// the product of psi_1 .. psi_i.
void expectCoefficientsOfSteps(const AdamsDifferences& d, const std::vector<double>& taken, int k) {
    const double h = taken.back();
    const auto sumOfLast = [&](std::size_t count, std::size_t skip) {
        double sum = 0;
        for (std::size_t j = 0; j < count; ++j) sum += taken[taken.size() - 1 - skip - j];
        return sum;
    };
    double beta = 1, sigma = 1;
    for (int i = 1; i <= k && static_cast<std::size_t>(i) <= taken.size(); ++i) {
        const double psi = sumOfLast(i, 0);
        EXPECT_NEAR(d.psi()[i], psi, 1e-15) << "psi(" << i << ") at step " << taken.size();
        EXPECT_NEAR(d.alpha()[i], h / psi, 1e-14) << "alpha(" << i << ") at step " << taken.size();
        EXPECT_NEAR(d.beta()[i], beta, 1e-13 * beta)
            << "beta(" << i << ") at step " << taken.size();
        sigma *= i * h / psi;
        EXPECT_NEAR(d.sigma()[i + 1], sigma, 1e-14 * sigma)
            << "sigma(" << i + 1 << ") at step " << taken.size();
        if (static_cast<std::size_t>(i) < taken.size()) beta *= psi / sumOfLast(i, 1);
    }
}

constexpr double kExact = 2e-14;
constexpr double kInexact = 5e-13;

TEST(AdamsDifferences, PredictorCorrectorAndInterpolantAreExactForPolynomialsOfTheirDegree) {
    Stepping s(kDegrees);
    double t = -0.2;
    s.d.reset(derivative(t));
    Vector yOut(kDegrees);
    int step = 0;
    std::vector<double> taken;
    for (const Plan& plan : plans()) {
        ++step;
        // The state is reset to the exact one: only the differences carry over.
        const Vector y = solution(t);
        if (plan.rejectFirst) {
            s.d.prepare(2 * plan.h, plan.k);
            s.d.predict(y, s.p);
            s.d.restore();
        }
        s.d.prepare(plan.h, plan.k);
        taken.push_back(plan.h);
        expectCoefficientsOfSteps(s.d, taken, plan.k);
        s.d.predict(y, s.p);
        const double tNew = t + plan.h;
        const Vector exact = solution(tNew);
        s.d.correct(s.p, derivative(tNew), s.y);
        s.d.update(derivative(tNew));

        // Rounding stays below kExact; a formula one degree short misses by more than kInexact.
        for (int d = 0; d < kDegrees; ++d) {
            const double predicted = std::abs(s.p[d] - exact[d]);
            const double corrected = std::abs(s.y[d] - exact[d]);
            if (d <= plan.k - 1) {
                EXPECT_LT(predicted, kExact) << "step " << step << ", degree " << d;
            }
            if (d <= plan.k) {
                EXPECT_LT(corrected, kExact) << "step " << step << ", degree " << d;
            }
            if (d == plan.k + 1) {
                EXPECT_GT(predicted, kInexact) << "step " << step << ", degree " << d;
                EXPECT_GT(corrected, kInexact) << "step " << step << ", degree " << d;
            }
        }
        // The interpolant has the order of the corrector, and hits both ends of the step.
        for (double theta : {0.0, 0.3, 0.75, 1.0}) {
            s.d.interpolate((theta - 1) * plan.h, s.y, yOut);
            const Vector at = solution(t + theta * plan.h);
            for (int d = 0; d <= plan.k; ++d)
                EXPECT_LT(std::abs(yOut[d] - at[d]), kExact)
                    << "step " << step << ", theta " << theta;
        }
        t = tNew;
    }
    EXPECT_EQ(s.d.lastOrder(), 11);
}

TEST(AdamsDifferences, RestoreUndoesPredict) {
    Stepping s(kDegrees);
    double t = 0;
    s.d.reset(derivative(t));
    for (int k = 1; k <= 5; ++k) {
        s.d.prepare(0.1 * k, k);
        s.d.predict(solution(t), s.p);
        t += 0.1 * k;
        s.d.correct(s.p, derivative(t), s.y);
        s.d.update(derivative(t));
    }
    std::vector<Vector> before;
    for (int i = 1; i <= 7; ++i) before.push_back(s.d.phi(i));
    const auto psi = s.d.psi();
    s.d.prepare(0.37, 6);
    s.d.predict(solution(t), s.p);
    s.d.restore();
    for (int i = 1; i <= 7; ++i)
        EXPECT_LT((s.d.phi(i) - before[i - 1]).lpNorm<Eigen::Infinity>(),
                  1e-13 * (1 + before[i - 1].norm()))
            << "phi(" << i << ")";
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(s.d.psi()[i], psi[i], 1e-15) << "psi(" << i << ")";
}

}  // namespace
