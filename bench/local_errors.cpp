// Local errors against their tolerance: does a method's error estimate see the error it makes,
// and is it sharp? Each accepted step of a run is taken again from the point it started at by a
// tight reference ("ode15s" at RelTol 1e-12, AbsTol 1e-8 times the run's), and the step's result
// is measured against the reference's in the solve's own error norm: a ratio above 1 is a step
// the estimate should have rejected, a median far below 1 an estimate that makes the method pay
// for accuracy it was not asked for. For "ode15s" the ratio measures one step of a multistep
// method started from exact history-free data, so it is a guide only. Per run: the steps measured,
// those the reference could not take (left out), the steps above 1 and above 2, the median, the 90th percentile and the largest ratio.
// LOCAL_ONLY=name restricts it to one problem.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "solvers/error_norm.hpp"
#include "solvers/stiff_problems.hpp"

namespace {

using solvers::Method;
using solvers::Vector;
using stiff_problems::Problem;

struct Ratios {
    long steps = 0, unmeasured = 0, over1 = 0, over2 = 0;
    double median = 0, p90 = 0, largest = 0;
};

Ratios localErrors(Method method, const Problem& p, double relTol) {
    solvers::OdeOptions options;
    options.RelTol = relTol;
    options.AbsTol = relTol * p.absPerRel;
    options.Refine = 1;
    const solvers::OdeResult r = solvers::solveOde(method, p.f, p.t0, p.tf, p.y0, options);
    const solvers::ErrorNorm norm(options.RelTol, options.AbsTol);
    solvers::OdeOptions tight;
    tight.RelTol = 1e-12;
    tight.AbsTol = options.AbsTol * 1e-8;
    tight.KeepOutputs = false;
    const auto n = static_cast<Eigen::Index>(p.y0.size());
    std::vector<double> all;
    long unmeasured = 0;
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
        const Vector start = Eigen::Map<const Vector>(r.state(k), n);
        const Vector end = Eigen::Map<const Vector>(r.state(k + 1), n);
        const solvers::OdeResult ref =
            solvers::solveOde(Method::NDF15, p.f, r.t[k], r.t[k + 1], start, tight);
        if (ref.t.back() != r.t[k + 1]) {  // the reference gave up: no measure of this step
            ++unmeasured;
            continue;
        }
        const Vector exact = Eigen::Map<const Vector>(ref.state(ref.size() - 1), n);
        all.push_back(norm(Vector(end - exact), start, end));
    }
    Ratios out;
    out.unmeasured = unmeasured;
    if (all.empty()) return out;
    std::sort(all.begin(), all.end());
    out.steps = static_cast<long>(all.size());
    out.over1 = std::count_if(all.begin(), all.end(), [](double e) { return e > 1; });
    out.over2 = std::count_if(all.begin(), all.end(), [](double e) { return e > 2; });
    out.median = all[all.size() / 2];
    out.p90 = all[all.size() * 9 / 10];
    out.largest = all.back();
    return out;
}

}  // namespace

int main() {
    std::vector<Problem> problems = {stiff_problems::hires(),     stiff_problems::robertson(1e5),
                                     stiff_problems::vanDerPol(), stiff_problems::orego(),
                                     stiff_problems::e5(),        stiff_problems::pollution()};
    for (auto& p : problems)
        if (p.name == "Robertson") p.name += " 1e5";
    const struct {
        const char* name;
        Method method;
    } methods[] = {{"ode23s", Method::Rosenbrock23},
                   {"ode23t", Method::Trapezoidal},
                   {"ode23tb", Method::TRBDF2},
                   {"ode15s", Method::NDF15}};
    const char* only = std::getenv("LOCAL_ONLY");
    std::printf(
        "True local error / tolerance per accepted step (AbsTol = RelTol x the problem's "
        "ratio, as in the work-precision table)\n");
    std::printf("%-15s %-8s %-7s | %6s %6s %6s %6s | %8s %8s %8s\n", "problem", "method", "RelTol",
                "steps", "unmeas", ">1", ">2", "median", "p90", "largest");
    for (const Problem& p : problems) {
        if (only && p.name != only) continue;
        for (const auto& m : methods)
            for (double relTol : {1e-3, 1e-5, 1e-7}) {
                const Ratios q = localErrors(m.method, p, relTol);
                std::printf("%-15s %-8s %-7.0e | %6ld %6ld %6ld %6ld | %8.3g %8.3g %8.3g\n",
                            p.name.c_str(), m.name, relTol, q.steps, q.unmeasured, q.over1, q.over2,
                            q.median, q.p90, q.largest);
                std::fflush(stdout);
            }
    }
    return 0;
}
