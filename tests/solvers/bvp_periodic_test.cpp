// Periodic boundary-value problems, g(ya, yb) = ya - yb: a linear oscillator forced by a square
// wave (its periodic solution in closed form), the autonomous van der Pol oscillator over its
// period, a period with no orbit near the seed, and a problem whose collocation Jacobian is
// singular. Also the behaviour of the residual estimate next to a jump of f.
#include <cmath>
#include <iostream>

#include <Eigen/LU>
#include <gtest/gtest.h>

#include "solvers/bvp.hpp"
#include "solvers/bvp/stages.hpp"
#include "solvers/ode.hpp"

namespace solvers {
namespace {

const BcFunction periodic = [](const Vector& ya, const Vector& yb, Vector& g) { g = ya - yb; };
const BcJacobianFunction periodicJacobian = [](const Vector&, const Vector&, Matrix& A, Matrix& B) {
    A.setIdentity();
    B = -Matrix::Identity(A.rows(), A.cols());
};

// u'' + c u' + u = s(t), s = 1 for the first 12 h of every 24 h, 0 for the rest (a light schedule
// of 12:12), as y = (u, u'). Between switches z' = A z + b s with A = [0 1; -1 -c], b = (0, 1),
// and e^{tA} = e^{-ct/2} [cos(wt) I + sin(wt)/w (A + c/2 I)], w = sqrt(1 - c^2/4). The periodic
// solution starts at z0 with (I - E_24) z0 = E_12 A^-1 (E_12 - I) b.
struct SquareWaveOscillator {
    static constexpr double c = 0.3;
    Matrix A = (Matrix(2, 2) << 0, 1, -1, -c).finished();
    Vector b = (Vector(2) << 0, 1).finished();

