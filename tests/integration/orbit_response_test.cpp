// PRC.txt and Sensitivity.txt of the clock model, end to end, against independent computations:
// the phase response against small displacements of the orbit integrated forward, dT/dp against
// central differences of the search's own period; their forms, settings and lifecycle.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forcing/param_t.hpp"
#include "integration/model_ode.hpp"
#include "model/equations.hpp"
#include "support/example_dir.hpp"
#include "support/result_text.hpp"

namespace kesmor {
namespace {

using solvers::Vector;
using testing_support::ExampleDir;
using testing_support::lines;
using testing_support::numbers;

// The example laid out (in constant darkness without a temperature schedule when `dark`), seeded
// by 24 h of a forward run, with the search's settings.
void seedSearch(ExampleDir& run, bool dark, const std::string& settings) {
    auto lay = [&] {
        run.lay();
        if (dark) {
            run.dir.write("LD.txt", "0 0\n");
            std::filesystem::remove("Temp.txt");  // the directory is the current one
        }
    };
    lay();
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    lay();
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n" + settings);
}

// The tab-separated fields of a line as numbers ("nan" too).
std::vector<double> fields(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        v.push_back(std::strtod(field.c_str(), nullptr));
    return v;
}

std::vector<std::vector<double>> rowsOf(const std::string& text, std::size_t skip = 0) {
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> all = lines(text);
    for (std::size_t k = skip; k < all.size(); ++k) rows.push_back(fields(all[k]));
    return rows;
}

RunContext darkModel() {
    RunContext ctx = testing_support::entrainedContext();
    ctx.LD_DEF = Table();
    ctx.LD_DEF.appendRow({0, 0});
    return ctx;
}

Vector endOf(RunContext& ctx, const Vector& y0, double hours) {
    solvers::OdeOptions options;
    options.RelTol = 1e-11;
    options.AbsTol = 1e-14;
    const solvers::OdeResult r =
        solvers::solveOde(solvers::Method::DormandPrince45, modelRhs(ctx), 0, hours, y0, options);
    return Eigen::Map<const Vector>(r.state(r.size() - 1), 19);
}

// Each row: the time of Time.txt's row, Z . df/dL, Z with Z . f = 1; and a displacement d of the
// orbit's state, carried forward 15 cycles, leaves it advanced by Z . d hours along the orbit
// (the difference from the undisplaced run projected on the flow).
TEST(PhaseResponse, IsTheAdvanceOfDisplacementsIntegratedForward) {
    ExampleDir run;
    seedSearch(run, true, "period=free\nprc=1\n");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    const std::vector<std::string> times = lines(run.dir.read("Time.txt"));
    const std::vector<std::string> data = lines(run.dir.read("Data.txt"));
    const std::vector<std::vector<double>> prc = rowsOf(run.dir.read("PRC.txt"));
    ASSERT_EQ(prc.size(), times.size());
    const double T = numbers(times.back()).at(0) - numbers(times.front()).at(0);

    RunContext ctx = darkModel();
    double worstNormal = 0;
    for (std::size_t j = 0; j < prc.size(); ++j) {
        ASSERT_EQ(prc[j].size(), 21u);
        EXPECT_NEAR(prc[j][0], numbers(times[j]).at(0), 1e-6);
        const std::vector<double> y = numbers(data[j]);
        const Vector Z = Eigen::Map<const Vector>(prc[j].data() + 2, 19);
        Vector f(19), dfdL(19);
        derivatives(ctx, 0, y.data(), 19, f.data());
        lightDerivative(ctx, 0, y.data(), 19, dfdL.data());
        worstNormal = std::max(worstNormal, std::abs(Z.dot(f) - 1));
        EXPECT_NEAR(prc[j][1], Z.dot(dfdL), 1e-4 * std::abs(prc[j][1]) + 1e-9);  // y as %f wrote it
    }
    EXPECT_LE(worstNormal, 1e-3);

    double worst = 0, largest = 0;
    for (std::size_t j = 0; j + 1 < prc.size(); j += prc.size() / 6) {
        const std::vector<double> y = numbers(data[j]);
        const Vector start = Eigen::Map<const Vector>(y.data(), 19);
        const Vector plain = endOf(ctx, start, 15 * T);
        Vector flow(19);
        modelRhs(ctx)(0, plain, flow);
        for (const int k : {0, 4, 13}) {  // y(1), y(5), y(14)
            const double d = 1e-4 * std::abs(start[k]);
            Vector displaced = start;
            displaced[k] += d;
            const double advance =
                (endOf(ctx, displaced, 15 * T) - plain).dot(flow) / flow.squaredNorm();
            worst = std::max(worst, std::abs(advance - d * prc[j][2 + k]));
            largest = std::max(largest, std::abs(advance));
        }
    }
    EXPECT_LE(worst, 0.02 * largest);
    std::cout << "[ figures  ] clock model: largest |Z . f - 1| " << worstNormal
              << ", largest |Z . d - direct advance| " << worst << " of " << largest << "\n";
}

// The search in `d` (in constant darkness when `dark`) from the seed's Time.txt and Data.txt
// texts with parameter `number` at `value` and the further `settings`; it must find the orbit.
void searchAgain(ExampleDir& d, bool dark, const std::string& seedTime, const std::string& seedData,
                 std::size_t number, double value, const std::string& settings) {
    if (dark) {
        d.dir.write("LD.txt", "0 0\n");
        std::filesystem::remove("Temp.txt");  // the directory is the current one
    }
    d.parameter(number, value);
    d.dir.write("Time.txt", seedTime);
    d.dir.write("Data.txt", seedData);
    d.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n" + settings);
    EXPECT_EQ(d.kesmor({"model", "24"}).status, 0);
    EXPECT_EQ(d.returnMsg(), "Limit cycle found successfully!");
}

// dT/dp of Sensitivity.txt against (T(p (1 + h)) - T(p (1 - h))) / (2 h p) of the search itself.
TEST(PeriodSensitivity, IsTheCentralDifferenceOfTheSearchsPeriod) {
    ExampleDir run;
    seedSearch(run, true, "period=free\nsensitivity=1\n");
    const std::string seedTime = run.dir.read("Time.txt"), seedData = run.dir.read("Data.txt");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    const std::vector<std::string> text = lines(run.dir.read("Sensitivity.txt"));
    ASSERT_EQ(text.size(), 87u);
    EXPECT_EQ(text[0].substr(0, 46), "parameter\tdT_dp\trelative\tamplitude_1\tamplitude");
    const std::vector<std::vector<double>> rows = rowsOf(run.dir.read("Sensitivity.txt"), 1);
    const std::vector<double> params = testing_support::exampleNumbers("Params.txt");
    const std::vector<double> t = numbers(lines(run.dir.read("Time.txt")).back());
    const double T = t.at(0) - numbers(lines(run.dir.read("Time.txt")).front()).at(0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].size(), 22u) << k;
        EXPECT_EQ(rows[k][0], static_cast<double>(k + 1));
        EXPECT_NEAR(rows[k][2], params[k] / T * rows[k][1],
                    1e-7 * std::abs(rows[k][2]));                                   // T of %f
        for (std::size_t i = 19; i < 22; ++i) EXPECT_TRUE(std::isnan(rows[k][i]));  // y(17..19)
    }

