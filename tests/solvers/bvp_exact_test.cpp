// Two-point boundary-value problems with exact solutions: accuracy and work of the adaptive
// solve, fourth-order convergence of the collocation on fixed meshes, the warning paths and the
// argument errors.
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "solvers/bvp.hpp"
#include "solvers/bvp/stages.hpp"

namespace solvers {
namespace {

// A second-order problem u'' = F(x, u, u') as y = (u, u'), with u(a) = ua, u(b) = ub.
struct TwoPoint {
    std::string name;
    double a, b, ua, ub;
    std::function<double(double, double, double)> F;
    std::function<double(double)> exact;    // u
    std::function<double(double)> guess;    // u
    std::function<double(double)> guessDu;  // u'

    RhsFunction f() const {
        return [F = F](double x, const Vector& y, Vector& d) {
            d[0] = y[1];
            d[1] = F(x, y[0], y[1]);
        };
    }
    BcFunction bc() const {
        return [ua = ua, ub = ub](const Vector& ya, const Vector& yb, Vector& g) {
            g[0] = ya[0] - ua;
            g[1] = yb[0] - ub;
        };
    }
    static BcJacobianFunction bcjac() {
        return [](const Vector&, const Vector&, Matrix& A, Matrix& B) {
            A << 1, 0, 0, 0;
            B << 0, 0, 1, 0;
        };
    }
    Vector uniformMesh(Eigen::Index points) const { return Vector::LinSpaced(points, a, b); }
    /// The adaptive solve from the guess on `points` uniform points.
    BvpResult solve(const BvpOptions& options, Eigen::Index points = 11) const {
        const Vector x = uniformMesh(points);
        return solveBvp(f(), bc(), bcjac(), x, guessOn(x), options);
    }
    Matrix guessOn(const Vector& x) const {
        Matrix y(2, x.size());
        for (Eigen::Index j = 0; j < x.size(); ++j) y.col(j) << guess(x[j]), guessDu(x[j]);
        return y;
    }
    double maxError(const Vector& x, const Matrix& y) const {
        double e = 0;
        for (Eigen::Index j = 0; j < x.size(); ++j)
            e = std::max(e, std::abs(y(0, j) - exact(x[j])));
        return e;
    }
};

// Bratu: u'' + e^u = 0, u(0) = u(1) = 0, u = -2 ln[cosh((x - 1/2) theta/2) / cosh(theta/4)] with
// theta = sqrt(2) cosh(theta/4); the two roots give the two solutions.
TwoPoint bratu(double theta, double amplitude) {
    const double pi = std::acos(-1.0);
    return {"Bratu theta = " + std::to_string(theta),
            0,
            1,
            0,
            0,
            [](double, double u, double) { return -std::exp(u); },
            [theta](double x) {
                return -2 * std::log(std::cosh((x - 0.5) * theta / 2) / std::cosh(theta / 4));
            },
            [=](double x) { return amplitude * std::sin(pi * x); },
            [=](double x) { return amplitude * pi * std::cos(pi * x); }};
}

// lambda u'' = u, u(0) = 1, u(1) = 0: a boundary layer of width sqrt(lambda) at x = 0.
TwoPoint boundaryLayer(double lambda) {
    const double s = std::sqrt(lambda);
    return {"boundary layer lambda = " + std::to_string(lambda),
            0,
            1,
            1,
            0,
            [lambda](double, double u, double) { return u / lambda; },
            [s](double x) {
                return (std::exp(-x / s) - std::exp((x - 2) / s)) / (1 - std::exp(-2 / s));
            },
            [](double x) { return 1 - x; },
            [](double) { return -1.0; }};
}

// eps u'' + x u' = 0, u(-1) = -2, u(1) = 0: an interior layer u = -1 + erf(x/sqrt(2 eps))/erf(...).
TwoPoint interiorLayer(double eps) {
    const double w = std::sqrt(2 * eps);
    return {"interior layer eps = " + std::to_string(eps),
            -1,
            1,
            -2,
            0,
            [eps](double x, double, double du) { return -x * du / eps; },
            [w](double x) { return -1 + std::erf(x / w) / std::erf(1 / w); },
            [](double x) { return x - 1; },
            [](double) { return 1.0; }};
}

const double kTheta1 = 1.517164599050757, kTheta2 = 10.938702772122106;

struct AdaptiveCase {
    TwoPoint problem;
    double RelTol;
    double maxError;         // bound on the error at the mesh points
    Eigen::Index maxPoints;  // work bound: the mesh the tolerance needs, with some room
};

void PrintTo(const AdaptiveCase& c, std::ostream* out) {
    *out << c.problem.name << " at RelTol " << c.RelTol;
}

class Adaptive : public ::testing::TestWithParam<AdaptiveCase> {};

TEST_P(Adaptive, MeetsTheToleranceWithAModestMesh) {
    const AdaptiveCase& c = GetParam();
    BvpOptions options;
    options.RelTol = c.RelTol;
    options.AbsTol = c.RelTol * 1e-3;
    options.NMax = 5000;
    clearLastWarning();
    const BvpResult r = c.problem.solve(options);
    EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
    EXPECT_EQ(r.warning.identifier, "");
    EXPECT_LE(r.stats.maxResidual, c.RelTol);
    const double error = c.problem.maxError(r.x, r.y);
    EXPECT_LE(error, c.maxError);
    EXPECT_LE(r.x.size(), c.maxPoints);
    EXPECT_EQ(r.x[0], c.problem.a);
    EXPECT_EQ(r.x[r.x.size() - 1], c.problem.b);
    std::cout << "[ counts   ] " << c.problem.name << ", RelTol " << c.RelTol << ": " << r.x.size()
              << " points, " << r.stats.newtonIterations << " Newton iterations, "
              << r.stats.jacobians << " Jacobians, " << r.stats.meshModifications
              << " mesh modifications, error " << error << "\n";
}

INSTANTIATE_TEST_SUITE_P(ExactSolutions, Adaptive,
                         ::testing::Values(AdaptiveCase{bratu(kTheta1, 0), 1e-3, 1e-4, 20},
                                           AdaptiveCase{bratu(kTheta2, 3), 1e-3, 1e-3, 60},
                                           AdaptiveCase{bratu(kTheta1, 0), 1e-6, 1e-8, 60},
                                           AdaptiveCase{boundaryLayer(1e-3), 1e-3, 1e-4, 80},
                                           AdaptiveCase{boundaryLayer(1e-3), 1e-6, 1e-7, 400},
                                           AdaptiveCase{interiorLayer(1e-4), 1e-3, 1e-3, 300},
                                           AdaptiveCase{interiorLayer(1e-4), 1e-6, 1e-6, 1500}));

// A two-point problem bound for the collocation stages, with tolerances so fine that Newton
// leaves only the truncation error.
struct FineCollocation {
    static BvpOptions fine() {
        BvpOptions options;
        options.RelTol = 1e-12;
        options.AbsTol = 1e-12;
        return options;
    }
    explicit FineCollocation(const TwoPoint& twoPoint)
        : problem(twoPoint),
          p(bvp::plainProblem(twoPoint.f(), twoPoint.bc(), TwoPoint::bcjac(), options, 2)) {}