    static double light(double t) { return std::fmod(t, 24.0) < 12 ? 1 : 0; }
    /// The periodic solve of y' = f from zero on 18 points: no mesh point on the switch at 12 h;
    /// f also jumps at 24 h, the last point.
    static BvpResult solve(const RhsFunction& f, const BvpOptions& options) {
        const Vector x = Vector::LinSpaced(18, 0, 24);
        return solveBvp(f, periodic, periodicJacobian, x, Matrix::Zero(2, x.size()), options);
    }
    static BvpOptions options(double RelTol) {
        BvpOptions options;
        options.RelTol = RelTol;
        options.AbsTol = RelTol * 1e-3;
        return options;
    }
    RhsFunction f() const {
        return [](double t, const Vector& y, Vector& d) {
            d[0] = y[1];
            d[1] = light(t) - c * y[1] - y[0];
        };
    }
    Matrix E(double t) const {
        const double w = std::sqrt(1 - c * c / 4);
        const Matrix I = Matrix::Identity(2, 2);
        return std::exp(-c * t / 2) * (std::cos(w * t) * I + std::sin(w * t) / w * (A + c / 2 * I));
    }
    Vector lit(double t, const Vector& z) const {  // z(t) from z(0) = z with s = 1
        return E(t) * z + A.inverse() * (E(t) - Matrix::Identity(2, 2)) * b;
    }
    Vector exact(double t) const {
        const Matrix I = Matrix::Identity(2, 2);
        const Vector z0 = (I - E(24)).inverse() * (E(12) * A.inverse() * (E(12) - I) * b);
        return t <= 12 ? lit(t, z0) : Vector(E(t - 12) * lit(12, z0));
    }
};

TEST(PeriodicBvp, SquareWaveForcedOscillatorConvergesAroundTheSwitches) {
    const SquareWaveOscillator problem;
    for (const double RelTol : {1e-3, 1e-6}) {
        SCOPED_TRACE(RelTol);
        BvpOptions options = SquareWaveOscillator::options(RelTol);
        options.NMax = 2000;
        clearLastWarning();
        const BvpResult r = SquareWaveOscillator::solve(problem.f(), options);
        EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
        double error = 0;
        for (Eigen::Index j = 0; j < r.x.size(); ++j)
            error = std::max(error, (r.y.col(j) - problem.exact(r.x[j])).cwiseAbs().maxCoeff());
        EXPECT_LE(error, 10 * RelTol);
        EXPECT_LE((r.y.col(0) - r.y.col(r.x.size() - 1)).cwiseAbs().maxCoeff(), options.AbsTol);
        EXPECT_LE(r.x.size(), RelTol > 1e-4 ? 200 : 1500);
        const Eigen::Index M = r.x.size();
        std::cout << "[ counts   ] square-wave oscillator, RelTol " << RelTol << ": " << r.x.size()
                  << " points, shortest subinterval "
                  << (r.x.tail(M - 1) - r.x.head(M - 1)).minCoeff() << ", "
                  << r.stats.newtonIterations << " Newton iterations, " << r.stats.meshModifications
                  << " mesh modifications, error " << error << "\n";
    }
}

// With the switch at 12 h a breakpoint (and 24 h the end), each subinterval sees f from its own
// side: the collocation is smooth on each and the mesh need not pile up in front of a switch.
TEST(PeriodicBvp, SquareWaveForcedOscillatorWithABreakpointHasNoPileUp) {
    const SquareWaveOscillator problem;
    for (const double RelTol : {1e-3, 1e-6}) {
        SCOPED_TRACE(RelTol);
        BvpOptions options = SquareWaveOscillator::options(RelTol);
        options.Breakpoints = {36, 12, 0, 12};  // outside the interval or repeated: no matter
        options.Monodromy = true;
        long atSwitch = 0, justBefore = 0;
        const RhsFunction f = [&](double t, const Vector& y, Vector& d) {
            atSwitch += t == 12;
            justBefore += t == std::nextafter(12.0, 0.0);
            problem.f()(t, y, d);
        };
        clearLastWarning();
        const BvpResult r = SquareWaveOscillator::solve(f, options);
        EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
        double error = 0;
        for (Eigen::Index j = 0; j < r.x.size(); ++j)
            error = std::max(error, (r.y.col(j) - problem.exact(r.x[j])).cwiseAbs().maxCoeff());
        EXPECT_LE(error, RelTol);
        const Eigen::Index M = r.x.size();
        EXPECT_EQ((r.x.array() == 12).count(), 1);
        EXPECT_GT(atSwitch, 0);
        EXPECT_EQ(justBefore, atSwitch);  // both sides of the one mesh point, always together
        const double shortest = (r.x.tail(M - 1) - r.x.head(M - 1)).minCoeff();
        EXPECT_GT(shortest, 1e-3);  // without the breakpoint: 1e-5 and less
        EXPECT_LE(M, RelTol > 1e-4 ? 120 : 700);
        EXPECT_LE(r.stats.meshModifications, 4);
        // The forcing does not enter the linearisation: the map over 24 h is e^{24 A}.
        EXPECT_LE((r.monodromy - problem.E(24)).cwiseAbs().maxCoeff(),
                  RelTol * problem.E(24).norm());
        std::cout << "[ counts   ] square-wave oscillator, breakpoint at 12 h, RelTol " << RelTol
                  << ": " << M << " points, shortest subinterval " << shortest << ", "
                  << r.stats.newtonIterations << " Newton iterations, " << r.stats.meshModifications
                  << " mesh modifications, error " << error << "\n";
    }
}

// Next to a jump the residual is O(jump) on part of the subinterval however short it is, so only
// a norm that shrinks with the subinterval can fall below the tolerance there. y' = s(x) with s
// jumping at x = 1/3, y exact: the interpolant is exact away from the jump, and on the subinterval
// that holds it the estimate is sqrt(h) times a constant of the jump's relative position, which
// repeats when h is divided by 4.
TEST(ResidualEstimate, ShrinksLikeTheRootOfHNextToAJump) {
    const RhsFunction f = [](double x, const Vector&, Vector& d) { d[0] = x < 1.0 / 3 ? 1 : 0; };
    BvpOptions options;
    const bvp::Problem p = bvp::plainProblem(f, periodic, periodicJacobian, options, 1);
    std::vector<double> atJump;
    for (Eigen::Index intervals = 4; intervals <= 256; intervals *= 4) {
        bvp::Collocation c;
        c.x = Vector::LinSpaced(intervals + 1, 0, 1);
        bvp::markOneSided(p, c);
        c.y.resize(1, c.x.size());
        for (Eigen::Index j = 0; j < c.x.size(); ++j) c.y(0, j) = std::min(c.x[j], 1.0 / 3);
        ASSERT_TRUE(bvp::collocationResidual(p, c));
        const Vector e = bvp::residualEstimate(p, c);
        Eigen::Index where = 0;
        atJump.push_back(e.maxCoeff(&where));
        EXPECT_LE(c.x[where], 1.0 / 3);
        EXPECT_GT(c.x[where + 1], 1.0 / 3);
        EXPECT_EQ((e.array() > 1e-9 * e.maxCoeff()).count(), 1);  // elsewhere: rounding only
    }
    for (std::size_t k = 1; k < atJump.size(); ++k) EXPECT_NEAR(atJump[k - 1] / atJump[k], 2, 1e-9);
}

// van der Pol, mu = 1: autonomous, so its periodic solutions over the exact period form a family
// of phase shifts. Seeded from one period of a forward integration on the cycle.
constexpr double kVanDerPolPeriod = 6.6632868593231301896996820305;

RhsFunction vanDerPol() {
    return [](double, const Vector& y, Vector& d) {
        d[0] = y[1];
        d[1] = (1 - y[0] * y[0]) * y[1] - y[0];
    };
}

struct Seed {
    Vector x;
    Matrix y;
};

Seed forwardSeed(double period, double RelTol) {
    OdeOptions options;
    options.RelTol = 1e-10;
    options.AbsTol = 1e-12;
    const Vector start = (Vector(2) << 2, 0).finished();
    const OdeResult settle =
        solveOde(Method::DormandPrince45, vanDerPol(), 0, 20 * kVanDerPolPeriod, start, options);
    const Vector onCycle = Eigen::Map<const Vector>(settle.state(settle.size() - 1), 2);
    options.RelTol = RelTol;
    options.AbsTol = RelTol * 1e-3;
    const OdeResult one =
        solveOde(Method::DormandPrince45, vanDerPol(), 0, period, onCycle, options);
    Seed s{Vector(static_cast<Eigen::Index>(one.size())),
           Matrix(2, static_cast<Eigen::Index>(one.size()))};
    for (std::size_t k = 0; k < one.size(); ++k) {
        s.x[static_cast<Eigen::Index>(k)] = one.t[k];
        s.y.col(static_cast<Eigen::Index>(k)) = Eigen::Map<const Vector>(one.state(k), 2);
    }
    return s;
}

class VanDerPolSeed : public ::testing::TestWithParam<double> {};

TEST_P(VanDerPolSeed, OverItsPeriodReturnsAClosedOrbit) {
    const Seed seed = forwardSeed(kVanDerPolPeriod, GetParam());
    BvpOptions options;
    clearLastWarning();
    const BvpResult r = solveBvp(vanDerPol(), periodic, periodicJacobian, seed.x, seed.y, options);
    EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
    const Eigen::Index M = r.x.size();
    const Vector gap = r.y.col(0) - r.y.col(M - 1);
    EXPECT_LE(gap.cwiseAbs().maxCoeff(), options.AbsTol);
    // Still the cycle: the amplitude of u on the van der Pol cycle (mu = 1) is 2.00861986.
    EXPECT_NEAR(r.y.row(0).maxCoeff(), 2.00861986, 1e-3);
    std::cout << "[ counts   ] van der Pol, seed of " << seed.x.size() << " points (forward RelTol "
              << GetParam() << "): " << M << " points, " << r.stats.newtonIterations
              << " Newton iterations, " << r.stats.meshModifications
              << " mesh modifications, start-end gap " << gap.cwiseAbs().maxCoeff() << "\n";
}

INSTANTIATE_TEST_SUITE_P(ForwardIntegrations, VanDerPolSeed, ::testing::Values(1e-3, 1e-6));

// 2 % longer than the period: there is no periodic solution near the seed.
TEST(PeriodicBvp, VanDerPolOverAWrongPeriodWarns) {
    const Seed seed = forwardSeed(1.02 * kVanDerPolPeriod, 1e-6);
    BvpOptions options;
    options.NMax = 500;
    clearLastWarning();
    const BvpResult r = solveBvp(vanDerPol(), periodic, periodicJacobian, seed.x, seed.y, options);
    EXPECT_NE(lastWarning().identifier, "");
    EXPECT_LE(r.x.size(), 500);
}

// y' = 0 with y(a) = y(b): every constant solves it, and the collocation Jacobian, whose rows
// Phi_i = y_{i+1} - y_i sum to minus the boundary rows, is singular.
TEST(PeriodicBvp, SingularCollocationJacobianIsAnError) {
    const RhsFunction f = [](double, const Vector&, Vector& d) { d.setZero(); };
    const Vector x = Vector::LinSpaced(6, 0, 1);
    try {
        const Matrix ramp = Matrix::Ones(2, 1) * x.transpose();  // not yet a solution
        solveBvp(f, periodic, periodicJacobian, x, ramp, {});
        ADD_FAILURE() << "no error";
    } catch (const SolverError& e) {
        EXPECT_STREQ(e.what(), "The collocation Jacobian is singular.");
    }
}

}  // namespace
}  // namespace solvers
