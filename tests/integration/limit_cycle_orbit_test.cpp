// What the search gives a clock modeller, checked end to end against independent computations:
// an orbit without mesh pile-up at the switches that seeds itself again, the free-running period
// against forward integration, and the Floquet multipliers against the variational equation.
#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "integration/model_ode.hpp"
#include "support/example_dir.hpp"
#include "support/result_text.hpp"

namespace kesmor {
namespace {

using solvers::Matrix;
using solvers::Vector;
using testing_support::ExampleDir;
using testing_support::lines;
using testing_support::numbers;

constexpr const char* kConstantDarkness = "0 0\n";

// The example's inputs (in constant darkness without a temperature schedule when `dark`), a
// forward run of `seedHours` with "ode45" to seed the search, and the search's settings.
void seedSearch(ExampleDir& run, double seedHours, bool dark, const std::string& settings) {
    auto lay = [&] {
        run.lay();
        if (dark) {
            run.dir.write("LD.txt", kConstantDarkness);
            std::filesystem::remove("Temp.txt");  // the directory is the current one
        }
    };
    lay();
    ASSERT_EQ(run.kesmor({"model", std::to_string(seedHours)}).status, 0);
    lay();
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n" + settings);
}

std::vector<double> column(const std::string& text) {
    std::vector<double> values;
    for (const std::string& line : lines(text)) values.push_back(numbers(line).at(0));
    return values;
}

// The 19 multipliers of Floquet.txt, after checking its form: three numbers a line, the modulus
// that of the other two, largest first.
std::vector<std::complex<double>> floquetFile(const ExampleDir& run) {
    std::vector<std::complex<double>> mu;
    double previous = INFINITY;
    for (const std::string& line : lines(run.dir.read("Floquet.txt"))) {
        const std::vector<double> v = numbers(line);
        EXPECT_EQ(v.size(), 3u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        const std::complex<double> m(v.at(0), v.at(1));
        EXPECT_EQ(v.at(2), std::abs(m)) << line;
        EXPECT_LE(v.at(2), previous) << line;
        previous = v.at(2);
        mu.push_back(m);
    }
    EXPECT_EQ(mu.size(), 19u);
    return mu;
}

// The model's context with the example's parameters, 12:12 or constant darkness.
RunContext model(bool dark) {
    RunContext ctx = testing_support::entrainedContext();
    if (dark) {
        ctx.LD_DEF = Table();
        ctx.LD_DEF.appendRow({0, 0});
    }
    return ctx;
}

// The monodromy matrix by the variational equation Phi' = J(t, y) Phi, Phi(t0) = I, integrated
// with y from y0 over [t0, t0 + T] at RelTol 1e-10: independent of the collocation.
Matrix variationalMonodromy(bool dark, const std::vector<double>& y0, double t0, double T) {
    RunContext ctx = model(dark);
    const solvers::RhsFunction f = modelRhs(ctx);
    const solvers::JacobianFunction jac = modelJacobian(ctx);
    const Eigen::Index n = 19;
    Matrix J(n, n);
    Vector dy(n);
    const solvers::RhsFunction variational = [&](double t, const Vector& z, Vector& dz) {
        const Vector y = z.head(n);
        f(t, y, dy);
        jac(t, y, J);
        dz.head(n) = dy;
        Eigen::Map<Matrix>(dz.data() + n, n, n) = J * Eigen::Map<const Matrix>(z.data() + n, n, n);
    };
    Vector z0 = Vector::Zero(n + n * n);
    z0.head(n) = Eigen::Map<const Vector>(y0.data(), n);
    Eigen::Map<Matrix>(z0.data() + n, n, n).setIdentity();
    solvers::OdeOptions options;
    options.RelTol = 1e-10;
    options.AbsTol = 1e-12;
    options.StopTimes = switchTimes(ctx, t0, t0 + T);
    const solvers::OdeResult r =
        solvers::solveOde(solvers::Method::DormandPrince45, variational, t0, t0 + T, z0, options);
    EXPECT_EQ(r.t.back(), t0 + T);
    return Eigen::Map<const Matrix>(r.state(r.size() - 1) + n, n, n);
}

// Every multiplier of the file lies within `tolerance` of one of `reference`, and back.
// Returns the largest distance found, for the record.
double expectSameMultipliers(const std::vector<std::complex<double>>& file, const Matrix& M,
                             double tolerance) {
    const Eigen::VectorXcd ref = Eigen::EigenSolver<Matrix>(M, false).eigenvalues();
    auto nearest = [](std::complex<double> mu, auto begin, auto end) {
        double best = INFINITY;
        for (auto it = begin; it != end; ++it) best = std::min(best, std::abs(*it - mu));
        return best;
    };
    double largest = 0;
    for (const auto& mu : file) {
        const double d = nearest(mu, ref.data(), ref.data() + ref.size());
        EXPECT_LE(d, tolerance) << mu;
        largest = std::max(largest, d);
    }
    for (Eigen::Index k = 0; k < ref.size(); ++k) {
        const double d = nearest(ref[k], file.begin(), file.end());
        EXPECT_LE(d, tolerance) << ref[k];
        largest = std::max(largest, d);
    }
    return largest;
}

TEST(OrbitUnderLightDark, HasNoPileUpAtTheSwitchesAndSeedsTheSameOrbitAgain) {
    ExampleDir run;
    seedSearch(run, 24, false, "floquet=1\n");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    const std::string time = run.dir.read("Time.txt"), data = run.dir.read("Data.txt");
    const std::vector<double> t = column(time);
    for (std::size_t k = 1; k < t.size(); ++k)
        EXPECT_GE(t[k] - t[k - 1], 1e-3) << "between rows " << k << " and " << k + 1;
    EXPECT_EQ(t.front(), 0);
    EXPECT_EQ(t.back(), 24);

    // The orbit as written is a seed that the search finds again.
    run.lay();
    run.dir.write("Time.txt", time);
    run.dir.write("Data.txt", data);
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    EXPECT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    const auto before = lines(data), after = lines(run.dir.read("Data.txt"));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        const std::vector<double> a = numbers(before[k]), b = numbers(after[k]);
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_LE(std::abs(a[i] - b[i]), 1e-6 * std::abs(a[i]) + 1e-6) << k << ", " << i;
    }
}

TEST(OrbitUnderLightDark, FloquetMultipliersAreThoseOfTheVariationalEquation) {
    ExampleDir run;
    seedSearch(run, 24, false, "floquet=1\n");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    const std::vector<std::complex<double>> mu = floquetFile(run);
    const std::vector<double> y0 = numbers(lines(run.dir.read("Data.txt")).front());
    const double distance = expectSameMultipliers(mu, variationalMonodromy(false, y0, 0, 24), 1e-3);
    EXPECT_LT(std::abs(mu.front()), 1);  // entrained: a stable orbit
    std::cout << "[ counts   ] 12:12: largest modulus " << std::abs(mu.front())
              << ", multipliers at most " << distance << " from the variational equation's\n";
}

// The peak-to-peak period of y(1) over many cycles of a forward integration in constant darkness.
double forwardPeriod(const std::vector<double>& y0) {
    RunContext ctx = model(true);
    std::vector<double> times, values;
    solvers::OdeOptions options;
    options.RelTol = 1e-10;
    options.AbsTol = 1e-12;
    options.MaxStep = 0.25;
    options.Refine = 4;
    options.KeepOutputs = false;
    options.OutputFcn = [&](double t, const Vector& y, solvers::OutputKind kind) {
        if (kind != solvers::OutputKind::Done) {
            times.push_back(t);
            values.push_back(y[0]);
        }
        return 0;
    };
    solvers::solveOde(solvers::Method::DormandPrince45, modelRhs(ctx), 0, 40 * 24,
                      Eigen::Map<const Vector>(y0.data(), 19), options);
    // Each peak at the vertex of the parabola through the three samples around a local maximum
    // (where the slopes of its two chords, taken at their midpoints, interpolate to zero), after
    // the first five cycles.
    std::vector<double> peaks;
    for (std::size_t k = 1; k + 1 < values.size(); ++k) {
        if (times[k] < 5 * 24 || !(values[k] > values[k - 1] && values[k] >= values[k + 1]))
            continue;
        const double m1 = (times[k - 1] + times[k]) / 2, m2 = (times[k] + times[k + 1]) / 2;
        const double d1 = (values[k] - values[k - 1]) / (times[k] - times[k - 1]);
        const double d2 = (values[k + 1] - values[k]) / (times[k + 1] - times[k]);
        peaks.push_back(m1 + d1 * (m2 - m1) / (d1 - d2));
    }
    EXPECT_GE(peaks.size(), 30u);
    return (peaks.back() - peaks.front()) / static_cast<double>(peaks.size() - 1);
}

// (y0 - y*) . f(y*) in constant darkness: zero when y0 lies on the hyperplane through y*
// normal to the flow.
double phaseOffset(const std::vector<double>& yStar, const std::vector<double>& y0) {
    RunContext ctx = model(true);
    const Eigen::Map<const Vector> star(yStar.data(), 19), start(y0.data(), 19);
    Vector flow(19);
    modelRhs(ctx)(0, star, flow);
    return (start - star).dot(flow);
}

TEST(FreeRunningOrbit, PeriodIsTheForwardIntegrationsFromAWrongSeedInterval) {
    double forward = NAN;
    for (const double seedHours : {24.0, 22.0, 26.0}) {
        SCOPED_TRACE(seedHours);
        ExampleDir run;
        seedSearch(run, seedHours, true, "period=free\nfloquet=1\n");
        const std::vector<double> seedStart = numbers(lines(run.dir.read("Data.txt")).front());
        ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
        ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
        const std::vector<double> t = column(run.dir.read("Time.txt"));
        EXPECT_EQ(t.front(), 0);
        const double period = t.back();
        const std::vector<double> y0 = numbers(lines(run.dir.read("Data.txt")).front());
        // Any start on the orbit has the same period: what fixes the phase is the hyperplane
        // through the seed's first state normal to the flow there, which the start must lie on.
        const double offPlane = phaseOffset(seedStart, y0);
        EXPECT_LT(std::abs(offPlane), 1e-6);
        if (std::isnan(forward)) forward = forwardPeriod(y0);
        EXPECT_NEAR(period, forward, 2e-4);

        const std::vector<std::complex<double>> mu = floquetFile(run);
        EXPECT_NEAR(mu.front().real(), 1, 1e-4);  // the trivial multiplier along the flow
        EXPECT_LT(std::abs(mu[1]), 1);
        std::cout << std::setprecision(9) << "[ counts   ] darkness, seed of " << seedHours
                  << " h: period " << period << " (forward " << forward
                  << "), largest non-trivial modulus " << std::abs(mu[1])
                  << ", off the phase plane by " << offPlane;
        if (seedHours == 24)
            std::cout << ", multipliers at most "
                      << expectSameMultipliers(mu, variationalMonodromy(true, y0, 0, period), 1e-3)
                      << " from the variational equation's";
        std::cout << "\n";
    }
}

// The search's two settings: their errors, and Floquet.txt only for an orbit found.
TEST(SearchSettings, FreePeriodUnderASwitchIsAnErrorThatKeepsTheSeed) {
    struct Case {
        const char* LD;
        const char* pmpt;  // nullptr: none
        const char* message;
        const char* temp = nullptr;  // Temp.txt; nullptr: none
    };
    const Case cases[] = {
        {nullptr, nullptr,
         "The free-running period (period=free) needs constant conditions over the seed's "
         "interval [0, 24], but the light schedule (LD.txt) changes at t = 12."},
        {kConstantDarkness, "44 6.5 30 2 f\n",
         "The free-running period (period=free) needs constant conditions over the seed's "
         "interval [0, 24], but a window of parameter 44 (.pmpt) opens at t = 6.5."},
        {kConstantDarkness, nullptr,
         "The free-running period (period=free) needs constant conditions over the seed's "
         "interval [0, 24], but the temperature (Temp.txt) changes at t = 10.",
         "0 22\n10 25\n"},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        seedSearch(run, 24, c.LD != nullptr, "period=free\n");
        if (c.pmpt) run.dir.write("model.pmpt", c.pmpt);
        if (c.temp) run.dir.write("Temp.txt", c.temp);
        const std::string seedTime = run.dir.read("Time.txt");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 1);
        EXPECT_EQ(run.returnMsg(), c.message);
        ASSERT_TRUE(run.dir.exists("Time.txt"));
        EXPECT_EQ(run.dir.read("Time.txt"), seedTime);
        EXPECT_TRUE(run.dir.exists("Data.txt"));
    }
}

// A window without an end (off < on) changes nothing at its off: one that opens after the seed's
// interval leaves the conditions over it constant.
TEST(SearchSettings, FreePeriodPassesAnOpenEndedWindowWhoseOffLiesInsideTheSeed) {
    ExampleDir run;
    seedSearch(run, 24, true, "period=free\n");
    run.dir.write("model.pmpt", "44 30 6.5 2 f\n");
    EXPECT_EQ(run.kesmor({"model", "24"}).status, 0);
    EXPECT_EQ(run.returnMsg(), "Limit cycle found successfully!");
}

TEST(SearchSettings, ValuesOtherThanTheDefinedOnesAreErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"period=24\n",
         "period \"24\" is not known: \"free\" solves for the free-running period of the orbit; "
         "without a \"period\" line the period is the seed's interval."},
        {"floquet=yes\n",
         "floquet \"yes\" is not known: \"1\" writes the Floquet multipliers of a found orbit to "
         "Floquet.txt, \"0\" does not."},
    };
    for (const auto& [line, message] : cases) {
        ExampleDir run;
        seedSearch(run, 24, false, line);
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 1) << line;
        EXPECT_EQ(run.returnMsg(), message);
    }
}

