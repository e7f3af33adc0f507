// Work-precision on the standard test set: the seven methods next to SUNDIALS (CVODE BDF with the
// dense direct solver, CVODE Adams, ARKODE explicit Dormand-Prince 5 and Bogacki-Shampine 3 and
// the diagonally implicit TR-BDF2 table), all in this process, all with difference Jacobians
// (bench/test_set_runs.hpp). Per run: steps, failed steps, f evaluations, Jacobians, LU
// factorisations, the test set's mixed error at the end point and CPU time. Then, per problem and
// method, the ratio of f evaluations and of CPU time against the peer of the same family at the
// same accuracy (the peer's work interpolated in log error between its runs; geometric mean over
// the runs inside the peer's range), and for "ode23t" against "ode23tb" and CVODE BDF.
// A run of ours that ends early is marked with the warning identifier; one of more than
// kStepLimit steps is cut there and marked "cut".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "test_set_runs.hpp"

namespace {

using solvers::Vector;
using stiff_problems::Problem;
using test_set_runs::Peer;
using test_set_runs::Run;

constexpr long kStepLimit = 300000;

// --- Non-stiff problems --------------------------------------------------------------------------

/// Arenstorf's restricted three-body orbit over one period; the reference is the start.
Problem arenstorf() {
    auto f = [](double, const Vector& y, Vector& dy) {
        const double mu = 0.012277471, mup = 1 - mu;
        const double d1 = std::pow((y[0] + mu) * (y[0] + mu) + y[1] * y[1], 1.5);
        const double d2 = std::pow((y[0] - mup) * (y[0] - mup) + y[1] * y[1], 1.5);
        dy[0] = y[2];
        dy[1] = y[3];
        dy[2] = y[0] + 2 * y[3] - mup * (y[0] + mu) / d1 - mu * (y[0] - mup) / d2;
        dy[3] = y[1] - 2 * y[2] - mup * y[1] / d1 - mu * y[1] / d2;
    };
    const Vector y0 = stiff_problems::vec({0.994, 0, 0, -2.00158510637908252240537862224});
    return {"Arenstorf", f, 0, 17.0652165601579625588917206249, y0, y0, 1, {}};
}

/// Pleiades, seven bodies in the plane, to t = 3 (Bari test set); all 28 components scored.
Problem pleiades() {
    auto f = [](double, const Vector& y, Vector& dy) {
        for (int i = 0; i < 7; ++i) {
            dy[i] = y[14 + i];
            dy[7 + i] = y[21 + i];
            double ax = 0, ay = 0;
            for (int j = 0; j < 7; ++j) {
                if (j == i) continue;
                const double dx = y[j] - y[i], dyy = y[7 + j] - y[7 + i];
                const double r3 = std::pow(dx * dx + dyy * dyy, 1.5);
                ax += (j + 1) * dx / r3;
                ay += (j + 1) * dyy / r3;
            }
            dy[14 + i] = ax;
            dy[21 + i] = ay;
        }
    };
    Vector y0(28);
    y0 << 3, 3, -1, -3, 2, -2, 2, 3, -3, 2, 0, 0, -4, 4, 0, 0, 0, 0, 0, 1.75, -1.5, 0, 0, 0, -1.25,
        1, 0, 0;
    Vector ref(28);
    ref << 0.3706139143970502, 0.3237284092057233e1, -0.3222559032418324e1, 0.6597091455775310,
        0.3425581707156584, 0.1562172101400631e1, -0.7003092922212495, -0.3943437585517392e1,
        -0.3271380973972550e1, 0.5225081843456543e1, -0.2590612434977470e1, 0.1198213693392275e1,
        -0.2429682344935824, 0.1091449240428980e1, 0.3417003806314313e1, 0.1354584501625501e1,
        -0.2590065597810775e1, 0.2025053734714242e1, -0.1155815100160448e1, -0.8072988170223021,
        0.5952396354208710, -0.3741244961234010e1, 0.3773459685750630, 0.9386858869551073,
        0.3667922227200571, -0.3474046353808490, 0.2344915448180937e1, -0.1947020434263292e1;
    return {"Pleiades", f, 0, 3, y0, ref, 1, {}};
}

/// The two-body orbit of eccentricity 0.5 over [0, 20].
Problem kepler() {
    auto f = [](double, const Vector& y, Vector& dy) {
        const double r3 = std::pow(y[0] * y[0] + y[1] * y[1], 1.5);
        dy << y[2], y[3], -y[0] / r3, -y[1] / r3;
    };
    return {"Kepler e=0.5",
            f,
            0,
            20,
            stiff_problems::vec({0.5, 0, 0, std::sqrt(3.0)}),
            stiff_problems::vec({-0.5780432953035354, 0.8633840009194192, -0.9595083730380731,
                                 -0.0650491512671203}),
            1,
            {}};
}

// --- Matched accuracy ----------------------------------------------------------------------------

/// The work figure compared.
using Measure = double (*)(const Run&);
double fevalsOf(const Run& r) { return static_cast<double>(r.fevals); }
double secondsOf(const Run& r) { return r.seconds; }

/// log(value) of `peer` at the error of `run`, interpolated linearly in log error between the
/// peer's completed runs; NaN outside their range.
double peerLogAt(const std::vector<Run>& peer, double error, Measure value) {
    std::vector<std::pair<double, double>> pts;
    for (const Run& r : peer)
        if (r.mark.empty() && r.error > 0) pts.emplace_back(std::log(r.error), std::log(value(r)));
    std::sort(pts.begin(), pts.end());
    const double x = std::log(error);
    for (std::size_t k = 1; k < pts.size(); ++k)
        if (pts[k - 1].first <= x && x <= pts[k].first && pts[k].first > pts[k - 1].first)
            return pts[k - 1].second + (x - pts[k - 1].first) / (pts[k].first - pts[k - 1].first) *
                                           (pts[k].second - pts[k - 1].second);
    return NAN;
}

/// Geometric mean over the completed runs of `ours` of their value against the peer's at the
/// same error; NaN when no run falls inside the peer's range.
double matchedRatio(const std::vector<Run>& ours, const std::vector<Run>& peer, Measure value) {
    double sum = 0;
    int count = 0;
    for (const Run& r : ours) {
        if (!r.mark.empty()) continue;
        const double at = peerLogAt(peer, r.error, value);
        if (std::isnan(at)) continue;
        sum += std::log(value(r)) - at;
        ++count;
    }
    return count ? std::exp(sum / count) : NAN;
}

}  // namespace

