// kesmor-branch as a user meets it: its command line, bad input, and branches of the shipped
// example in constant darkness, where the free orbit's branch in parameter 1 ends at the Hopf
// point that the steady state's branch finds, and no input file is touched.
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "support/example_dir.hpp"

namespace {

using testing_support::ExampleDir;
using testing_support::runProgram;

testing_support::ProgramResult branch(const std::vector<std::string>& words) {
    return runProgram(KESMOR_BRANCH_BINARY, words);
}

// Every file of the directory and its content.
std::map<std::string, std::string> snapshot(const testing_support::WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files[e.path().filename().string()] = dir.read(e.path().filename().string());
    return files;
}

// The columns of every line of a tab-separated file.
std::vector<std::vector<std::string>> table(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');) row.push_back(f);
        rows.push_back(row);
    }
    return rows;
}

constexpr const char* kUsage =
    "Usage: kesmor-branch DIR --parameter K --to VALUE [--from steady-state] [--out FILE]\n"
    "       kesmor-branch DIR --cycle period|photoperiod|light --to VALUE [--out FILE]\n"
    "       kesmor-branch DIR --cycle light|photoperiod --to VALUE --follow-fold [--out FILE]\n"
    "       kesmor-branch --help | -h\n";

TEST(BranchCommandLine, BadWordsGoToStderrWithTheUsageAndTouchNothing) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{}, "The first word is the run directory."},
        {{"--parameter", "1", "--to", "2"}, "The first word is the run directory."},
        {{"."}, "Name what to follow: either --parameter K or --cycle PROPERTY."},
        {{".", "--to", "2"}, "Name what to follow: either --parameter K or --cycle PROPERTY."},
        {{".", "--parameter", "1"}, "--to VALUE is missing: the value where the branch stops."},
        {{".", "--parameter", "1", "--cycle", "period", "--to", "2"},
         "Name what to follow: either --parameter K or --cycle PROPERTY."},
        {{".", "--parameter", "87", "--to", "2"},
         "--parameter \"87\" is not a parameter number, a whole number from 1 to 86."},
        {{".", "--parameter", "1.5", "--to", "2"},
         "--parameter \"1.5\" is not a parameter number, a whole number from 1 to 86."},
        {{".", "--parameter", "1", "--to", "nan"},
         "--to \"nan\" is not a number in decimal notation."},
        {{".", "--parameter", "1", "--to", "1e400"},
         "--to \"1e400\" is not a number in decimal notation."},
        {{".", "--parameter", "1", "--to"}, "--to needs a value."},
        {{".", "--parameter", "1", "--to", "2", "--to", "3"}, "--to is given twice."},
        {{".", "--cycle", "phase", "--to", "2"},
         "--cycle \"phase\" is none of period, photoperiod and light."},
        {{".", "--parameter", "1", "--to", "2", "--from", "orbit"},
         "--from \"orbit\": the one start besides the found orbit is steady-state."},
        {{".", "--cycle", "period", "--to", "2", "--from", "steady-state"},
         "--cycle follows an entrained orbit: it starts from the found orbit, not from a steady "
         "state."},
        {{".", "--parameter", "1", "--to", "2", "--out", ""}, "--out needs a file name."},
        {{".", "--parameter", "1", "--to", "2", "--follow-fold"},
         "--follow-fold follows the edges of entrainment along the light or the photoperiod: it "
         "goes with --cycle light or --cycle photoperiod."},
        {{".", "--cycle", "period", "--to", "2", "--follow-fold"},
         "--follow-fold follows the edges of entrainment along the light or the photoperiod: it "
         "goes with --cycle light or --cycle photoperiod."},
        {{".", "--parameter", "1", "--to", "2", "--verbose"},
         "\"--verbose\" is not an option of kesmor-branch."},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        const auto before = snapshot(run.dir);
        const auto result = branch(c.words);
        EXPECT_EQ(result.status, 3) << c.message;
        EXPECT_EQ(result.stderrText, std::string("kesmor-branch: ") + c.message + "\n" + kUsage);
        EXPECT_EQ(snapshot(run.dir), before) << c.message;
    }
}