    // The period and the peak-to-trough of y(1) of the orbit found at parameter `number` =
    // `value` (the trough and peak of the mesh's samples: close enough for a difference).
    const auto orbitAt = [&](std::size_t number, double value) {
        ExampleDir d;
        searchAgain(d, true, seedTime, seedData, number, value, "period=free\n");
        const std::vector<std::string> tt = lines(d.dir.read("Time.txt"));
        double low = INFINITY, high = -INFINITY;
        for (const std::string& line : lines(d.dir.read("Data.txt"))) {
            low = std::min(low, numbers(line).at(0));
            high = std::max(high, numbers(line).at(0));
        }
        return std::pair(numbers(tt.back()).at(0) - numbers(tt.front()).at(0), high - low);
    };
    constexpr double h = 1e-2;
    for (const std::size_t number : {1u, 2u, 4u, 25u, 50u, 70u}) {
        SCOPED_TRACE(number);
        const double p = params[number - 1];
        const auto [Tup, Aup] = orbitAt(number, p * (1 + h));
        const auto [Tdown, Adown] = orbitAt(number, p * (1 - h));
        const double difference = (Tup - Tdown) / (2 * h * p);
        EXPECT_NEAR(rows[number - 1][1], difference, 0.01 * std::abs(difference));
        // (p / A) dA/dp of y(1), in the amounts' own unit
        const double relative = (Aup - Adown) / (2 * h) / ((Aup + Adown) / 2);
        EXPECT_NEAR(rows[number - 1][3], relative, 0.1 * std::abs(relative) + 0.01);
    }
}

