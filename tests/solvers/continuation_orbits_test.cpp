// Orbit branches with special points known in closed form or by an independent computation:
// - the subcritical Hopf normal form with a quintic term, r' = r (mu - 1 + r^2 - r^4),
//   theta' = omega + r^2: orbits at mu = 1 + rho^2 - rho (rho = r^2), a fold of cycles at
//   mu = 3/4 (rho = 1/2, period 2 pi / (omega + 1/2)), the small unstable orbits shrinking onto
//   the Hopf point at mu = 1 (period 2 pi / omega);
// - forced linear systems whose multipliers cross the unit circle at mu = 1: one real through
//   -1 (period doubling), a complex pair (torus), and a real pair whose product passes 1 (a
//   neutral saddle, no special point);
// - the Stuart-Landau oscillator forced at the period T, z' = (1 + i w0) z - |z|^2 z + e e^(i 2pi
// t/T):
//   its 1:1 entrained orbits z = w e^(i 2pi t/T) have R = |w|^2 with R ((1 - R)^2 + nu^2) = e^2,
//   nu = w0 - 2 pi / T; the edges of entrainment are the folds of that closed curve, nu = +-e to
//   first order, solved here by Newton's method on the two polynomial equations; the same
//   edges in the plane of T and e are the fold curves.
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "solvers/continuation.hpp"