TEST(BranchCommandLine, HelpAloneShowsTheUsage) {
    for (const char* word : {"--help", "-h"}) {
        const auto result = branch({word});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.stdoutText.rfind(kUsage, 0), 0u) << result.stdoutText;
    }
}

// The example in constant darkness: LD.txt of one dark row, no temperature.
void darkness(const ExampleDir& run) {
    run.dir.write("LD.txt", "0 0\n");
    std::filesystem::remove(run.dir.path() / "Temp.txt");
}

// The entrained orbit of 12:12 that a search finds from 24 h of the example, in Time.txt and
// Data.txt beside the example's inputs.
void entrainedOrbit(const ExampleDir& run) {
    run.settings();
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    run.lay();
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    run.lay();
    run.dir.write("Settings.txt", "NMax=1000\n");
}

// States.txt far from any steady state: a branch from it fails in the computation.
void noSteadyStateNear(const ExampleDir& run) {
    std::string states;
    for (int i = 0; i < 19; ++i) states += "-1\n";
    run.dir.write("States.txt", states);
}

TEST(BranchInput, ErrorsNameTheInputAndKeepEveryFile) {
    struct Case {
        const char* what;
        std::function<void(const ExampleDir&)> prepare;
        std::vector<std::string> words;
        std::string message;  // in ReturnMsg.txt
    };
    const std::vector<std::string> parameter1{".", "--parameter", "1", "--to", "0.5"};
    const Case cases[] = {
        {"no found orbit", [](const ExampleDir&) {}, parameter1,
         "Time.txt not found: kesmor-branch starts from the orbit of a limit-cycle search"},
        {"no .ops",
         [](const ExampleDir& r) { std::filesystem::remove(r.dir.path() / "model.ops"); },
         parameter1, "The run directory holds no .ops file"},
        {"two .ops", [](const ExampleDir& r) { r.dir.write("other.ops", "1\n"); }, parameter1,
         "The run directory holds several .ops files (model.ops, other.ops)"},
        {"outputs other than the states",
         [](const ExampleDir& r) {
             r.dir.write("model.ops", "1\n2\n");
             r.dir.write("Time.txt", "0\n1\n");
             r.dir.write("Data.txt", "1\t2\t\n1\t2\t\n");
         },
         parameter1, "The found orbit must hold the 19 state variables"},
        {"cycle on a free orbit",
         [](const ExampleDir& r) {
             darkness(r);
             std::string data;
             for (int k = 0; k < 2; ++k)
                 for (int i = 0; i < 19; ++i) data += "1\t";
             r.dir.write("Time.txt", "0\n24\n");
             r.dir.write("Data.txt", data);
         },
         {".", "--cycle", "period", "--to", "25"},
         "--cycle follows an orbit entrained by a light/dark cycle, but the light is constant"},
        {"no steady state",
         noSteadyStateNear,
         {".", "--parameter", "1", "--to", "0.5", "--from", "steady-state"},
         "No steady state near the state of States.txt at parameter 1 = 0.8719"},
        {"a result that is no file",
         [](const ExampleDir& r) { std::filesystem::create_directory(r.dir.path() / "out"); },
         {".", "--parameter", "1", "--to", "0.5", "--out", "out"},
         "/out is not a regular file: the branch is written only in place of one"},
        {"missing Params.txt",
         [](const ExampleDir& r) { std::filesystem::remove(r.dir.path() / "Params.txt"); },
         {".", "--parameter", "1", "--to", "0.5", "--from", "steady-state"},
         "Params.txt not found"},
        // Found before the computation, whose own error would come first otherwise.
        {"a result in a directory that does not exist",
         noSteadyStateNear,
         {".", "--parameter", "1", "--to", "0.5", "--from", "steady-state", "--out",
          "missing/Branch.txt"},
         "/missing/Branch.txt cannot be written: No such file or directory."},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        run.settings();
        c.prepare(run);
        const auto before = snapshot(run.dir);
        const auto result = branch(c.words);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(run.returnMsg().find(c.message), std::string::npos)
            << c.what << ": " << run.returnMsg();
        auto after = snapshot(run.dir);
        after.erase("ReturnMsg.txt");
        EXPECT_EQ(after, before) << c.what;
        EXPECT_FALSE(run.dir.exists("Branch.txt")) << c.what;
    }
}