    /// The collocation equations solved by Newton on a uniform mesh of `intervals` intervals.
    void solveOnUniformMesh(Eigen::Index intervals, bvp::Collocation& c) const {
        c.x = problem.uniformMesh(intervals + 1);
        c.y = problem.guessOn(c.x);
        bvp::markOneSided(p, c);
        ASSERT_TRUE(bvp::collocationResidual(p, c));
        bvp::CollocationJacobian jacobian(p);
        BvpStats stats;
        ASSERT_EQ(bvp::newton(p, c, jacobian, stats), bvp::NewtonOutcome::Converged);
    }

    const TwoPoint& problem;
    const BvpOptions options = fine();
    const bvp::Problem p;
};

// The collocation solution on fixed uniform meshes, Newton converged far below the truncation
// error: halving h divides the error at the mesh points by 2^4.
TEST(Collocation, ConvergesWithOrderFourOnFixedMeshes) {
    for (const TwoPoint& problem : {bratu(kTheta1, 0), boundaryLayer(1e-2)}) {
        SCOPED_TRACE(problem.name);
        const FineCollocation collocation(problem);
        std::vector<double> errors;
        for (Eigen::Index intervals = 8; intervals <= 128; intervals *= 2) {
            bvp::Collocation c;
            ASSERT_NO_FATAL_FAILURE(collocation.solveOnUniformMesh(intervals, c));
            errors.push_back(problem.maxError(c.x, c.y));
        }
        for (std::size_t k = 1; k < errors.size(); ++k) {
            const double order = std::log2(errors[k - 1] / errors[k]);
            std::cout << "[ order    ] " << problem.name << ": error " << errors[k]
                      << ", observed order " << order << "\n";
            EXPECT_NEAR(order, 4, 0.25) << "between meshes " << k - 1 << " and " << k;
        }
    }
}

// The residual estimate on a smooth problem behaves like h^3.5 (residual O(h^3), L2 over h).
TEST(ResidualEstimate, ShrinksLikeHToTheThreeAndAHalf) {
    const TwoPoint problem = bratu(kTheta1, 0);
    const FineCollocation collocation(problem);
    std::vector<double> largest;
    for (Eigen::Index intervals = 8; intervals <= 64; intervals *= 2) {
        bvp::Collocation c;
        ASSERT_NO_FATAL_FAILURE(collocation.solveOnUniformMesh(intervals, c));
        largest.push_back(bvp::residualEstimate(collocation.p, c).maxCoeff());
    }
    for (std::size_t k = 1; k < largest.size(); ++k)
        EXPECT_NEAR(std::log2(largest[k - 1] / largest[k]), 3.5, 0.25);
}

// The mesh modification on five points of [0, 1] with RelTol 1e-3: merges spare a one-sided
// point, NMax cuts the additions down to the largest estimates, and only a mesh that was cut
// already, or is at NMax, gives up.
TEST(MeshModification, KeepsOneSidedPointsAndCutsAdditionsToNMax) {
    struct Case {
        std::string name;
        std::vector<double> estimates;  // times RelTol
        Eigen::Index oneSidedPoint;     // besides the last
        bool cappedBefore;
        std::size_t NMax;
        std::vector<double> mesh;  // empty: none
        bool capped;
    };
    const std::vector<Case> cases = {
        {"all far below: merges around the one-sided point",
         {1e-6, 1e-6, 1e-6, 1e-6},
         1,
         false,
         100,
         {0, 0.25, 0.75, 1},
         false},
        {"one point each where asked, eight where asked most",
         {2, 1000, 3, 1},
         1,
         false,
         100,
         {0, 0.125, 0.25, 0.25 + 1.0 / 36, 0.25 + 2.0 / 36, 0.25 + 3.0 / 36, 0.25 + 4.0 / 36,
          0.25 + 5.0 / 36, 0.25 + 6.0 / 36, 0.25 + 7.0 / 36, 0.25 + 8.0 / 36, 0.5, 0.625, 0.75, 1},
         false},
        {"cut to NMax: the largest estimate first",
         {2, 1000, 3, 1},
         1,
         false,
         10,
         {0, 0.25, 0.25 + 0.25 / 6, 0.25 + 0.5 / 6, 0.25 + 0.75 / 6, 0.25 + 1.0 / 6,
          0.25 + 1.25 / 6, 0.5, 0.75, 1},
         true},
        {"cut before and asking for more", {2, 1000, 3, 1}, 1, true, 10, {}, false},
        {"at NMax and asking for more", {2, 1000, 3, 1}, 1, false, 5, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvp::Collocation col;
        col.x = Vector::LinSpaced(5, 0, 1);
        col.oneSided = {false, false, false, false, true};
        col.oneSided[static_cast<std::size_t>(c.oneSidedPoint)] = true;
        col.capped = c.cappedBefore;
        const Vector estimate = 1e-3 * Eigen::Map<const Vector>(c.estimates.data(), 4);
        const std::optional<bvp::ModifiedMesh> m = bvp::modifiedMesh(col, estimate, 1e-3, c.NMax);
        if (c.mesh.empty()) {
            EXPECT_FALSE(m.has_value());
            continue;
        }
        ASSERT_TRUE(m.has_value());
        const Vector expected =
            Eigen::Map<const Vector>(c.mesh.data(), static_cast<Eigen::Index>(c.mesh.size()));
        ASSERT_EQ(m->x.size(), expected.size()) << m->x.transpose();
        EXPECT_LE((m->x - expected).cwiseAbs().maxCoeff(), 1e-15) << m->x.transpose();
        EXPECT_EQ(m->capped, c.capped);
    }
}

// y' = 1 from the guess y = x on 101 points: the cubic through any two of them is exact, so
// either measure keeps only the ends and the breakpoints. A value off the line is kept with its
// neighbours by the values' measure; the residual's sees only the points it keeps.
TEST(Thinning, KeepsOnlyTheEndsAndBreakpointsOfAnExactGuess) {
    const BvpOptions options;
    bvp::Problem p{[](double, const Vector&, const Vector&, Vector& d) { d[0] = 1; },
                   {},
                   {},
                   {},
                   options,
                   1,
                   0,
                   {0.25, 0.5}};
    bvp::Collocation guess;
    guess.x = Vector::LinSpaced(101, 0, 1);
    guess.y = guess.x.transpose();
    bvp::markOneSided(p, guess);
    bvp::Collocation kinked = guess;
    kinked.y(0, 80) += 1e-2;  // at 0.8
    const Vector ends = (Vector(4) << 0, 0.25, 0.5, 1).finished();
    const Vector aroundTheKink = (Vector(7) << 0, 0.25, 0.5, 0.79, 0.8, 0.81, 1).finished();
    struct Case {
        const char* name;
        bvp::Thinning by;
        Vector kinkedMesh;
    };
    for (const Case& c : {Case{"by values", bvp::Thinning::ByValues, aroundTheKink},
                          Case{"by residual", bvp::Thinning::ByResidual, ends}}) {
        SCOPED_TRACE(c.name);
        const bvp::Collocation t = bvp::thinned(p, guess, c.by, 0.5);
        EXPECT_EQ(t.x, ends) << t.x.transpose();
        EXPECT_EQ(t.y, t.x.transpose());
        EXPECT_EQ(t.oneSided, (std::vector<bool>{false, true, true, true}));
        const Vector kinkedMesh = bvp::thinned(p, kinked, c.by, 0.5).x;
        ASSERT_EQ(kinkedMesh.size(), c.kinkedMesh.size()) << kinkedMesh.transpose();
        EXPECT_LE((kinkedMesh - c.kinkedMesh).cwiseAbs().maxCoeff(), 1e-15);
    }
}

// A guess whose values are zero, then grow by 1e200 a point: every residual estimate over the
// growing half overflows, of a reach of one point as of any longer one. The thinning ends,
// keeping each of those points, and takes the zeros as one subinterval.
TEST(Thinning, EndsWhereEveryDeviationOverflows) {
    const BvpOptions options;
    bvp::Problem p{[](double, const Vector&, const Vector&, Vector& d) { d[0] = 0; },
                   {},
                   {},
                   {},
                   options,
                   1,
                   0,
                   {}};
    bvp::Collocation guess;
    guess.x = Vector::LinSpaced(101, 0, 1);
    guess.y = Matrix::Zero(1, 101);
    for (Eigen::Index j = 50; j < 101; ++j) guess.y(0, j) = 1e200 * static_cast<double>(j - 49);
    bvp::markOneSided(p, guess);
    const bvp::Collocation t = bvp::thinned(p, guess, bvp::Thinning::ByResidual, 0.5);
    ASSERT_EQ(t.x.size(), 53) << t.x.transpose();
    EXPECT_EQ(t.x.head(2), Vector::LinSpaced(2, 0, 0.49)) << t.x.transpose();
    EXPECT_EQ(t.x.tail(51), guess.x.tail(51)) << t.x.transpose();
}

TEST(Bvp, AnalyticJacobianGivesTheSameSolutionWithFewerEvaluations) {
    const TwoPoint problem = bratu(kTheta2, 3);
    const Vector x = problem.uniformMesh(11);
    BvpOptions options;
    const BvpResult numeric =
        solveBvp(problem.f(), problem.bc(), TwoPoint::bcjac(), x, problem.guessOn(x), options);
    options.FJacobian = [](double, const Vector& y, Matrix& J) { J << 0, 1, -std::exp(y[0]), 0; };
    const BvpResult analytic =
        solveBvp(problem.f(), problem.bc(), TwoPoint::bcjac(), x, problem.guessOn(x), options);
    ASSERT_EQ(analytic.x.size(), numeric.x.size());
    EXPECT_LE((analytic.y - numeric.y).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_LT(analytic.stats.rhsEvals, numeric.stats.rhsEvals);
}

// Two forced Duffing oscillators, the second driven by the first, over the forcing's period: df/dy
// has 7 of 16 entries, and its products in the collocation Jacobian fill more. Their pattern must
// give every bit of the solution without it, and a pattern of another size is refused.
TEST(Bvp, JacobianPatternGivesTheSameSolutionBitForBit) {
    const RhsFunction f = [](double x, const Vector& y, Vector& d) {
        d << y[1], -y[0] - 0.5 * y[1] - 0.3 * std::pow(y[0], 3) + std::cos(x), y[3],
            -4 * y[2] - 0.3 * y[3] + y[0];
    };
    BvpOptions options;
    options.FJacobian = [](double, const Vector& y, Matrix& J) {
        J << 0, 1, 0, 0, -1 - 0.9 * y[0] * y[0], -0.5, 0, 0, 0, 0, 0, 1, 1, 0, -4, -0.3;
    };
    const BcFunction bc = [](const Vector& ya, const Vector& yb, Vector& g) { g = ya - yb; };
    const BcJacobianFunction bcjac = [](const Vector&, const Vector&, Matrix& A, Matrix& B) {
        A.setIdentity();
        B = -Matrix::Identity(4, 4);
    };
    const Vector x = Vector::LinSpaced(21, 0, 2 * M_PI);
    Matrix guess(4, x.size());
    for (Eigen::Index j = 0; j < x.size(); ++j)
        guess.col(j) << std::sin(x[j]), std::cos(x[j]), 0, 0;
    const BvpResult dense = solveBvp(f, bc, bcjac, x, guess, options);
    ASSERT_TRUE(dense.warning.identifier.empty()) << dense.warning.text;
    ASSERT_GT(dense.stats.newtonIterations, 1);  // the Jacobian steers more than one correction
    options.JacobianPattern = SparsityPattern::Zero(4, 4);
    for (const auto& [i, j] : {std::pair{0, 1}, {1, 0}, {1, 1}, {2, 3}, {3, 0}, {3, 2}, {3, 3}})
        options.JacobianPattern(i, j) = true;
    const BvpResult sparse = solveBvp(f, bc, bcjac, x, guess, options);
    EXPECT_EQ(sparse.stats.newtonIterations, dense.stats.newtonIterations);
    ASSERT_EQ(sparse.x.size(), dense.x.size());
    EXPECT_TRUE(sparse.x == dense.x);
    EXPECT_TRUE(sparse.y == dense.y) << (sparse.y - dense.y).cwiseAbs().maxCoeff();

    options.JacobianPattern = SparsityPattern::Ones(3, 4);
    try {
        solveBvp(f, bc, bcjac, x, guess, options);
        ADD_FAILURE() << "no error";
    } catch (const SolverError& e) {
        EXPECT_NE(std::string(e.what()).find("JacobianPattern"), std::string::npos) << e.what();
    }
}

// y' = s(x), s = 1 before x = 1/3 and 0 from there on, y(0) = 0: with a breakpoint at 1/3 each
// side's polynomial is exact, so the first mesh (the guess's, the breakpoint added where it is not
// a point yet) is final. Every count follows: a residual takes 2 N - 1 evaluations plus one per
// breakpoint (the subinterval ending there sees s just before it), the estimate 2 per subinterval.
TEST(Bvp, BreakpointResolvesAJumpOnTheFirstMeshWithExactCounts) {
    const double jump = 1.0 / 3;
    const RhsFunction f = [jump](double x, const Vector&, Vector& d) { d[0] = x < jump ? 1 : 0; };
    const BcFunction bc = [](const Vector& ya, const Vector&, Vector& g) { g[0] = ya[0]; };
    const BcJacobianFunction bcjac = [](const Vector&, const Vector&, Matrix& A, Matrix& B) {
        A << 1;
        B << 0;
    };
    BvpOptions options;
    options.FJacobian = [](double, const Vector&, Matrix& J) { J << 0; };
    options.Breakpoints = {jump};
    for (const Vector& x : {Vector(Vector::LinSpaced(5, 0, 1)),
                            Vector((Vector(4) << 0, jump, 2 * jump, 1).finished())}) {
        SCOPED_TRACE(x.size());
        const Eigen::Index N = x.size() + (x[1] == jump ? 0 : 1);
        clearLastWarning();
        const BvpResult r = solveBvp(f, bc, bcjac, x, Matrix::Zero(1, x.size()), options);
        EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
        ASSERT_EQ(r.x.size(), N);
        EXPECT_EQ((r.x.array() == jump).count(), 1);
        for (Eigen::Index j = 0; j < N; ++j) EXPECT_NEAR(r.y(0, j), std::min(r.x[j], jump), 1e-15);
        const long residual = 2 * N - 1 + 1, estimate = 2 * (N - 1);
        EXPECT_EQ(r.stats.rhsEvals, 1 + residual + residual + estimate);  // probe, guess, one step
        EXPECT_EQ(r.stats.newtonIterations, 1);
        EXPECT_EQ(r.stats.jacobians, 1);
        EXPECT_EQ(r.stats.meshes, 1);
        EXPECT_EQ(r.stats.meshModifications, 0);
        EXPECT_LE(r.stats.maxResidual, 1e-15);
    }
}

// RelTol 1e-6, AbsTol 1e-9 with at most NMax points.
BvpOptions oneInAMillion(std::size_t NMax) {
    BvpOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    options.NMax = NMax;
    return options;
}

TEST(Bvp, WarnsAndReturnsItsLastMeshWhenNMaxIsTooSmall) {
    const TwoPoint problem = boundaryLayer(1e-3);
    const BvpOptions options = oneInAMillion(100);  // the tolerance needs about 175
    clearLastWarning();
    const BvpResult r = problem.solve(options);
    EXPECT_EQ(lastWarning().identifier, "bvp:MeshLimit");
    EXPECT_FALSE(lastWarning().text.empty());
    EXPECT_EQ(r.warning.identifier, lastWarning().identifier);  // the result carries it too
    EXPECT_EQ(r.warning.text, lastWarning().text);
    EXPECT_LE(r.x.size(), 100);
    EXPECT_GT(r.x.size(), 11);  // it refined as far as it could
    EXPECT_EQ(r.y.cols(), r.x.size());
    EXPECT_GT(r.stats.maxResidual, options.RelTol);
}

// The estimates on the coarse meshes of the erf layer ask for far more points than the solution
// needs: the refinement must get there under a limit the final mesh fits.
TEST(Bvp, ReachesAFinalMeshThatFitsNMaxThroughCoarseOnes) {
    const TwoPoint problem = interiorLayer(1e-4);
    clearLastWarning();
    const BvpResult r = problem.solve(oneInAMillion(1000));
    EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
    EXPECT_LE(r.x.size(), 1000);
    EXPECT_LE(problem.maxError(r.x, r.y), 1e-6);
    std::cout << "[ counts   ] interior layer eps = 1e-4, RelTol 1e-6, NMax 1000: " << r.x.size()
              << " points, " << r.stats.meshes << " meshes, error " << problem.maxError(r.x, r.y)
              << "\n";
}

TEST(Bvp, WarnsAndReturnsTheGuessWhenItHasMorePointsThanNMax) {
    const TwoPoint problem = bratu(kTheta1, 0);
    const Vector x = problem.uniformMesh(11);
    BvpOptions options;
    options.NMax = 10;
    clearLastWarning();
    const Matrix guess = problem.guessOn(x);
    const BvpResult r = solveBvp(problem.f(), problem.bc(), TwoPoint::bcjac(), x, guess, options);
    EXPECT_EQ(lastWarning().identifier, "bvp:MeshLimit");
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, guess);
}

// With CoarsenGuess the guess's mesh is a guess too: a dense one, exact or rounded to six
// decimals as a file of results holds it, is solved on about the mesh the tolerance needs (also
// at a tolerance where the rounding swamps the residual over short reaches), one of more points
// than NMax is coarsened to fit instead of refused, and a breakpoint stays a point.
TEST(CoarsenGuess, SolvesADenseGuessOnTheMeshItsSolutionNeeds) {
    const double jump = 1.0 / 3;
    struct Case {
        const char* name;
        RhsFunction f;
        BcFunction bc;
        BcJacobianFunction bcjac;
        std::function<double(double)> exact;  // u, the first component
        std::function<Vector(double)> guess;  // the whole state
        std::vector<double> breakpoints;
        std::size_t NMax;
        double maxError;
        Eigen::Index maxPoints;
        // A smooth dense guess costs evaluations where the thinning tries its points, not at all
        // of them.
        long maxEvaluations = std::numeric_limits<long>::max();
        double RelTol = 1e-3;
    };
    const TwoPoint bratu1 = bratu(kTheta1, 0), layer = boundaryLayer(1e-2);
    auto exactState = [](const TwoPoint& problem) {
        return [problem](double x) {
            const double h = 1e-6;  // u' by a central difference of the exact u
            return Vector((Vector(2) << problem.exact(x),
                           (problem.exact(x + h) - problem.exact(x - h)) / (2 * h))
                              .finished());
        };
    };
    auto rounded = [](std::function<Vector(double)> guess) {
        return [guess](double x) {
            Vector y = guess(x);
            for (double& v : y) v = std::round(v * 1e6) / 1e6;
            return y;
        };
    };
    std::vector<Case> cases = {
        {"Bratu, exact on 2001 points",
         bratu1.f(),
         bratu1.bc(),
         TwoPoint::bcjac(),
         bratu1.exact,
         exactState(bratu1),
         {},
         5000,
         1e-4,
         20,
         400},
        {"Bratu, rounded on 2001 points",
         bratu1.f(),
         bratu1.bc(),
         TwoPoint::bcjac(),
         bratu1.exact,
         rounded(exactState(bratu1)),
         {},
         5000,
         1e-4,
         20,
         400},
        {"boundary layer, 2001 points under NMax 100",
         layer.f(),
         layer.bc(),
         TwoPoint::bcjac(),
         layer.exact,
         rounded(exactState(layer)),
         {},
         100,
         1e-4,
         100},
        {"a jump at a breakpoint",
         [jump](double x, const Vector&, Vector& d) { d[0] = x < jump ? 1 : 0; },
         [](const Vector& ya, const Vector&, Vector& g) { g[0] = ya[0]; },
         [](const Vector&, const Vector&, Matrix& A, Matrix& B) {
             A << 1;
             B << 0;
         },
         [jump](double x) { return std::min(x, jump); },
         [jump](double x) { return Vector::Constant(1, std::min(x, jump)); },
         {jump},
         5000,
         1e-14,
         4,  // the guess's kink, interpolated into the breakpoint, keeps the point after it
         300},
    };
    Case tight = cases[1];  // where the rounding swamps the residual estimates over short reaches
    tight.name = "Bratu, rounded on 2001 points, RelTol 1e-6";
    tight.RelTol = tight.maxError = 1e-6;
    tight.maxPoints = 100;
    tight.maxEvaluations = std::numeric_limits<long>::max();
    cases.push_back(tight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector x = Vector::LinSpaced(2001, 0, 1);
        Matrix guess(c.guess(0).size(), x.size());
        for (Eigen::Index j = 0; j < x.size(); ++j) guess.col(j) = c.guess(x[j]);
        BvpOptions options;
        options.NMax = c.NMax;
        options.RelTol = c.RelTol;
        options.Breakpoints = c.breakpoints;
        options.CoarsenGuess = true;
        clearLastWarning();
        const BvpResult r = solveBvp(c.f, c.bc, c.bcjac, x, guess, options);
        EXPECT_EQ(lastWarning().identifier, "") << lastWarning().text;
        EXPECT_LE(r.stats.maxResidual, options.RelTol);
        EXPECT_LE(r.x.size(), c.maxPoints);
        EXPECT_LE(r.stats.rhsEvals, c.maxEvaluations);
        double error = 0;
        for (Eigen::Index j = 0; j < r.x.size(); ++j)
            error = std::max(error, std::abs(r.y(0, j) - c.exact(r.x[j])));
        EXPECT_LE(error, c.maxError);
        for (const double b : c.breakpoints) EXPECT_EQ((r.x.array() == b).count(), 1) << b;
        std::cout << "[ counts   ] " << c.name << ": " << r.x.size() << " points, "
                  << r.stats.meshes << " meshes, " << r.stats.rhsEvals << " evaluations, error "
                  << error << "\n";
    }
}

// u'' + 4 e^u = 0 with u(0) = u(1) = 0 has no solution (the fold of the Bratu family lies at
// 3.51): Newton cannot converge on any mesh.
TEST(Bvp, WarnsWhenNewtonCannotConverge) {
    TwoPoint problem = bratu(kTheta1, 0);
    problem.F = [](double, double u, double) { return -4 * std::exp(u); };
    clearLastWarning();
    const BvpResult r = problem.solve({});
    EXPECT_EQ(lastWarning().identifier, "bvp:NewtonFailed") << lastWarning().text;
    EXPECT_EQ(r.warning.identifier, lastWarning().identifier);
    EXPECT_EQ(r.warning.text, lastWarning().text);
    EXPECT_LE(r.x.size(), 1000);
    EXPECT_EQ(r.y.cols(), r.x.size());
}

struct ArgumentCase {
    std::string name;
    Vector x;
    Eigen::Index rows, cols;
    RhsFunction f;
    std::string message;  // part of the error text
};

RhsFunction linearTwo() {
    return [](double, const Vector& y, Vector& d) {
        d[0] = y[1];
        d[1] = -y[0];
    };
}

std::vector<ArgumentCase> argumentCases() {
    const Vector uniform = Vector::LinSpaced(5, 0, 1);
    Vector repeated = uniform, decreasing = uniform;
    repeated[2] = repeated[1];
    decreasing[3] = 0.1;
    Vector nan = uniform;
    nan[2] = std::nan("");
    return {
        {"repeated point", repeated, 2, 5, linearTwo(), "does not increase strictly"},
        {"decreasing point", decreasing, 2, 5, linearTwo(), "does not increase strictly"},
        {"point not a number", nan, 2, 5, linearTwo(), "does not increase strictly"},
        {"one point", Vector::Zero(1), 2, 1, linearTwo(), "at least 2"},
        {"columns differ from points", uniform, 2, 4, linearTwo(), "4 columns for a mesh of 5"},
        {"f of more components than the guess", uniform, 2, 5,
         [](double, const Vector&, Vector& d) { d = Vector::Zero(3); }, "3 components"},
        {"f of fewer components than the guess", uniform, 3, 5,
         [](double, const Vector& y, Vector& d) {  // writes 2 of the 3 entries
             d[0] = y[1];
             d[1] = -y[0];
         },
         "not finite"},
        {"f not finite", uniform, 2, 5,
         [](double, const Vector&, Vector& d) { d.setConstant(std::nan("")); }, "not finite"},
    };
}

TEST(Bvp, RejectsBadArguments) {
    for (const ArgumentCase& c : argumentCases()) {
        SCOPED_TRACE(c.name);
        const BcFunction bc = [](const Vector& ya, const Vector& yb, Vector& g) { g = ya - yb; };
        const BcJacobianFunction bcjac = [](const Vector&, const Vector&, Matrix& A, Matrix& B) {
            A.setIdentity();
            B = -Matrix::Identity(A.rows(), A.cols());
        };
        try {
            solveBvp(c.f, bc, bcjac, c.x, Matrix::Ones(c.rows, c.cols), {});
            ADD_FAILURE() << "no error";
        } catch (const SolverError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Bvp, ErrorsOfTheRightHandSidePropagate) {
    const TwoPoint problem = bratu(kTheta1, 0);
    const Vector x = problem.uniformMesh(11);
    int calls = 0;
    const RhsFunction failing = [&](double t, const Vector& y, Vector& d) {
        if (++calls > 30) throw std::runtime_error("model failed");
        problem.f()(t, y, d);
    };
    EXPECT_THROW(solveBvp(failing, problem.bc(), TwoPoint::bcjac(), x, problem.guessOn(x), {}),
                 std::runtime_error);
}

}  // namespace
}  // namespace solvers