namespace solvers {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<OrbitPoint> labelled(const OrbitBranch& b, PointLabel label) {
    std::vector<OrbitPoint> found;
    for (const OrbitPoint& p : b.points)
        if (p.label == label) found.push_back(p);
    return found;
}

BvpOptions fine() {
    BvpOptions o;
    o.RelTol = 1e-7;
    o.AbsTol = 1e-10;
    o.NMax = 2000;
    return o;
}

// A circle of radius r around the origin (times k), of n points, starting at angle 0.
Matrix circle(const Vector& mesh, double radius, double sign = 1) {
    Matrix y(2, mesh.size());
    for (Eigen::Index j = 0; j < mesh.size(); ++j)
        y.col(j) << radius * std::cos(2 * kPi * mesh[j]),
            sign * radius * std::sin(2 * kPi * mesh[j]);
    return y;
}

struct NormalForm {
    double omega, k;  // k: the unit of the state
    OrbitProblem orbits() const {
        OrbitProblem p;
        p.freePeriod = true;
        const double w = omega, u = k;
        p.f = [w, u](double, const Vector& y, double mu, Vector& f) {
            const double a = y[0] / u, b = y[1] / u, rho = a * a + b * b;
            const double g = mu - 1 + rho - rho * rho, rot = w + rho;
            f[0] = u * (a * g - rot * b);
            f[1] = u * (b * g + rot * a);
        };
        return p;
    }
};

class SubcriticalHopf : public testing::TestWithParam<NormalForm> {};

TEST_P(SubcriticalHopf, FoldOfCyclesThenTheSmallOrbitsEndAtTheHopfPoint) {
    const NormalForm nf = GetParam();
    const OrbitProblem problem = nf.orbits();
    OrbitStart start;
    start.mesh = Vector::LinSpaced(30, 0, 1);
    start.y = nf.k * circle(start.mesh, 1);  // rho = 1 at mu = 1
    start.period = 2 * kPi / (nf.omega + 1);
    start.l = 1;
    ContinuationOptions options;
    options.target = 0.5;  // below the fold: the branch turns back and ends at the Hopf point
    options.maxPoints = 300;
    const OrbitBranch branch = continueOrbits(problem, start, options, fine());
    ASSERT_EQ(branch.end, BranchEnd::Equilibrium);
    const std::vector<OrbitPoint> folds = labelled(branch, PointLabel::Fold);
    ASSERT_EQ(folds.size(), 1u);
    EXPECT_NEAR(folds[0].l, 0.75, 1e-6 * 0.75);
    const double foldPeriod = 2 * kPi / (nf.omega + 0.5);
    EXPECT_NEAR(folds[0].period, foldPeriod, 1e-6 * foldPeriod);
    EXPECT_NEAR(folds[0].largestModulus, 1, 1e-6);
    const OrbitPoint& hopf = branch.points.back();
    EXPECT_EQ(hopf.label, PointLabel::Hopf);
    EXPECT_NEAR(hopf.l, 1, 1e-6);
    EXPECT_NEAR(hopf.period, 2 * kPi / nf.omega, 1e-6 * 2 * kPi / nf.omega);
    // The outer orbits are stable, the inner ones (rho < 1/2) unstable.
    for (const OrbitPoint& p : branch.points) {
        if (p.label != PointLabel::Regular) continue;
        const double rho = (p.y.col(0) / nf.k).squaredNorm();
        EXPECT_NEAR(p.l, 1 + rho * rho - rho, 1e-6) << rho;
        if (std::abs(rho - 0.5) > 1e-2) {
            EXPECT_EQ(p.largestModulus<1, rho> 0.5) << rho;
        }
    }
    EXPECT_TRUE(labelled(branch, PointLabel::PeriodDoubling).empty());
    EXPECT_TRUE(labelled(branch, PointLabel::Torus).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SubcriticalHopf,
                         testing::Values(NormalForm{1, 1}, NormalForm{2 * kPi / 24, 1e3},
                                         NormalForm{5, 1e-4}));

TEST(SubcriticalHopf, BranchFromTheHopfPoint) {
    const NormalForm nf{1.5, 1};
    const OrbitProblem problem = nf.orbits();
    EquilibriumProblem equilibria;
    equilibria.f = [&problem](const Vector& x, double mu, Vector& f) { problem.f(0, x, mu, f); };
    ContinuationOptions toHopf;
    toHopf.target = 1.5;
    const EquilibriumBranch eq = continueEquilibria(equilibria, Vector::Zero(2), 0.5, toHopf);
    const EquilibriumPoint* hopf = nullptr;
    for (const EquilibriumPoint& p : eq.points)
        if (p.label == PointLabel::Hopf) hopf = &p;
    ASSERT_NE(hopf, nullptr);
    EXPECT_NEAR(hopf->p, 1, 1e-6);
    ContinuationOptions options;
    options.target = 1.2;
    options.maxPoints = 300;
    options.stateScale = Vector::Ones(2);
    const OrbitStart start = orbitsFromHopf(equilibria, *hopf, 0.05, 30, options.stateScale);
    EXPECT_NEAR(start.period, 2 * kPi / 1.5, 1e-9);
    const OrbitBranch branch = continueOrbits(problem, start, options, fine());
    EXPECT_EQ(branch.end, BranchEnd::Target);
    const std::vector<OrbitPoint> folds = labelled(branch, PointLabel::Fold);
    ASSERT_EQ(folds.size(), 1u);
    EXPECT_NEAR(folds[0].l, 0.75, 1e-6 * 0.75);
    // At mu = 1.2 the stable orbit has rho^2 - rho = 0.2.
    const double rho = (1 + std::sqrt(1 + 0.8)) / 2;
    EXPECT_NEAR(branch.points.back().y.col(0).squaredNorm(), rho, 1e-6 * rho);
}

// Forced linear systems of period 1, y' = A(t, mu) (y - q(t)) + q'(t): the orbit is y = q, its
// multipliers those of A alone.
using Coefficients = std::function<Matrix(double t, double mu)>;
struct MultiplierCase {
    const char* name;
    Coefficients A;
    PointLabel expected;  // at mu = 1; Regular: none
};

// y = R(pi t) w with w' = diag(mu - 1, -1) w: monodromy R(pi) diag(e^(mu-1), e^-1), one real
// multiplier -e^(mu-1) through -1.
Matrix moebius(double t, double mu) {
    const double c = std::cos(kPi * t), s = std::sin(kPi * t);
    Matrix R(2, 2), J(2, 2), D(2, 2);
    R << c, -s, s, c;
    J << 0, -1, 1, 0;
    D << mu - 1, 0, 0, -1;
    return kPi * J + R * D * R.transpose();
}
// A complex pair e^(mu-1) e^(+-2i) through the unit circle.
Matrix focus(double, double mu) { return (Matrix(2, 2) << mu - 1, -2, 2, mu - 1).finished(); }
// Real multipliers e^(mu-1/2), e^(-1/2) whose product passes 1: a neutral saddle, no torus.
Matrix saddle(double, double mu) { return (Matrix(2, 2) << mu - 0.5, 0, 0, -0.5).finished(); }

class Multipliers : public testing::TestWithParam<MultiplierCase> {};

TEST_P(Multipliers, CrossingLocatedByItsTestFunction) {
    const MultiplierCase c = GetParam();
    auto q = [](double t) {
        return Vector{{0.3 * std::sin(2 * kPi * t) + 2, 0.3 * std::cos(2 * kPi * t) + 1}};
    };
    OrbitProblem problem;
    problem.f = [&c, q](double t, const Vector& y, double mu, Vector& f) {
        const Vector dq{{0.6 * kPi * std::cos(2 * kPi * t), -0.6 * kPi * std::sin(2 * kPi * t)}};
        f = c.A(t, mu) * (y - q(t)) + dq;
    };
    OrbitStart start;
    start.mesh = Vector::LinSpaced(40, 0, 1);
    start.y.resize(2, 40);
    for (Eigen::Index j = 0; j < 40; ++j) start.y.col(j) = q(start.mesh[j]);
    start.l = 0.7;
    ContinuationOptions options;
    options.target = 1.5;
    const OrbitBranch branch = continueOrbits(problem, start, options, fine());
    EXPECT_EQ(branch.end, BranchEnd::Target);
    for (const PointLabel label :
         {PointLabel::Fold, PointLabel::PeriodDoubling, PointLabel::Torus}) {
        const std::vector<OrbitPoint> found = labelled(branch, label);
        if (label != c.expected) {
            EXPECT_TRUE(found.empty()) << labelText(label);
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].l, 1, 1e-6);
        EXPECT_NEAR(found[0].largestModulus, 1, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Multipliers,
    testing::Values(MultiplierCase{"PeriodDoubling", moebius, PointLabel::PeriodDoubling},
                    MultiplierCase{"Torus", focus, PointLabel::Torus},
                    MultiplierCase{"NeutralSaddle", saddle, PointLabel::Regular}),
    [](const testing::TestParamInfo<MultiplierCase>& i) { return i.param.name; });

// The folds of R ((1 - R)^2 + nu^2) = e^2 with d/dR = 0, by Newton's method in (R, nu) from the
// first-order guess (1, sign e).
double entrainmentEdge(double e, double sign) {
    double R = 1, nu = sign * e;
    for (int k = 0; k < 50; ++k) {
        const double F = R * ((1 - R) * (1 - R) + nu * nu) - e * e;
        const double G = (1 - R) * (1 - R) + nu * nu - 2 * R * (1 - R);
        const double FR = G, Fn = 2 * R * nu, GR = -2 * (1 - R) - 2 * (1 - R) + 2 * R, Gn = 2 * nu;
        const double det = FR * Gn - Fn * GR;
        R -= (F * Gn - Fn * G) / det;
        nu -= (FR * G - F * GR) / det;
    }
    return nu;
}

// The oscillator forced at the period T on x = t / T in [0, 1]: y' = T f(T x, y), the forcing
// e e^(i 2 pi x).
void forcedOscillator(double w0, double x, const Vector& y, double T, double e, Vector& f) {
    const double rho = y.squaredNorm();
    f[0] = T * (y[0] - w0 * y[1] - rho * y[0] + e * std::cos(2 * kPi * x));
    f[1] = T * (y[1] + w0 * y[0] - rho * y[1] + e * std::sin(2 * kPi * x));
}

// Its stable entrained orbit at nu = 0: w = -r, (1 - r^2) r = e.
OrbitStart entrainedAtResonance(double w0, double e) {
    double r = 1;
    for (int k = 0; k < 50; ++k) r -= ((1 - r * r) * r - e) / (1 - 3 * r * r);
    OrbitStart start;
    start.mesh = Vector::LinSpaced(40, 0, 1);
    start.y = circle(start.mesh, -r);
    start.l = 2 * kPi / w0;
    return start;
}

struct ForcedCase {
    double w0, e;
};
class ForcedOscillator : public testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedOscillator, EntrainmentRangeBetweenTwoFolds) {
    const auto [w0, e] = GetParam();
    OrbitProblem problem;
    problem.Breakpoints = {};
    problem.f = [w0, e](double x, const Vector& y, double T, Vector& f) {
        forcedOscillator(w0, x, y, T, e, f);
    };
    const OrbitStart start = entrainedAtResonance(w0, e);
    ContinuationOptions options;
    options.target = 2 * kPi / (w0 - 3 * e);  // beyond the edge: the branch turns there
    const OrbitBranch branch = continueOrbits(problem, start, options, fine());
    // Round the closed curve of entrained orbits (stable, then saddles) once, back to the start.
    EXPECT_EQ(branch.end, BranchEnd::Closed);
    EXPECT_EQ(branch.points.back().l, start.l);
    EXPECT_NEAR((branch.points.back().y.col(0) - start.y.col(0)).norm(), 0, 1e-6);
    const std::vector<OrbitPoint> folds = labelled(branch, PointLabel::Fold);
    ASSERT_EQ(folds.size(), 2u);

    const double longest = 2 * kPi / (w0 - entrainmentEdge(e, 1));
    const double shortest = 2 * kPi / (w0 - entrainmentEdge(e, -1));
    EXPECT_NEAR(folds[0].l, longest, 1e-6 * longest);
    EXPECT_NEAR(folds[1].l, shortest, 1e-6 * shortest);
    // To first order the range is w0 +- e.
    EXPECT_NEAR(2 * kPi / folds[0].l, w0 - e, 2 * e * e);
    EXPECT_NEAR(2 * kPi / folds[1].l, w0 + e, 2 * e * e);
    EXPECT_NEAR(folds[0].multipliers[0].real(), 1, 1e-6);
}

// The edges in the plane of T and e: from a fold along T at e, its curve followed along e up
// and down lies on the exact edge at every point, each edge on its own side.
TEST_P(ForcedOscillator, FoldCurveFollowsTheEdgeAlongTheForcing) {
    const auto [w0, e] = GetParam();
    FoldProblem folds;
    folds.f = [w0](double x, const Vector& y, double T, double a, Vector& f) {
        forcedOscillator(w0, x, y, T, a, f);
    };
    folds.dfdy = [w0](double, const Vector& y, double T, double, Matrix& J) {
        const double rho = y.squaredNorm();
        J << 1 - rho - 2 * y[0] * y[0], -w0 - 2 * y[0] * y[1], w0 - 2 * y[0] * y[1],
            1 - rho - 2 * y[1] * y[1];
        J *= T;
    };
    OrbitProblem orbits;
    orbits.f = [w0, e](double x, const Vector& y, double T, Vector& f) {
        forcedOscillator(w0, x, y, T, e, f);
    };
    const OrbitStart start = entrainedAtResonance(w0, e);
    ContinuationOptions along;
    along.target = 2 * kPi / (w0 - 3 * e);
    const OrbitBranch branch = continueOrbits(orbits, start, along, fine());
    int edges = 0;
    for (std::size_t k = 1; k + 1 < branch.points.size(); ++k) {
        const OrbitPoint& fold = branch.points[k];
        if (fold.label != PointLabel::Fold) continue;
        ++edges;
        const double side = fold.l > start.l ? 1 : -1;  // the longer periods: nu > 0
        const FoldStart first = foldStart(branch, k, e);
        for (const double target : {3 * e, e / 2}) {
            ContinuationOptions o;
            o.target = target;
            const FoldCurve curve = continueFolds(folds, first, o, fine());
            ASSERT_EQ(curve.end, BranchEnd::Target) << side << " " << target;
            EXPECT_GT(curve.points.size(), 5u);
            EXPECT_EQ(curve.points.back().b, target);
            for (const FoldPoint& p : curve.points) {
                const double exact = 2 * kPi / (w0 - entrainmentEdge(p.b, side));
                EXPECT_NEAR(p.a, exact, 1e-6 * exact) << side << " at e = " << p.b;
                EXPECT_NEAR(p.multipliers[0].real(), 1, 1e-6) << side << " at e = " << p.b;
            }
        }
    }
    EXPECT_EQ(edges, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForcedOscillator,
                         testing::Values(ForcedCase{1, 0.02}, ForcedCase{2 * kPi / 24, 0.005}));

}  // namespace
}  // namespace solvers