// Past a file-size limit the write is the error it reports, as kesmor's are: no signal ends the
// program, and no hidden temporary file is left.
TEST(BranchInput, AFileSizeLimitIsAWriteErrorThatLeavesNoTemporaryFile) {
    ExampleDir run;
    entrainedOrbit(run);
    const auto result =
        runProgram(KESMOR_BRANCH_BINARY, {".", "--parameter", "1", "--to", "0.85"}, [] {
            const rlimit limit{200, 200};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
        });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(run.returnMsg().find("Branch.txt cannot be written: File too large."),
              std::string::npos)
        << run.returnMsg();
    for (const auto& e : std::filesystem::directory_iterator(run.dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".Branch.txt.", 0), 0u) << e.path();
}

// A branch cut short names where, why, with the NMax of Settings.txt, and the file it wrote.
TEST(BranchInput, AnEarlyEndSaysWhereAndWhyAndNamesTheResultFile) {
    ExampleDir run;
    entrainedOrbit(run);
    run.dir.write("Settings.txt", "NMax=50\n");  // below the orbit's 61 points as P1 rises
    const auto result = branch({".", "--parameter", "1", "--to", "30", "--out", "mine.txt"});
    EXPECT_EQ(result.status, 2);
    const std::string message = run.returnMsg();
    EXPECT_EQ(message.rfind("The branch stopped at parameter 1 = ", 0), 0u) << message;
    EXPECT_NE(message.find(": the orbit there needs more than NMax = 50 mesh points; mine.txt "
                           "holds the "),
              std::string::npos)
        << message;
    EXPECT_TRUE(run.dir.exists("mine.txt"));
}

// A number of Branch.txt as messages write it.
std::string messageNumber(const std::string& field) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", std::stod(field));
    return text;
}

// With --follow-fold each edge that ends early says where it ended, in both properties, and
// why. From the 12:12 orbit towards light 100 the lower edge's fold stops converging near light
// 1.26, and the upper edge's orbit outgrows NMax = 80 (with 1000 it reaches light 20).
TEST(BranchInput, EdgesOfEntrainmentThatEndEarlySayWhereAndWhy) {
    ExampleDir run;
    ASSERT_NO_FATAL_FAILURE(entrainedOrbit(run));
    run.dir.write("Settings.txt", "NMax=80\n");
    const auto result =
        branch({".", "--cycle", "light", "--to", "100", "--follow-fold", "--out", "tongue.txt"});
    EXPECT_EQ(result.status, 2);
    auto rows = table(run.dir.read("tongue.txt"));
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin());
    // The lower edge's folds lie below the start's 24 h, the upper edge's above.
    std::size_t upper = 0;
    while (upper < rows.size() && std::stod(rows[upper][1]) < 24) ++upper;
    ASSERT_GT(upper, 0u);
    ASSERT_LT(upper, rows.size());
    for (std::size_t k = upper; k < rows.size(); ++k) ASSERT_GT(std::stod(rows[k][1]), 24) << k;
    const auto at = [](const std::vector<std::string>& row) {
        return "the cycle's light = " + messageNumber(row[0]) +
               " and the cycle's period = " + messageNumber(row[1]);
    };
    // The lower edge ends at its last row, the upper one, read backwards, at its first.
    EXPECT_EQ(run.returnMsg(),
              "The lower edge of entrainment stopped at " + at(rows[upper - 1]) +
                  ": the fold did not converge even with the smallest step; the upper edge of "
                  "entrainment stopped at " +
                  at(rows[upper]) +
                  ": the orbit there needs more than NMax = 80 mesh points; tongue.txt holds "
                  "the lower edge's " +
                  std::to_string(upper) + " and the upper edge's " +
                  std::to_string(rows.size() - upper) + " points, each up to where it ended.");
}

TEST(BranchInput, ADirectoryThatCannotBeEnteredIsReportedOnStderr) {
    const auto result = branch({"/nonexistent/kesmor", "--parameter", "1", "--to", "2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.stderrText.rfind("kesmor-branch: the run directory \"/nonexistent/kesmor\"", 0), 0u)
        << result.stderrText;
}

