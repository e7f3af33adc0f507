// Unknown parameters and the monodromy matrix: the free-running period of autonomous oscillators
// (rescaled to [0, 1] with the period as the parameter and an anchor phase condition), and the
// Floquet multipliers of the orbits found, against closed forms and the variational equation.
#include <cmath>
#include <complex>
#include <iostream>
#include <string>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "solvers/bvp.hpp"
#include "solvers/ode.hpp"

namespace solvers {
namespace {

const double pi = std::acos(-1.0);

// An autonomous y' = F(y) with a known cycle, its Jacobian, and the period of the cycle.
struct Oscillator {
    std::string name;
    RhsFunction F;
    JacobianFunction J;
    Vector onCycle;  // a state on (or near) the cycle
    double period;
};

// Hopf normal form r' = r (1 - r^2), theta' = omega: the unit circle, period 2 pi / omega.
Oscillator hopf(double omega) {
    return {"Hopf normal form",
            [omega](double, const Vector& y, Vector& d) {
                const double r2 = y.squaredNorm();
                d[0] = y[0] * (1 - r2) - omega * y[1];
                d[1] = omega * y[0] + y[1] * (1 - r2);
            },
            [omega](double, const Vector& y, Matrix& J) {
                const double r2 = y.squaredNorm();
                J << 1 - r2 - 2 * y[0] * y[0], -omega - 2 * y[0] * y[1], omega - 2 * y[0] * y[1],
                    1 - r2 - 2 * y[1] * y[1];
            },
            (Vector(2) << 1, 0).finished(), 2 * pi / omega};
}

// van der Pol, mu = 1.
Oscillator vanDerPol() {
    return {"van der Pol",
            [](double, const Vector& y, Vector& d) {
                d[0] = y[1];
                d[1] = (1 - y[0] * y[0]) * y[1] - y[0];
            },
            [](double, const Vector& y, Matrix& J) {
                J << 0, 1, -2 * y[0] * y[1] - 1, 1 - y[0] * y[0];
            },
            (Vector(2) << 2.00861986, 0).finished(), 6.6632868593231301896996820305};
}

OdeResult integrate(const RhsFunction& f, double T, const Vector& y0, double RelTol = 1e-10) {
    OdeOptions options;
    options.RelTol = RelTol;
    options.AbsTol = RelTol * 1e-2;
    return solveOde(Method::DormandPrince45, f, 0, T, y0, options);
}

Vector lastState(const OdeResult& r) {
    return Eigen::Map<const Vector>(r.state(r.size() - 1), static_cast<Eigen::Index>(r.n));
}

// The flow map's Jacobian over [0, T] from y0: Phi' = J Phi, Phi(0) = I, beside y' = F(y).
Matrix variational(const Oscillator& o, const Vector& y0, double T) {
    const Eigen::Index n = y0.size();
    const RhsFunction both = [&](double t, const Vector& z, Vector& d) {
        const Vector y = z.head(n);
        Vector fy(n);
        o.F(t, y, fy);
        Matrix J(n, n);
        o.J(t, y, J);
        d.head(n) = fy;
        d.tail(n * n) = (J * z.tail(n * n).reshaped(n, n)).reshaped();
    };
    Vector z0(n + n * n);
    z0 << y0, Matrix::Identity(n, n).reshaped();
    return lastState(integrate(both, T, z0)).tail(n * n).reshaped(n, n);
}

struct FreePeriodCase {
    Oscillator o;
    double periodGuess;  // times the period
    bool analyticJacobian;
};

void PrintTo(const FreePeriodCase& c, std::ostream* os) {
    *os << c.o.name << ", period guess x " << c.periodGuess
        << (c.analyticJacobian ? ", analytic Jacobian" : "");
}

class FreePeriod : public ::testing::TestWithParam<FreePeriodCase> {};

// y' = T F(y) on [0, 1], g = (ya - yb, (ya - y*) . F(y*)): y* is the guess at 0, so the phase
// condition keeps the start on the plane through it normal to the flow.
TEST_P(FreePeriod, FindsThePeriodAndAMultiplierOne) {
    const FreePeriodCase& c = GetParam();
    const Oscillator& o = c.o;
    SCOPED_TRACE(o.name);
    const OdeResult seed = integrate(o.F, c.periodGuess * o.period, o.onCycle, 1e-4);
    const auto N = static_cast<Eigen::Index>(seed.size());
    Vector x(N);
    Matrix y(2, N);
    for (Eigen::Index k = 0; k < N; ++k) {
        x[k] = seed.t[static_cast<std::size_t>(k)] / seed.t.back();
        y.col(k) = Eigen::Map<const Vector>(seed.state(static_cast<std::size_t>(k)), 2);
    }
    const Vector anchor = y.col(0);
    Vector normal(2);
    o.F(0, anchor, normal);
    const ParamRhsFunction f = [&](double t, const Vector& yv, const Vector& p, Vector& d) {
        o.F(t, yv, d);
        d *= p[0];
    };
    const ParamBcFunction bc = [&](const Vector& ya, const Vector& yb, const Vector&, Vector& g) {
        g.head(2) = ya - yb;
        g[2] = (ya - anchor).dot(normal);
    };
    const ParamBcJacobianFunction bcjac = [&](const Vector&, const Vector&, const Vector&,
                                              Matrix& A, Matrix& B, Matrix&) {
        A.topRows(2).setIdentity();
        A.row(2) = normal.transpose();
        B.topRows(2) = -Matrix::Identity(2, 2);
    };
    BvpOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    options.Monodromy = true;
    if (c.analyticJacobian)
        options.FJacobianParams = [&](double t, const Vector& yv, const Vector& p, Matrix& J,
                                      Matrix& Jp) {
            o.J(t, yv, J);
            J *= p[0];
            Vector fy(2);
            o.F(t, yv, fy);
            Jp.col(0) = fy;
        };
    clearLastWarning();
    const Vector T0 = Vector::Constant(1, c.periodGuess * o.period);
    const BvpResult r = solveBvp(f, bc, bcjac, x, y, T0, options);
    EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
    ASSERT_EQ(r.p.size(), 1);
    EXPECT_NEAR(r.p[0], o.period, 1e-6 * o.period);
    ASSERT_EQ(r.monodromy.rows(), 2);
    ASSERT_EQ(r.monodromy.cols(), 2);
    const Matrix reference = variational(o, r.y.col(0), r.p[0]);
    EXPECT_LE((r.monodromy - reference).cwiseAbs().maxCoeff(), 1e-4 * reference.norm())
        << r.monodromy << "\nvariational:\n"
        << reference;
    const Eigen::VectorXcd mu = r.monodromy.eigenvalues();
    const double one = std::min(std::abs(mu[0] - 1.0), std::abs(mu[1] - 1.0));
    EXPECT_LE(one, 1e-5);
    std::cout << "[ counts   ] " << o.name << ", period guess x " << c.periodGuess << ", seed of "
              << N << " points: period " << r.p[0] << " (exact " << o.period << "), " << r.x.size()
              << " points, " << r.stats.newtonIterations << " Newton iterations, "
              << r.stats.jacobians << " Jacobians, " << r.stats.rhsEvals
              << " f evaluations, multipliers " << mu[0] << " " << mu[1] << "\n";
}

INSTANTIATE_TEST_SUITE_P(Oscillators, FreePeriod,
                         ::testing::Values(FreePeriodCase{hopf(2), 1.05, false},
                                           FreePeriodCase{hopf(2), 1.05, true},
                                           FreePeriodCase{vanDerPol(), 1.02, false},
                                           FreePeriodCase{vanDerPol(), 0.98, true}));

// n + np conditions are needed: one too few is caught before any work, with the counts named.
TEST(FreePeriod, BoundaryConditionsOfTheWrongCountAreAnError) {
    const Oscillator o = hopf(1);
    const ParamRhsFunction f = [&](double t, const Vector& y, const Vector& p, Vector& d) {
        o.F(t, y, d);
        d *= p[0];
    };
    const ParamBcFunction periodicOnly = [](const Vector& ya, const Vector& yb, const Vector&,
                                            Vector& g) { g = ya - yb; };
    const ParamBcJacobianFunction unused = [](const Vector&, const Vector&, const Vector&, Matrix&,
                                              Matrix&, Matrix&) {};
    const Vector x = Vector::LinSpaced(5, 0, 1);
    Matrix y(2, 5);
    for (Eigen::Index j = 0; j < 5; ++j)
        y.col(j) << std::cos(2 * pi * x[j]), std::sin(2 * pi * x[j]);
    try {
        solveBvp(f, periodicOnly, unused, x, y, Vector::Constant(1, 2 * pi));
        ADD_FAILURE() << "no error";
    } catch (const SolverError& e) {
        EXPECT_STREQ(
            e.what(),
            "The boundary conditions have 2 components; 2 states and 1 parameters need 3.");
    }
}

}  // namespace
}  // namespace solvers
