// What a found periodic solution gives beyond its values: the periodic adjoint (the phase
// response of an autonomous orbit) and the derivatives with respect to outside quantities.
// Stuart-Landau, z' = (mu + i omega) z - (1 + i beta) |z|^2 z, has all of them in closed form;
// van der Pol's phase response is checked against displacements integrated forward; a forced
// linear decay against the derivative of its closed-form periodic solution.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "solvers/bvp.hpp"
#include "solvers/ode.hpp"

namespace solvers {
namespace {

const double pi = std::acos(-1.0);

// An autonomous oscillator y' = F(y; q) with its Jacobian and dF/dq.
struct Autonomous {
    std::function<void(const Vector& y, Vector& d)> F;
    std::function<void(const Vector& y, Matrix& J)> J;
    std::function<void(const Vector& y, Matrix& dq)> dFdq;  // empty: no quantities
    Eigen::Index nq = 0;
    Vector onCycle;
    double period;
};

// The cycle is |z|^2 = mu, run at Omega = omega - beta mu, so T = 2 pi / Omega; the asymptotic
// phase theta - beta ln(r / sqrt(mu)) grows at Omega everywhere, so in hours
// Z = (-y - beta x, x - beta y) / (Omega r^2), and the other multiplier is exp(-2 mu T).
struct StuartLandau {
    double mu = 0.5, omega = 2, beta = 0.8;
    double Omega() const { return omega - beta * mu; }
    double period() const { return 2 * pi / Omega(); }
    // dT/d(mu, omega, beta) of T = 2 pi / (omega - beta mu).
    Vector periodDerivatives() const {
        const double s = 2 * pi / (Omega() * Omega());
        return (Vector(3) << s * beta, -s, s * mu).finished();
    }
    Vector Z(const Vector& y) const {
        const double r2 = y.squaredNorm();
        return (Vector(2) << -y[1] - beta * y[0], y[0] - beta * y[1]).finished() / (Omega() * r2);
    }
    Autonomous oscillator() const {
        const double m = mu, w = omega, b = beta;
        return {[=](const Vector& y, Vector& d) {
                    const double r2 = y.squaredNorm();
                    d[0] = m * y[0] - w * y[1] - r2 * (y[0] - b * y[1]);
                    d[1] = w * y[0] + m * y[1] - r2 * (b * y[0] + y[1]);
                },
                [=](const Vector& y, Matrix& J) {
                    const double x = y[0], v = y[1], r2 = y.squaredNorm();
                    J << m - 2 * x * (x - b * v) - r2, -w - 2 * v * (x - b * v) + b * r2,
                        w - 2 * x * (b * x + v) - b * r2, m - 2 * v * (b * x + v) - r2;
                },
                [](const Vector& y, Matrix& dq) {
                    const double r2 = y.squaredNorm();
                    dq << y[0], -y[1], r2 * y[1], y[1], y[0], -r2 * y[0];
                },
                3,
                (Vector(2) << std::sqrt(mu), 0).finished(),
                period()};
    }
};

Autonomous vanDerPol() {
    return {[](const Vector& y, Vector& d) {
                d[0] = y[1];
                d[1] = (1 - y[0] * y[0]) * y[1] - y[0];
            },
            [](const Vector& y, Matrix& J) { J << 0, 1, -2 * y[0] * y[1] - 1, 1 - y[0] * y[0]; },
            {},
            0,
            (Vector(2) << 2.00861986, 0).finished(),
            6.6632868593231301896996820305};
}

OdeResult integrate(const Autonomous& o, double T, const Vector& y0, double RelTol) {
    OdeOptions options;
    options.RelTol = RelTol;
    options.AbsTol = RelTol * 1e-2;
    const RhsFunction F = [&o](double, const Vector& y, Vector& d) { o.F(y, d); };
    return solveOde(Method::DormandPrince45, F, 0, T, y0, options);
}

Vector lastState(const OdeResult& r) {
    return Eigen::Map<const Vector>(r.state(r.size() - 1), static_cast<Eigen::Index>(r.n));
}

// The free-period problem as a user of the library poses it: y' = T F(y) on [0, 1] from the
// seed y on the mesh x with the period T0, g = (ya - yb, (ya - y*) . F(y*)), the adjoint and
// dF/dq asked, and the monodromy when `monodromy`.
BvpResult freeOrbitFrom(const Autonomous& o, const Vector& x, const Matrix& y, double T0,
                        bool monodromy = true);

// From a forward seed of 1.03 periods.
BvpResult freeOrbit(const Autonomous& o) {
    const OdeResult seed = integrate(o, 1.03 * o.period, o.onCycle, 1e-5);
    const auto N = static_cast<Eigen::Index>(seed.size());
    const Eigen::Index n = o.onCycle.size();
    Vector x(N);
    Matrix y(n, N);
    for (Eigen::Index k = 0; k < N; ++k) {
        x[k] = seed.t[static_cast<std::size_t>(k)] / seed.t.back();
        y.col(k) = Eigen::Map<const Vector>(seed.state(static_cast<std::size_t>(k)), n);
    }
    return freeOrbitFrom(o, x, y, 1.03 * o.period);
}

BvpResult freeOrbitFrom(const Autonomous& o, const Vector& x, const Matrix& y, double T0,
                        bool monodromy) {
    const Eigen::Index n = y.rows();
    const Vector anchor = y.col(0);
    Vector normal(n);
    o.F(anchor, normal);
    const ParamRhsFunction f = [&o](double, const Vector& yv, const Vector& p, Vector& d) {
        o.F(yv, d);
        d *= p[0];
    };
    const ParamBcFunction bc = [=](const Vector& ya, const Vector& yb, const Vector&, Vector& g) {
        g.head(n) = ya - yb;
        g[n] = (ya - anchor).dot(normal);
    };
    const ParamBcJacobianFunction bcjac = [=](const Vector&, const Vector&, const Vector&,
                                              Matrix& A, Matrix& B, Matrix&) {
        A.topRows(n).setIdentity();
        A.row(n) = normal.transpose();
        B.topRows(n) = -Matrix::Identity(n, n);
    };
    BvpOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    options.NMax = 5000;
    options.Monodromy = monodromy;
    options.Adjoint = true;
    options.FJacobianParams = [&o, n](double, const Vector& yv, const Vector& p, Matrix& J,
                                      Matrix& Jp) {
        o.J(yv, J);
        J *= p[0];
        Vector fy(n);
        o.F(yv, fy);
        Jp.col(0) = fy;
    };
    if (o.nq > 0) {
        options.Sensitivities = o.nq;
        options.FSensitivity = [&o](double, const Vector& yv, const Vector& p, Matrix& dq) {
            o.dFdq(yv, dq);
            dq *= p[0];
        };
    }
    clearLastWarning();
    const BvpResult r = solveBvp(f, bc, bcjac, x, y, Vector::Constant(1, T0), options);
    EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
    return r;
}

TEST(PeriodicAdjoint, StuartLandauPeriodMultipliersPhaseResponseAndPeriodDerivatives) {
    const StuartLandau sl;
    const Autonomous o = sl.oscillator();
    const BvpResult r = freeOrbit(o);
    ASSERT_EQ(r.p.size(), 1);
    const double T = r.p[0];
    EXPECT_NEAR(T, sl.period(), 1e-7 * sl.period());

    const Eigen::VectorXcd mu = r.monodromy.eigenvalues();
    const double small = std::min(std::abs(mu[0]), std::abs(mu[1]));
    const double large = std::max(std::abs(mu[0]), std::abs(mu[1]));
    EXPECT_NEAR(large, 1, 1e-6);
    EXPECT_NEAR(small, std::exp(-2 * sl.mu * sl.period()), 1e-6);

    // In hours the adjoint of the rescaled problem is T lambda.
    const Eigen::Index M = r.x.size();
    ASSERT_EQ(r.adjoint.rows(), 2);
    ASSERT_EQ(r.adjoint.cols(), M);
    double zError = 0, zSize = 0;
    for (Eigen::Index j = 0; j < M; ++j) {
        const Vector Z = T * r.adjoint.col(j), exact = sl.Z(r.y.col(j));
        zError = std::max(zError, (Z - exact).cwiseAbs().maxCoeff());
        zSize = std::max(zSize, exact.cwiseAbs().maxCoeff());
    }
    EXPECT_LE(zError, 1e-6 * zSize);

    // The last row of the sensitivity is dT/dq; y's rows vanish on this cycle of fixed phase
    // only where r is constant in q, so they are checked by the period alone here.
    ASSERT_EQ(r.sensitivity.rows(), 2 * M + 1);
    ASSERT_EQ(r.sensitivity.cols(), 3);
    const Vector dT = r.sensitivity.row(2 * M).transpose(), exactDT = sl.periodDerivatives();
    EXPECT_LE((dT - exactDT).cwiseAbs().maxCoeff(), 1e-6 * exactDT.cwiseAbs().maxCoeff())
        << dT.transpose() << "\nexact " << exactDT.transpose();
    // The radius sqrt(mu) moves with mu alone: dy/dmu at the start is y / (2 mu) radially
    // plus a shift along the cycle that the phase condition removes (none at the anchor).
    const Vector dy0 = r.sensitivity.col(0).head(2);
    EXPECT_NEAR(dy0.dot(r.y.col(0)) / r.y.col(0).squaredNorm(), 1 / (2 * sl.mu), 1e-6);
    std::cout << "[ figures  ] Stuart-Landau: period " << T << " (exact " << sl.period()
              << "), multipliers " << mu.transpose() << ", largest |Z - exact| " << zError << " of "
              << zSize << ", dT/dq " << dT.transpose() << " (exact " << exactDT.transpose()
              << ")\n";
}

// Newton may converge with a Jacobian it formed at an iterate far from the solution (a rough
// seed, corrections kept shrinking): the adjoint and the period's derivatives must still be the
// solution's. Seeds on circles off the cycle, on a mesh fine enough to be the last one.
TEST(PeriodicAdjoint, DerivativesFromARoughSeedAreTheSolutions) {
    const StuartLandau sl;
    const Autonomous o = sl.oscillator();
    for (const double radius : {1.0, 1.05, 0.9}) {
        SCOPED_TRACE(testing::Message() << "seed of radius " << radius << " sqrt(mu)");
        const Eigen::Index N = 400;
        const Vector x = Vector::LinSpaced(N, 0, 1);
        Matrix y(2, N);
        for (Eigen::Index k = 0; k < N; ++k)
            y.col(k) << std::cos(2 * pi * x[k]), std::sin(2 * pi * x[k]);
        y *= radius * std::sqrt(sl.mu);
        const BvpResult r = freeOrbitFrom(o, x, y, 1.02 * sl.period(), false);
        ASSERT_EQ(r.p.size(), 1);
        const double T = r.p[0];
        const Eigen::Index M = r.x.size();
        double zError = 0, zSize = 0;
        for (Eigen::Index j = 0; j < M; ++j) {
            const Vector exact = sl.Z(r.y.col(j));
            zError = std::max(zError, (T * r.adjoint.col(j) - exact).cwiseAbs().maxCoeff());
            zSize = std::max(zSize, exact.cwiseAbs().maxCoeff());
        }
        EXPECT_LE(zError, 1e-6 * zSize);
        const Vector dT = r.sensitivity.row(r.sensitivity.rows() - 1).transpose();
        const Vector exactDT = sl.periodDerivatives();
        EXPECT_LE((dT - exactDT).cwiseAbs().maxCoeff(), 1e-6 * exactDT.cwiseAbs().maxCoeff())
            << dT.transpose() << "\nexact " << exactDT.transpose();
    }
}

// A displacement d at phase t_j, carried forward K periods, leaves the state shifted along the
// cycle by the advance Z . d (hours): y_displaced(t) = y(t + Z . d), read off as the projection
// of the difference on the flow.
TEST(PeriodicAdjoint, VanDerPolPhaseResponseMatchesDisplacementsIntegratedForward) {
    const Autonomous o = vanDerPol();
    const BvpResult r = freeOrbit(o);
    const double T = r.p[0];
    const Eigen::Index M = r.x.size();
    constexpr double eps = 1e-5;
    constexpr int periods = 12;
    double worst = 0, largest = 0;
    for (Eigen::Index j = 0; j < M - 1; j += (M - 1) / 9) {
        const Vector start = r.y.col(j);
        const Vector Z = T * r.adjoint.col(j);
        const Vector plain = lastState(integrate(o, periods * T, start, 1e-12));
        Vector flow(2);
        o.F(plain, flow);
        for (Eigen::Index k = 0; k < 2; ++k) {
            Vector displaced = start;
            displaced[k] += eps;
            const Vector moved = lastState(integrate(o, periods * T, displaced, 1e-12));
            const double advance = (moved - plain).dot(flow) / flow.squaredNorm();
            worst = std::max(worst, std::abs(advance - eps * Z[k]));
            largest = std::max(largest, std::abs(advance));
        }
    }
    EXPECT_LE(worst, 1e-3 * largest);
    std::cout << "[ figures  ] van der Pol: largest |Z . d - direct advance| " << worst << " of "
              << largest << " (displacements of " << eps << ", " << periods << " periods)\n";
}

// y' = -a y + k s(t), s = 1 for the first 12 h of every 24 h: on its periodic solution
// y(0) = k (1 - e^{-12a}) e^{-12a} / (a (1 - e^{-24a})), y = k/a + (y(0) - k/a) e^{-a t} while lit,
// then y(12) e^{-a (t - 12)}. Its derivatives in (a, k) by central differences of that.
double forcedDecay(double t, double a, double k) {
    const double y0 =
        k * (1 - std::exp(-12 * a)) * std::exp(-12 * a) / (a * (1 - std::exp(-24 * a)));
    const double y12 = k / a + (y0 - k / a) * std::exp(-12 * a);
    return t < 12 ? k / a + (y0 - k / a) * std::exp(-a * t) : y12 * std::exp(-a * (t - 12));
}

TEST(PeriodicSensitivity, ForcedDecayMatchesTheClosedFormsDerivatives) {
    const double a = 0.2, k = 1.5;
    const auto s = [](double t) { return t < 12 ? 1.0 : 0.0; };
    const RhsFunction f = [&](double t, const Vector& y, Vector& d) {
        d[0] = -a * y[0] + k * s(t);
    };
    const BcFunction periodic = [](const Vector& ya, const Vector& yb, Vector& g) { g = ya - yb; };
    const BcJacobianFunction periodicJacobian = [](const Vector&, const Vector&, Matrix& A,
                                                   Matrix& B) {
        A.setIdentity();
        B = -Matrix::Identity(1, 1);
    };
    BvpOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    options.Breakpoints = {12};
    options.Sensitivities = 2;
    options.FSensitivity = [&](double t, const Vector& y, const Vector& p, Matrix& dq) {
        EXPECT_EQ(p.size(), 0);
        dq(0, 0) = -y[0];
        dq(0, 1) = s(t);
    };
    const Vector x = Vector::LinSpaced(25, 0, 24);
    clearLastWarning();
    const BvpResult r = solveBvp(f, periodic, periodicJacobian, x, Matrix::Zero(1, 25), options);
    ASSERT_EQ(lastWarning().identifier, "") << lastWarning().text;
    ASSERT_EQ(r.sensitivity.rows(), r.x.size());
    ASSERT_EQ(r.sensitivity.cols(), 2);
    constexpr double h = 1e-6;
    double worst = 0;
    for (Eigen::Index j = 0; j < r.x.size(); ++j) {
        const double t = std::nextafter(r.x[j], 0.0);  // the lit side at the switch
        const double da = (forcedDecay(t, a + h, k) - forcedDecay(t, a - h, k)) / (2 * h);
        const double dk = (forcedDecay(t, a, k + h) - forcedDecay(t, a, k - h)) / (2 * h);
        worst = std::max({worst, std::abs(r.sensitivity(j, 0) - da) / std::abs(da),
                          std::abs(r.sensitivity(j, 1) - dk) / std::abs(dk)});
    }
    EXPECT_LE(worst, 1e-5);

    // Functionals of the sensitivity by transposed solves: the value at one mesh point and the
    // trapezoidal sum over the mesh, against the same functionals of the whole sensitivity.
    const Eigen::Index atSwitch = std::find(r.x.begin(), r.x.end(), 12.0) - r.x.begin();
    ASSERT_LT(atSwitch, r.x.size());
    options.SensitivityWeights = [&](const Eigen::VectorXd& mesh, const Matrix& y, const Vector&) {
        Matrix w = Matrix::Zero(2, y.size());
        w(0, atSwitch) = 1;
        for (Eigen::Index j = 0; j + 1 < mesh.size(); ++j) {
            w(1, j) += (mesh[j + 1] - mesh[j]) / 2;
            w(1, j + 1) += (mesh[j + 1] - mesh[j]) / 2;
        }
        return w;
    };
    const Matrix expected = options.SensitivityWeights(r.x, r.y, r.p) * r.sensitivity;
    // With the pattern of df/dq the solver reads those entries alone, and the function may leave
    // an entry unset where it is zero (the light's, in the dark).
    for (const bool pattern : {false, true}) {
        SCOPED_TRACE(pattern ? "with the pattern of df/dq" : "without a pattern");
        if (pattern) {
            options.SensitivityPattern = {{0, 0}, {0, 1}};
            options.FSensitivity = [&](double t, const Vector& y, const Vector&, Matrix& dq) {
                dq(0, 0) = -y[0];
                if (s(t) != 0) dq(0, 1) = s(t);
            };
        }
        const BvpResult weighted =
            solveBvp(f, periodic, periodicJacobian, x, Matrix::Zero(1, 25), options);
        ASSERT_EQ(lastWarning().identifier, "") << lastWarning().text;
        ASSERT_EQ(weighted.x.size(), r.x.size());
        ASSERT_EQ(weighted.sensitivity.rows(), 2);
        ASSERT_EQ(weighted.sensitivity.cols(), 2);
        EXPECT_LE((weighted.sensitivity - expected).cwiseAbs().maxCoeff(),
                  1e-12 * expected.cwiseAbs().maxCoeff())
            << weighted.sensitivity << "\nexpected\n"
            << expected;
    }
}

}  // namespace
}  // namespace solvers