std::string header() {
    std::string h = "parameter\tperiod";
    for (const char* side : {"\tmin_", "\tmax_"})
        for (int i = 1; i <= 19; ++i) h.append(side).append(std::to_string(i));
    return h + "\tmodulus\tstable\tlabel";
}

// The last row's parameter of the first row labelled `label`, or NaN.
double labelled(const std::vector<std::vector<std::string>>& rows, const std::string& label) {
    for (const auto& r : rows)
        if (r.back() == label) return std::stod(r[0]);
    return std::nan("");
}

TEST(BranchOfTheExample, FreeOrbitAndSteadyStateMeetAtTheHopfPoint) {
    ExampleDir run;
    darkness(run);
    // The free orbit: 24 h forward, then the search from it.
    run.settings();
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    run.lay();
    darkness(run);
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\nperiod=free\n");
    ASSERT_EQ(run.kesmor({"model", "24"}).status, 0);
    ASSERT_EQ(run.returnMsg(), "Limit cycle found successfully!");
    run.lay();
    darkness(run);
    run.dir.write("Settings.txt", "NMax=1000\n");
    const auto before = snapshot(run.dir);

    const auto orbit = branch({".", "--parameter", "1", "--to", "0.3", "--out", "orbit.txt"});
    EXPECT_EQ(orbit.status, 0) << run.returnMsg();
    EXPECT_EQ(orbit.stderrText, "");
    auto after = snapshot(run.dir);
    const auto rows = table(after["orbit.txt"]);
    after.erase("orbit.txt");
    EXPECT_EQ(after, before);  // nothing deleted or changed, no ReturnMsg.txt
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(table(header())[0], rows[0]);
    for (std::size_t k = 1; k < rows.size(); ++k) ASSERT_EQ(rows[k].size(), 43u) << k;
    EXPECT_EQ(rows[1][0], "0.8719");
    EXPECT_EQ(rows[1].back(), "EP");
    EXPECT_EQ(rows.back().back(), "H");  // the orbits shrink onto the equilibrium
    const double orbitHopf = std::stod(rows.back()[0]);
    // A continuous branch: the parameter falls, the period changes little from point to point.
    for (std::size_t k = 2; k < rows.size(); ++k) {
        EXPECT_LT(std::stod(rows[k][0]), std::stod(rows[k - 1][0])) << k;
        EXPECT_LT(std::abs(std::stod(rows[k][1]) - std::stod(rows[k - 1][1])), 0.5) << k;
    }

    // The steady state at parameter 1 = 0.2 (the orbits are gone there) from 2000 h forward.
    run.parameter(1, 0.2);
    run.settings();
    ASSERT_EQ(run.kesmor({"model", "2000"}).status, 0);
    std::string data = run.dir.read("Data.txt");
    data = data.substr(data.rfind('\n', data.size() - 2) + 1);
    std::string states;
    for (std::istringstream s(data); s >> std::ws, !s.eof();) {
        double v;
        s >> v;
        states += std::to_string(v) + "\n";
    }
    run.lay();
    darkness(run);
    run.parameter(1, 0.2);
    run.dir.write("States.txt", states);
    run.dir.write("Settings.txt", "NMax=1000\n");
    const auto steady = branch({".", "--parameter", "1", "--to", "0.5", "--from", "steady-state"});
    EXPECT_EQ(steady.status, 0) << run.returnMsg();
    const auto srows = table(run.dir.read("Branch.txt"));
    const double hopf = labelled(srows, "H");
    EXPECT_NEAR(hopf, orbitHopf, 1e-6 * orbitHopf);
    EXPECT_EQ(srows[1][1], "-");           // an equilibrium has no period
    EXPECT_EQ(srows[1][2], srows[1][21]);  // its min and max are its state
    EXPECT_EQ(srows[1][41], "1");          // stable below the Hopf point
    EXPECT_EQ(srows.back()[41], "0");      // unstable above it
    EXPECT_EQ(srows.back()[0], "0.5");
}

