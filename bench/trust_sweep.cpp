// Trust sweep: does a run that ends as usual give the answer it claims? The seven stiff problems
// of the test set, the four stiff methods and "ode45" and "ode113" (where they finish within the
// step limit), RelTol on a half-decade grid from 1e-2 to 1e-10 and AbsTol = RelTol x {1e-2, 1e-4,
// 1e-6} (E5 at its own AbsTol, 1e-18 RelTol: its components are near 1e-22). Every run that ends
// without a warning with a mixed error above 0.1 is listed next to CVODE BDF at the same
// settings, and so is every run of a stiff method cut at the step limit (a run that long should
// have stopped with a warning). SWEEP_ONLY=name restricts it to one problem.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_set_runs.hpp"

namespace {

using solvers::Method;
using test_set_runs::Peer;
using test_set_runs::Run;
using test_set_runs::RunSettings;

constexpr long kStepLimit = 1000000;
constexpr double kBar = 0.1;

struct Named {
    const char* name;
    Method method;
    bool stiff;  // a stiff method: a run cut at the step limit is listed
};
const Named kMethods[] = {
    {"ode23s", Method::Rosenbrock23, true},    {"ode23t", Method::Trapezoidal, true},
    {"ode23tb", Method::TRBDF2, true},         {"ode15s", Method::NDF15, true},
    {"ode45", Method::DormandPrince45, false}, {"ode113", Method::AdamsBashforthMoulton, false}};

void print(const char* what, const Run& r) {
    std::printf(" %s %7ld st %8ld f  err %9.2e %s", what, r.steps, r.fevals, r.error,
                r.mark.empty() ? "ok" : r.mark.c_str());
}

}  // namespace

int main() {
    std::vector<stiff_problems::Problem> problems = {
        stiff_problems::hires(),         stiff_problems::robertson(1e5),
        stiff_problems::robertson(1e11), stiff_problems::vanDerPol(),
        stiff_problems::orego(),         stiff_problems::e5(),
        stiff_problems::pollution()};
    for (auto& p : problems)
        if (p.name == "Robertson") p.name += p.tf == 1e5 ? " 1e5" : " 1e11";
    const char* only = std::getenv("SWEEP_ONLY");
    std::printf(
        "Runs ending without a warning with mixed error above %g, or cut at %ld steps "
        "(stiff methods), beside CVODE BDF at the same settings\n",
        kBar, kStepLimit);
    long runs = 0, listed = 0;
    for (const auto& p : problems) {
        if (only && p.name != only) continue;
        const bool e5 = p.name == "E5";
        const std::vector<double> ratios =
            e5 ? std::vector<double>{p.absPerRel} : std::vector<double>{1e-2, 1e-4, 1e-6};
        for (double ratio : ratios)
            for (int k = 4; k <= 20; ++k) {
                const double relTol = std::pow(10.0, -k / 2.0);
                const RunSettings settings{relTol, relTol * ratio, kStepLimit, false};
                bool cvodeRun = false;
                Run cvode;
                for (const Named& m : kMethods) {
                    const Run r = test_set_runs::runOurs(m.method, p, settings);
                    ++runs;
                    const bool wrong = r.mark.empty() && !(r.error <= kBar);
                    const bool cut = m.stiff && r.mark == "cut";
                    if (!wrong && !cut) continue;
                    if (!cvodeRun) {
                        cvode = test_set_runs::runPeer(Peer::CvodeBdf, p, settings);
                        cvodeRun = true;
                    }
                    ++listed;
                    std::printf("%-15s RelTol %-7.1e AbsTol %-7.1e %-8s", p.name.c_str(), relTol,
                                settings.absTol, m.name);
                    print("", r);
                    print(" | CV-BDF", cvode);
                    std::printf("\n");
                    std::fflush(stdout);
                }
            }
    }
    std::printf("%ld of %ld runs listed\n", listed, runs);
    return 0;
}