TEST(SearchSettings, FloquetFileOnlyForAFoundOrbit) {
    struct Case {
        const char* settings;
        const char* message;
        bool floquetFile;  // after a run that started with an old Floquet.txt
    };
    const Case cases[] = {
        {"floquet=1\n", "Limit cycle found successfully!", true},
        {"NMax=5\nfloquet=1\n", "BVS does not converge! Using seed instead.", false},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        seedSearch(run, 24, false, c.settings);
        run.dir.write("Floquet.txt", "old\n");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 0) << c.settings;
        EXPECT_EQ(run.returnMsg(), c.message);
        EXPECT_EQ(run.dir.exists("Floquet.txt"), c.floquetFile) << c.settings;
        if (c.floquetFile) {
            EXPECT_NE(run.dir.read("Floquet.txt"), "old\n");
        }
    }
    // Without the setting, or with 0, the search knows no Floquet.txt: an old one stays as it was.
    for (const char* settings : {"", "floquet=0\n"}) {
        ExampleDir run;
        seedSearch(run, 24, false, settings);
        run.dir.write("Floquet.txt", "old\n");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 0) << settings;
        EXPECT_EQ(run.dir.read("Floquet.txt"), "old\n") << settings;
    }
}

// A seed of more times than groups fails the solve; it is written back as it was read, with no
// row that was not in it.
TEST(SeedWrittenBack, MoreTimesThanGroupsStayAsTheyWere) {
    ExampleDir run;
    seedSearch(run, 24, false, "");
    const auto time = lines(run.dir.read("Time.txt")), data = lines(run.dir.read("Data.txt"));
    std::string seedTime, seedData;
    for (std::size_t k = 0; k < 10; ++k) seedTime += time[k] + "\n";
    for (std::size_t k = 0; k < 9; ++k) seedData += data[k] + "\n";
    run.dir.write("Time.txt", seedTime);
    run.dir.write("Data.txt", seedData);
    EXPECT_EQ(run.kesmor({"model", "24"}).status, 0);
    EXPECT_EQ(run.returnMsg(), "Limit cycle not found! Using seed instead.");
    EXPECT_EQ(run.dir.read("Time.txt"), seedTime);
    EXPECT_EQ(run.dir.read("Data.txt"), seedData);
}

}  // namespace
}  // namespace kesmor