// The largest value of state 1 over the last `hours` of Data.txt.
double lastMaximum(const testing_support::WorkDir& dir, double hours) {
    std::istringstream t(dir.read("Time.txt")), d(dir.read("Data.txt"));
    std::vector<double> times, first;
    for (double v; t >> v;) times.push_back(v);
    for (std::size_t k = 0; k < times.size(); ++k) {
        double v = 0;
        d >> v;
        first.push_back(v);
        for (int i = 1; i < 19; ++i) d >> v;
    }
    double top = -1;
    for (std::size_t k = 0; k < times.size(); ++k)
        if (times[k] >= times.back() - hours) top = std::max(top, first[k]);
    return top;
}

TEST(BranchOfTheExample, GeneratedCyclesMatchForwardRuns) {
    ExampleDir run;
    ASSERT_NO_FATAL_FAILURE(entrainedOrbit(run));
    const std::string time = run.dir.read("Time.txt"), data = run.dir.read("Data.txt");
    struct Case {
        const char* property;
        const char* to;
        const char* schedule;  // one cycle of the light/dark cycle the branch ends at
        double period;
    };
    const Case cases[] = {{"photoperiod", "8", "0 1\n8 0\n", 24},
                          {"light", "0.3", "0 0.3\n12 0\n", 24},
                          {"period", "22", "0 1\n11 0\n", 22}};
    for (const Case& c : cases) {
        run.lay();
        run.dir.write("Time.txt", time);
        run.dir.write("Data.txt", data);
        run.dir.write("Settings.txt", "NMax=1000\n");
        const auto result = branch({".", "--cycle", c.property, "--to", c.to});
        ASSERT_EQ(result.status, 0) << c.property << ": " << run.returnMsg();
        const auto rows = table(run.dir.read("Branch.txt"));
        EXPECT_EQ(rows.back()[0], c.to) << c.property;
        EXPECT_EQ(std::stod(rows.back()[1]), c.period) << c.property;
        const double branchMaximum = std::stod(rows.back()[21]);
        // 40 cycles forward under the cycle at the branch's end, from the 12:12 orbit.
        run.lay();
        run.settings();
        std::string schedule;
        for (int k = 0; k < 40; ++k) {
            std::istringstream rowsOfCycle(c.schedule);
            for (double at, light; rowsOfCycle >> at >> light;)
                schedule += std::to_string(k * c.period + at) + " " + std::to_string(light) + "\n";
        }
        run.dir.write("LD.txt", schedule);
        ASSERT_EQ(run.kesmor({"model", std::to_string(40 * c.period)}).status, 0);
        EXPECT_NEAR(branchMaximum, lastMaximum(run.dir, c.period), 1e-2 * branchMaximum)
            << c.property;
    }
}

// The folds along T, lower first, of the orbit searched at 24 h under the light/dark cycle `ld`
// from the orbit of Time.txt and Data.txt, which are put back after.
std::vector<double> foldsAlongThePeriod(const ExampleDir& run, const std::string& ld) {
    const std::string time = run.dir.read("Time.txt"), data = run.dir.read("Data.txt");
    run.dir.write("LD.txt", ld);
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=1000\n");
    EXPECT_EQ(run.kesmor({"model", "24"}).status, 0);
    EXPECT_EQ(run.returnMsg(), "Limit cycle found successfully!") << ld;
    run.lay();
    run.dir.write("LD.txt", ld);
    run.dir.write("Settings.txt", "NMax=1000\n");
    EXPECT_EQ(branch({".", "--cycle", "period", "--to", "40", "--out", "range.txt"}).status, 0)
        << run.returnMsg();
    std::vector<double> folds;
    for (const auto& r : table(run.dir.read("range.txt")))
        if (r.back() == "LP") folds.push_back(std::stod(r[1]));
    std::sort(folds.begin(), folds.end());
    run.lay();
    run.dir.write("Settings.txt", "NMax=1000\n");
    run.dir.write("Time.txt", time);
    run.dir.write("Data.txt", data);
    return folds;
}