// The time of the highest peak of y(1) over one day from `y0` at time 0, the model as `ctx`
// holds it: the top of the parabola through the largest output point of a tight integration and
// its neighbours.
double peakTimeOfY1(RunContext& ctx, const Vector& y0) {
    solvers::OdeOptions options;
    options.RelTol = 1e-11;
    options.AbsTol = 1e-14;
    options.MaxStep = 0.05;
    const solvers::OdeResult r =
        solvers::solveOde(solvers::Method::DormandPrince45, modelRhs(ctx), 0, 24, y0, options);
    std::size_t k = 1;
    for (std::size_t j = 1; j + 1 < r.size(); ++j)
        if (r.state(j)[0] > r.state(k)[0]) k = j;
    const double t0 = r.t[k - 1], t1 = r.t[k], t2 = r.t[k + 1];
    const double d1 = (r.state(k)[0] - r.state(k - 1)[0]) / (t1 - t0);
    const double d2 = (r.state(k + 1)[0] - r.state(k)[0]) / (t2 - t1);
    return (t0 + t1) / 2 - d1 / (2 * (d2 - d1) / (t2 - t0));
}

// p dt_peak/dp of y(1) in the entrained orbit's Sensitivity.txt against central differences of
// the peak of orbits found at p (1 +- h), each carried over its day by a tight integration.
TEST(EntrainedSensitivity, PeakTimeIsTheCentralDifferenceOfTheFoundOrbits) {
    ExampleDir run;
    seedSearch(run, false, "sensitivity=1\n");
    const std::string seedTime = run.dir.read("Time.txt"), seedData = run.dir.read("Data.txt");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    const std::vector<std::vector<double>> rows = rowsOf(run.dir.read("Sensitivity.txt"), 1);
    const std::vector<double> params = testing_support::exampleNumbers("Params.txt");
    const auto peakAt = [&](std::size_t number, double value) {
        ExampleDir d;
        searchAgain(d, false, seedTime, seedData, number, value, "");
        const std::vector<double> first = numbers(lines(d.dir.read("Data.txt")).front());
        RunContext ctx = testing_support::entrainedContext();
        setBaseParameter(ctx, static_cast<int>(number), value);
        return peakTimeOfY1(ctx, Eigen::Map<const Vector>(first.data(), 19));
    };
    constexpr double h = 1e-2;
    for (const std::size_t number : {1u, 6u, 25u, 44u, 64u}) {
        SCOPED_TRACE(number);
        const double p = params[number - 1];
        const double shift = (peakAt(number, p * (1 + h)) - peakAt(number, p * (1 - h))) / (2 * h);
        EXPECT_NEAR(rows[number - 1][1], shift, 0.02 + 0.02 * std::abs(shift));
    }
}

