// The limit-cycle search on the shipped example (seed: 24 h of "ode45" under 12:12 light/dark from
// the example's initial state) next to the other way to the entrained orbit: integrating forward
// day after day until the state at a day's start repeats, to the same tolerance. The search runs
// without breakpoints and with the light switches as breakpoints, both with forward-difference
// Jacobians; with the model's exact Jacobian as well (as the program runs it); and with the
// monodromy matrix too (as with floquet=1); times are medians of interleaved rounds, as
// ratios to the forward integration to 1e-3.
#include "integration/limit_cycle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "integration/model_ode.hpp"
#include "support/entrained_example.hpp"

namespace {

using solvers::Matrix;
using solvers::Vector;

constexpr double kRelTol = 1e-3, kAbsTol = 1e-6;  // the search's tolerances
constexpr int kRepeats = 15;

// Median wall time of each of `works`, in milliseconds, over rounds that run every work once.
std::vector<double> interleavedMediansMs(const std::vector<std::function<void()>>& works) {
    std::vector<std::vector<double>> ms(works.size());
    for (int k = 0; k < kRepeats; ++k)
        for (std::size_t w = 0; w < works.size(); ++w) {
            const auto start = std::chrono::steady_clock::now();
            works[w]();
            ms[w].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    std::vector<double> medians;
    for (std::vector<double>& m : ms) {
        std::nth_element(m.begin(), m.begin() + kRepeats / 2, m.end());
        medians.push_back(m[kRepeats / 2]);
    }
    return medians;
}

// The moduli of the eigenvalues of m, largest first.
std::vector<double> multipliers(const Matrix& m) {
    const Eigen::VectorXcd mu = m.eigenvalues();
    std::vector<double> moduli;
    for (const std::complex<double>& v : mu) moduli.push_back(std::abs(v));
    std::sort(moduli.rbegin(), moduli.rend());
    return moduli;
}

// The example's initial state, every entry scaled by `scale` (1: as shipped; it is close to the
// entrained orbit already, so a scaled start shows a transient).
Vector initialState(double scale) {
    const std::vector<double> y = testing_support::exampleNumbers("States.txt");
    return scale * Eigen::Map<const Vector>(y.data(), 19);
}

solvers::OdeResult day(kesmor::RunContext& ctx, double start, const Vector& y0, double relTol,
                       double absTol) {
    solvers::OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = absTol;
    options.Refine = 1;
    options.StopTimes = kesmor::switchTimes(ctx, start, start + 24);
    return solvers::solveOde(solvers::Method::DormandPrince45, kesmor::modelRhs(ctx), start,
                             start + 24, y0, options);
}

Vector lastState(const solvers::OdeResult& r) {
    return Eigen::Map<const Vector>(r.state(r.size() - 1), 19);
}

// Days integrated until the state after a day differs from the state before it by at most
// max(rel |y|, abs) in every component; the integration runs at the same tolerances.
int daysUntilRepeat(double scale, double rel, double abs, Vector& y) {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    y = initialState(scale);
    for (int d = 1; d <= 19; ++d) {  // the schedule holds 20 days
        const Vector next = lastState(day(ctx, 24.0 * (d - 1), y, rel, abs));
        const bool repeats =
            ((next - y).array().abs() <= (rel * next.array().abs()).max(abs)).all();
        y = next;
        if (repeats) return d;
    }
    return -1;
}

double startError(const Vector& y) {
    double e = 0;
    for (int i = 0; i < 19; ++i) {
        const double ref = testing_support::kEntrainedStateAt240[static_cast<std::size_t>(i)];
        e = std::max(e, std::abs(y[i] - ref) / std::abs(ref));
    }
    return e;
}

void compare(double scale) {
    // The seed as the first run writes it: 24 h at the example's own settings.
    kesmor::RunContext seedCtx = testing_support::entrainedContext();
    const solvers::OdeResult seed = day(seedCtx, 0, initialState(scale), 1e-6, 1e-9);
    Vector x(static_cast<Eigen::Index>(seed.size()));
    Matrix y(19, x.size());
    for (std::size_t k = 0; k < seed.size(); ++k) {
        x[static_cast<Eigen::Index>(k)] = seed.t[k];
        y.col(static_cast<Eigen::Index>(k)) = Eigen::Map<const Vector>(seed.state(k), 19);
    }

    kesmor::RunContext ctx = testing_support::entrainedContext();
    struct Search {
        const char* label;
        solvers::BvpOptions options;
        solvers::BvpResult orbit;
    };
    std::vector<Search> searches(4);
    searches[0].label = "search without breakpoints, differences";
    searches[1].label = "search, breakpoints, differences";
    searches[1].options.Breakpoints = kesmor::switchTimes(ctx, x[0], x[x.size() - 1]);
    searches[2].label = "search as the program runs it";
    searches[2].options = searches[1].options;
    searches[2].options.FJacobian = kesmor::modelJacobian(ctx);
    searches[3].label = "search as run, with monodromy";
    searches[3].options = searches[2].options;
    searches[3].options.Monodromy = true;

    struct Forward {
        double rel, abs;
        const char* label;
        int days = 0;
        Vector state;
    };
    std::vector<Forward> forwards = {
        {kRelTol, kAbsTol, "forward until a day repeats to 1e-3, 1e-6", 0, {}},
        {1e-6, 1e-9, "forward until a day repeats to 1e-6, 1e-9", 0, {}}};
    std::vector<std::function<void()>> works;
    for (Forward& w : forwards)
        works.push_back([&w, scale] { w.days = daysUntilRepeat(scale, w.rel, w.abs, w.state); });
    for (Search& s : searches)
        works.push_back([&s, &ctx, &x, &y] {
            s.orbit = solvers::solveBvp(kesmor::modelRhs(ctx), kesmor::bc, kesmor::bcjac, x, y,
                                        s.options);
        });
    const std::vector<double> ms = interleavedMediansMs(works);

    std::printf(
        "\nstart: the example's initial state x %.1f; seed of %ld points (24 h, ode45 at "
        "1e-6)\n",
        scale, static_cast<long>(x.size()));
    std::printf("%-42s %8s %6s %7s %7s %6s %6s %9s %5s %9s %7s\n", "", "time ms", "ratio", "Newton",
                "Jacobi", "meshes", "points", "f evals", "days", "start err", "shortest");
    for (std::size_t w = 0; w < forwards.size(); ++w)
        std::printf("%-42s %8.2f %6.2f %7s %7s %6s %6s %9s %5d %9.1e %7s\n", forwards[w].label,
                    ms[w], ms[w] / ms[0], "-", "-", "-", "-", "-", forwards[w].days,
                    startError(forwards[w].state), "-");
    for (std::size_t k = 0; k < searches.size(); ++k) {
        const solvers::BvpResult& o = searches[k].orbit;
        const double t = ms[forwards.size() + k];
        const Eigen::Index M = o.x.size();
        std::printf("%-42s %8.2f %6.2f %7ld %7ld %6ld %6ld %9ld %5s %9.1e %7.1e\n",
                    searches[k].label, t, t / ms[0], o.stats.newtonIterations, o.stats.jacobians,
                    o.stats.meshes, static_cast<long>(M), o.stats.rhsEvals, "-",
                    startError(o.y.col(0)), (o.x.tail(M - 1) - o.x.head(M - 1)).minCoeff());
    }
    const std::vector<double> moduli = multipliers(searches[3].orbit.monodromy);
    std::printf("largest Floquet multipliers |mu|: %.4f %.4f %.4f %.4f\n", moduli[0], moduli[1],
                moduli[2], moduli[3]);
}

// In constant darkness the orbit's period is unknown: y' = T F(y) on [0, 1] with T a parameter,
// periodic, and the start kept on the plane through the seed's start normal to the flow. Seed:
// 24 h of ode45 at 1e-6 after 20 days of settling; baseline: those 20 days at 1e-3.
void freeRunning() {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    ctx.LD_DEF = kesmor::Table(0, 2);
    ctx.LD_DEF.appendRow({0.0, 0.0});  // dark from the start on
    const solvers::RhsFunction F = kesmor::modelRhs(ctx);
    solvers::OdeOptions settle;
    settle.RelTol = 1e-8;
    settle.AbsTol = 1e-11;
    const solvers::OdeResult settled =
        solvers::solveOde(solvers::Method::DormandPrince45, F, 0, 480, initialState(1), settle);
    solvers::OdeOptions seedOptions;
    seedOptions.RelTol = 1e-6;
    seedOptions.AbsTol = 1e-9;
    seedOptions.Refine = 1;
    const solvers::OdeResult seed = solvers::solveOde(solvers::Method::DormandPrince45, F, 0, 24,
                                                      lastState(settled), seedOptions);
    Vector x(static_cast<Eigen::Index>(seed.size()));
    Matrix y(19, x.size());
    for (std::size_t k = 0; k < seed.size(); ++k) {
        x[static_cast<Eigen::Index>(k)] = seed.t[k] / 24;
        y.col(static_cast<Eigen::Index>(k)) = Eigen::Map<const Vector>(seed.state(k), 19);
    }
    const Vector anchor = y.col(0);
    Vector normal(19);
    F(0, anchor, normal);
    const solvers::ParamRhsFunction f = [&F](double tau, const Vector& yv, const Vector& p,
                                             Vector& d) {
        F(tau * p[0], yv, d);
        d *= p[0];
    };
    const solvers::ParamBcFunction bc = [&](const Vector& ya, const Vector& yb, const Vector&,
                                            Vector& g) {
        g.head(19) = ya - yb;
        g[19] = (ya - anchor).dot(normal);
    };
    const solvers::ParamBcJacobianFunction bcjac = [&](const Vector&, const Vector&, const Vector&,
                                                       Matrix& A, Matrix& B, Matrix&) {
        A.topRows(19).setIdentity();
        A.row(19) = normal.transpose();
        B.topRows(19) = -Matrix::Identity(19, 19);
    };
    solvers::BvpOptions options;
    options.Monodromy = true;
    solvers::BvpResult orbit;
    solvers::OdeOptions forward;
    forward.RelTol = kRelTol;
    forward.AbsTol = kAbsTol;
    const std::vector<double> ms = interleavedMediansMs(
        {[&] {
             solvers::solveOde(solvers::Method::DormandPrince45, F, 0, 480, initialState(1),
                               forward);
         },
         [&] {
             orbit = solvers::solveBvp(f, bc, bcjac, x, y, Vector::Constant(1, 24.0), options);
         }});
    const std::vector<double> mu = multipliers(orbit.monodromy);
    std::printf(
        "\nconstant darkness, free period (seed of %ld points over 24 h):\n"
        "%-42s %8s %6s %7s %7s %6s %6s %9s %10s\n",
        static_cast<long>(x.size()), "", "time ms", "ratio", "Newton", "Jacobi", "meshes", "points",
        "f evals", "period h");
    std::printf("%-42s %8.2f %6.2f %7s %7s %6s %6s %9s %10s\n", "forward 20 days, 1e-3, 1e-6",
                ms[0], 1.0, "-", "-", "-", "-", "-", "-");
    std::printf("%-42s %8.2f %6.2f %7ld %7ld %6ld %6ld %9ld %10.5f\n",
                "search with the period unknown", ms[1], ms[1] / ms[0],
                orbit.stats.newtonIterations, orbit.stats.jacobians, orbit.stats.meshes,
                static_cast<long>(orbit.x.size()), orbit.stats.rhsEvals, orbit.p[0]);
    std::printf("largest Floquet multipliers |mu|: %.4f %.4f %.4f %.4f\n", mu[0], mu[1], mu[2],
                mu[3]);
}

}  // namespace

int main() {
    std::printf(
        "Limit-cycle search on the shipped example under 12:12 light/dark, next to forward\n"
        "integration (ode45 at the tolerances named) until the state at a day's start repeats.\n");
    compare(1.0);
    compare(1.5);
    std::printf(
        "\n(start err: largest relative difference of the state at a day's start from the\n"
        " entrained state of a RelTol 1e-12 integration; time: median of %d interleaved rounds;\n"
        " ratio: to the first row; shortest: shortest mesh subinterval, hours; days = -1: no\n"
        " repeat within the 19 days of the schedule)\n",
        kRepeats);
    freeRunning();
    return 0;
}