// The rows of a --follow-fold result without its header, and where its upper edge begins: after
// the first row at `to`.
std::pair<std::vector<std::vector<std::string>>, std::size_t> edges(const ExampleDir& run,
                                                                    const std::string& to) {
    auto rows = table(run.dir.read("Branch.txt"));
    rows.erase(rows.begin());
    std::size_t upper = 0;
    while (upper < rows.size() && rows[upper][0] != to) ++upper;
    return {rows, upper + 1};
}

// The edges are compared with folds along T found on their own, on meshes of their own: they
// agree within the discretisation, not to rounding.
constexpr double kMeshes = 1e-4;

TEST(BranchOfTheExample, FollowFoldTracesTheEdgesOfEntrainment) {
    ExampleDir run;
    ASSERT_NO_FATAL_FAILURE(entrainedOrbit(run));
    const std::string ld = run.dir.read("LD.txt");
    const std::vector<double> range = foldsAlongThePeriod(run, ld);
    ASSERT_EQ(range.size(), 2u);

    const auto result = branch({".", "--cycle", "light", "--to", "0.5", "--follow-fold"});
    ASSERT_EQ(result.status, 0) << run.returnMsg();
    const auto [rows, half] = edges(run, "0.5");
    ASSERT_LT(half, rows.size());
    EXPECT_EQ(rows[half][0], "0.5");
    EXPECT_GT(half, 3u);
    EXPECT_GT(rows.size() - half, 3u);
    // At the start's light the edges are the folds along the period.
    EXPECT_EQ(rows.front()[0], "1");
    EXPECT_EQ(rows.back()[0], "1");
    EXPECT_NEAR(std::stod(rows.front()[1]), range[0], kMeshes * range[0]);
    EXPECT_NEAR(std::stod(rows.back()[1]), range[1], kMeshes * range[1]);
    // Less light entrains over a narrower range: the lower edge rises, the upper one falls.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].back(), "LP") << k;
        const bool along = k + 1 < half || (k >= half && k + 1 < rows.size());
        if (along) {
            EXPECT_LT(std::stod(rows[k][1]), std::stod(rows[k + 1][1])) << k;
        }
    }
    EXPECT_LT(std::stod(rows[half - 1][1]), std::stod(rows[half][1]));
    // Inside each edge, at a light the curve passed, the folds along T found again there.
    for (const std::size_t k : {half / 2, half + (rows.size() - half) / 2}) {
        const std::string light = rows[k][0];
        const std::vector<double> again =
            foldsAlongThePeriod(run, "0 " + light + "\n12 0\n24 " + light + "\n");
        ASSERT_EQ(again.size(), 2u) << light;
        const double edge = std::stod(rows[k][1]);
        EXPECT_NEAR(k < half ? again[0] : again[1], edge, kMeshes * edge) << light;
    }
}

// Along the photoperiod the edges keep its hours. The lower edge found at 9 h of light, (T, 9),
// is where cycles with light for the fraction 9 / T of their period lose entrainment too: the
// folds along T at that fraction, from an orbit searched at 24 h, meet it.
TEST(BranchOfTheExample, FollowFoldAlongThePhotoperiodMeetsTheFoldsOfItsFraction) {
    ExampleDir run;
    ASSERT_NO_FATAL_FAILURE(entrainedOrbit(run));
    const auto result = branch({".", "--cycle", "photoperiod", "--to", "9", "--follow-fold"});
    ASSERT_EQ(result.status, 0) << run.returnMsg();
    const auto [rows, half] = edges(run, "9");
    ASSERT_LT(half, rows.size());
    EXPECT_EQ(rows.front()[0], "12");
    EXPECT_EQ(rows[half][0], "9");
    const double lowerEdge = std::stod(rows[half - 1][1]);
    EXPECT_LT(lowerEdge, std::stod(rows[half][1]));

    const std::string hours = std::to_string(24 * 9 / lowerEdge);  // hours at T = 24
    const std::vector<double> folds = foldsAlongThePeriod(run, "0 1\n" + hours + " 0\n24 1\n");
    ASSERT_EQ(folds.size(), 2u);
    EXPECT_NEAR(folds[0], lowerEdge, kMeshes * lowerEdge);
}

}  // namespace