// Newton's factors of the entrained example were formed one correction from the orbit found, so
// its sensitivities take them: Stats.txt counts no Jacobian more than without them.
TEST(OrbitFiles, SensitivitiesOfTheEntrainedExampleTakeNewtonsFactors) {
    const auto jacobians = [](const std::string& settings) {
        ExampleDir run;
        seedSearch(run, false, settings + "stats=1\n");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 0);
        EXPECT_EQ(run.returnMsg(), "Limit cycle found successfully!");
        return fields(lines(run.dir.read("Stats.txt")).at(1)).at(5);
    };
    EXPECT_EQ(jacobians("sensitivity=1\n"), jacobians(""));
}

TEST(OrbitFiles, OnlyForAFoundOrbitAndOnlyWhenAsked) {
    struct Case {
        const char* settings;
        bool dark;
        const char* file;
        const char* message;
        bool written;  // after a run that started with an old file of the name
    };
    const Case cases[] = {
        {"period=free\nprc=1\n", true, "PRC.txt", "Limit cycle found successfully!", true},
        {"NMax=5\nperiod=free\nprc=1\n", true, "PRC.txt",
         "BVS does not converge! Using seed instead.", false},
        {"sensitivity=1\n", false, "Sensitivity.txt", "Limit cycle found successfully!", true},
        {"NMax=5\nsensitivity=1\n", false, "Sensitivity.txt",
         "BVS does not converge! Using seed instead.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ExampleDir run;
        seedSearch(run, c.dark, c.settings);
        run.dir.write(c.file, "old\n");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 0);
        EXPECT_EQ(run.returnMsg(), c.message);
        EXPECT_EQ(run.dir.exists(c.file), c.written);
        if (c.written && std::string(c.file) == "Sensitivity.txt") {
            // The entrained orbit's columns: peak-time shifts, then amplitudes.
            const std::vector<std::string> text = lines(run.dir.read(c.file));
            ASSERT_EQ(text.size(), 87u);
            EXPECT_EQ(text[0].substr(0, 26), "parameter\tpeak_1\tpeak_2\tpe");
            EXPECT_NE(text[0].find("\tpeak_19\tamplitude_1\t"), std::string::npos);
            EXPECT_EQ(fields(text[1]).size(), 39u);
        }
    }
    // Without the settings, or with 0, the search knows neither file: old ones stay as they were.
    for (const char* settings : {"", "prc=0\nsensitivity=0\n"}) {
        ExampleDir run;
        seedSearch(run, false, settings);
        run.dir.write("PRC.txt", "old\n");
        run.dir.write("Sensitivity.txt", "old\n");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 0) << settings;
        EXPECT_EQ(run.dir.read("PRC.txt"), "old\n") << settings;
        EXPECT_EQ(run.dir.read("Sensitivity.txt"), "old\n") << settings;
    }
}

TEST(OrbitFiles, SettingErrorsComeBeforeTheSearchAndKeepTheSeed) {
    const std::pair<const char*, const char*> cases[] = {
        {"prc=yes\nperiod=free\n",
         "prc \"yes\" is not known: \"1\" writes the phase response of a found free-running orbit "
         "to PRC.txt, \"0\" does not."},
        {"sensitivity=2\n",
         "sensitivity \"2\" is not known: \"1\" writes the parameter sensitivities of a found "
         "orbit to Sensitivity.txt, \"0\" does not."},
        {"prc=1\n",
         "prc=1 needs period=free: the phase response belongs to the free-running orbit, and an "
         "orbit entrained by its forcing has none."},
    };
    for (const auto& [settings, message] : cases) {
        ExampleDir run;
        seedSearch(run, false, settings);
        const std::string seedTime = run.dir.read("Time.txt");
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 1) << settings;
        EXPECT_EQ(run.returnMsg(), message);
        ASSERT_TRUE(run.dir.exists("Time.txt"));
        EXPECT_EQ(run.dir.read("Time.txt"), seedTime);
        EXPECT_FALSE(run.dir.exists("PRC.txt"));
    }
}

}  // namespace
}  // namespace kesmor