int main() {
    using solvers::Method;
    struct Named {
        const char* name;
        bool ours;
        Method method;
        Peer peer;
        const char* family;  // the peer it is measured against
    };
    const std::vector<Named> methods = {
        {"ode45", true, Method::DormandPrince45, Peer::ArkDp5, "ARK-DP5"},
        {"ode23", true, Method::BogackiShampine23, Peer::ArkBs3, "ARK-BS3"},
        {"ode113", true, Method::AdamsBashforthMoulton, Peer::CvodeAdams, "CV-Adams"},
        {"ode23s", true, Method::Rosenbrock23, Peer::ArkTrbdf2, "ARK-TRBDF2"},
        {"ode23t", true, Method::Trapezoidal, Peer::ArkTrbdf2, "ARK-TRBDF2"},
        {"ode23tb", true, Method::TRBDF2, Peer::ArkTrbdf2, "ARK-TRBDF2"},
        {"ode15s", true, Method::NDF15, Peer::CvodeBdf, "CV-BDF"},
        {"CV-BDF", false, Method::NDF15, Peer::CvodeBdf, ""},
        {"CV-Adams", false, Method::NDF15, Peer::CvodeAdams, ""},
        {"ARK-DP5", false, Method::NDF15, Peer::ArkDp5, ""},
        {"ARK-BS3", false, Method::NDF15, Peer::ArkBs3, ""},
        {"ARK-TRBDF2", false, Method::NDF15, Peer::ArkTrbdf2, ""},
    };
    struct Listed {
        Problem problem;
        bool stiff;
    };
    std::vector<Listed> problems = {
        {stiff_problems::hires(), true},
        {stiff_problems::robertson(1e5), true},
        {stiff_problems::robertson(1e11), true},
        {stiff_problems::vanDerPol(), true},
        {stiff_problems::orego(), true},
        {stiff_problems::e5(), true},
        {stiff_problems::pollution(), true},
        {arenstorf(), false},
        {pleiades(), false},
        {kepler(), false},
    };
    for (Listed& l : problems)
        if (l.problem.name == "Robertson") l.problem.name += l.problem.tf == 1e5 ? " 1e5" : " 1e11";
    const double relTols[] = {1e-3, 1e-5, 1e-7, 1e-9};
    const char* only = std::getenv("TEST_SET_ONLY");  // a problem name: run that one alone

    std::printf(
        "AbsTol = RelTol x (HIRES 1e-4, Robertson 1e-6, van der Pol 1e-3, OREGO 1, E5 1e-18, POLLU "
        "1e-6, "
        "non-stiff 1); error: max |y - ref| / (AbsTol/RelTol + |ref|) at the end point (where the "
        "run "
        "stopped, if it stopped); at most %ld steps\n",
        kStepLimit);
    std::printf("%-15s %-10s %-6s | %7s %6s %9s %5s %6s | %9s %10s | %s\n", "problem", "method",
                "RelTol", "steps", "failed", "f evals", "J", "LU", "error", "CPU s", "ended");
    std::vector<std::string> summary;
    for (const Listed& l : problems) {
        const Problem& p = l.problem;
        if (only && p.name != only) continue;
        std::map<std::string, std::vector<Run>> runs;
        for (const Named& m : methods) {
            const bool explicitMethod =
                m.peer == Peer::ArkDp5 || m.peer == Peer::ArkBs3 || m.peer == Peer::CvodeAdams;
            if (l.stiff && explicitMethod) continue;  // they would crawl at the fastest scale
            for (double relTol : relTols) {
                const test_set_runs::RunSettings settings{relTol, relTol * p.absPerRel, kStepLimit};
                const Run r = m.ours ? test_set_runs::runOurs(m.method, p, settings)
                                     : test_set_runs::runPeer(m.peer, p, settings);
                runs[m.name].push_back(r);
                std::printf("%-15s %-10s %-6.0e | %7ld %6ld %9ld %5ld %6ld | %9.2e %10.3e | %s\n",
                            p.name.c_str(), m.name, relTol, r.steps, r.failed, r.fevals,
                            r.jacobians, r.lus, r.error, r.seconds,
                            r.mark.empty() ? "end" : r.mark.c_str());
                std::fflush(stdout);
            }
        }
        for (const Named& m : methods) {
            if (!m.ours || !runs.count(m.name)) continue;
            char line[300];
            auto ratio = [&](const char* peer, Measure value) {
                return runs.count(peer) ? matchedRatio(runs[m.name], runs[peer], value) : NAN;
            };
            std::snprintf(line, sizeof line, "%-15s %-8s vs %-10s f evals x %6.2f  CPU x %6.2f",
                          p.name.c_str(), m.name, m.family, ratio(m.family, fevalsOf),
                          ratio(m.family, secondsOf));
            std::string text = line;
            if (std::string(m.name) == "ode23t") {
                std::snprintf(line, sizeof line,
                              "   vs ode23tb: f evals x %6.2f   vs CV-BDF: f evals x %6.2f",
                              ratio("ode23tb", fevalsOf), ratio("CV-BDF", fevalsOf));
                text += line;
            }
            summary.push_back(text);
        }
    }
    std::printf(
        "\nMatched accuracy (geometric mean over the runs inside the peer's error range; nan: none "
        "inside)\n");
    for (const std::string& s : summary) std::printf("%s\n", s.c_str());
    return 0;
}
