// Work and accuracy of the stiff methods side by side, with the explicit Dormand-Prince pair as
// the baseline: steps, rejected attempts, evaluations of f, Jacobians, LU factorisations and the
// error reached, on Robertson, van der Pol (mu = 1000), HIRES and a stiff variant of the clock
// model, at RelTol 1e-3 and 1e-6. An integration that would take more than kStepLimit steps is
// stopped there; its row shows how far it got.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "integration/model_ode.hpp"
#include "solvers/stiff_problems.hpp"
#include "support/entrained_example.hpp"

namespace {

using solvers::Method;
using solvers::OdeOptions;
using solvers::OdeResult;
using solvers::Vector;

constexpr long kStepLimit = 200000;

struct Named {
    const char* name;
    Method method;
};
const Named kMethods[] = {{"ode45", Method::DormandPrince45},
                          {"ode23s", Method::Rosenbrock23},
                          {"ode23t", Method::Trapezoidal},
                          {"ode23tb", Method::TRBDF2},
                          {"ode15s", Method::NDF15}};

/// A solve that stops after `limit` output points.
OdeResult limitedSolve(Method method, const solvers::RhsFunction& f, double t0, double tf,
                       const Vector& y0, OdeOptions options, long limit = kStepLimit) {
    long points = 0;
    options.Refine = 1;
    options.OutputFcn = [&points, limit](double, const Vector&, solvers::OutputKind kind) {
        return kind == solvers::OutputKind::Point && ++points >= limit ? 1 : 0;
    };
    return solvers::solveOde(method, f, t0, tf, y0, options);
}

// --- The stiff clock variant -------------------------------------------------------------------

// Reversible transfers of the model, sped up a thousandfold: the exchanges y8 <-> y9 (P43, P44)
// and y12 <-> y14 (P64, P65). (Speeding up the binding y4 + y5 <-> y8 as well damps the
// oscillation in darkness almost to nothing.)
const int kFastTransfers[] = {43, 44, 64, 65};
// Parameters that are not rate constants: the Michaelis and threshold constants and the Hill
// exponents. Scaling every other parameter by s scales time by 1/s.
const int kNotRates[] = {2,  3,  5,  8,  9,  11, 14, 15, 17, 21, 23, 29, 31, 34,
                         37, 40, 42, 47, 49, 54, 57, 61, 63, 68, 71, 73, 76, 79};

bool isRate(int p) {
    return std::find(std::begin(kNotRates), std::end(kNotRates), p) == std::end(kNotRates);
}

/// The example's context in constant darkness (light value 0 throughout).
kesmor::RunContext darkContext(const std::vector<double>& params) {
    kesmor::RunContext ctx = testing_support::entrainedContext();
    ctx.PARAM_VALS = params;
    ctx.LD_DEF = kesmor::Table(0, 2);
    ctx.LD_DEF.appendRow({0, 0});
    return ctx;
}

/// Free-running period in darkness: mean spacing of the upward crossings of y(1) through the
/// middle of its range over 120..360 h.
double freeRunningPeriod(const std::vector<double>& params) {
    kesmor::RunContext ctx = darkContext(params);
    const std::vector<double> y0v = testing_support::exampleNumbers("States.txt");
    OdeOptions options;
    options.RelTol = 1e-8;
    options.AbsTol = 1e-11;
    options.MaxStep = 0.05;
    const OdeResult r = limitedSolve(Method::TRBDF2, kesmor::modelRhs(ctx), 0, 360,
                                     Eigen::Map<const Vector>(y0v.data(), 19), options);
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t k = 0; k < r.size(); ++k)
        if (r.t[k] >= 120) lo = std::min(lo, r.state(k)[0]), hi = std::max(hi, r.state(k)[0]);
    const double mid = (lo + hi) / 2;
    std::vector<double> crossings;
    for (std::size_t k = 1; k < r.size(); ++k) {
        const double a = r.state(k - 1)[0], b = r.state(k)[0];
        if (r.t[k - 1] >= 120 && a < mid && b >= mid)
            crossings.push_back(r.t[k - 1] + (mid - a) / (b - a) * (r.t[k] - r.t[k - 1]));
    }
    if (crossings.size() < 2) return NAN;
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

struct ClockVariant {
    std::vector<double> params;
    double periodBefore, periodFast, periodAfter, scale;
};

ClockVariant stiffClock() {
    ClockVariant v;
    v.params = testing_support::exampleNumbers("Params.txt");
    v.periodBefore = freeRunningPeriod(v.params);
    for (int p : kFastTransfers) v.params[p - 1] *= 1000;
    v.periodFast = freeRunningPeriod(v.params);
    v.scale = v.periodFast / v.periodBefore;
    for (int p = 1; p <= static_cast<int>(v.params.size()); ++p)
        if (isRate(p)) v.params[p - 1] *= v.scale;
    v.periodAfter = freeRunningPeriod(v.params);
    return v;
}

// --- The table ---------------------------------------------------------------------------------

struct Problem {
    std::string name;
    solvers::RhsFunction f;
    double t0, tf;
    Vector y0, reference;
    double absPerRel;
    std::vector<double> stopTimes;
};

void printRow(const std::string& problem, const char* method, double relTol, const OdeResult& r,
              double tf, double error) {
    std::printf("%-16s %-8s %-6.0e", problem.c_str(), method, relTol);
    const solvers::SolverStats& s = r.stats;
    std::printf(" | %7ld %6ld %8ld %5ld %6ld |", s.steps, s.failedSteps, s.rhsEvals, s.jacobians,
                s.factorizations);
    if (r.t.back() != tf)
        std::printf(" stopped at t = %.4g\n", r.t.back());
    else
        std::printf(" %9.2e\n", error);
}

}  // namespace

int main() {
    const ClockVariant clock = stiffClock();
    std::printf(
        "Stiff clock variant: P43, P44, P64, P65 x 1000; free-running period in darkness %.2f h "
        "before, %.2f h after the speed-up; all rate constants then x %.4f: period %.2f h\n\n",
        clock.periodBefore, clock.periodFast, clock.scale, clock.periodAfter);

    std::vector<Problem> problems;
    for (const stiff_problems::Problem& p :
         {stiff_problems::robertson(1e5), stiff_problems::robertson(1e11),
          stiff_problems::vanDerPol(), stiff_problems::hires()}) {
        const std::string name =
            p.name == "Robertson" ? (p.tf == 1e5 ? "Robertson 1e5" : "Robertson 1e11") : p.name;
        problems.push_back({name, p.f, p.t0, p.tf, p.y0, p.reference, p.absPerRel, {}});
    }

    // The clock variant under 12:12 light/dark over 240 h, landing on the switches; reference by
    // the explicit pair at RelTol 1e-11, checked against the NDFs at 1e-11.
    kesmor::RunContext clockCtx = testing_support::entrainedContext();
    clockCtx.PARAM_VALS = clock.params;
    const std::vector<double> y0v = testing_support::exampleNumbers("States.txt");
    const Vector clockY0 = Eigen::Map<const Vector>(y0v.data(), 19);
    const std::vector<double> switches = kesmor::switchTimes(clockCtx, 0, 240);
    OdeOptions refOptions;
    refOptions.StopTimes = switches;
    refOptions.RelTol = 1e-11;
    refOptions.AbsTol = 1e-14;
    const OdeResult ref1 = limitedSolve(Method::DormandPrince45, kesmor::modelRhs(clockCtx), 0, 240,
                                        clockY0, refOptions, 10000000);
    const OdeResult ref2 = limitedSolve(Method::NDF15, kesmor::modelRhs(clockCtx), 0, 240, clockY0,
                                        refOptions, 10000000);
    const Vector clockRef = Eigen::Map<const Vector>(ref1.state(ref1.size() - 1), 19);
    const Vector clockRef2 = Eigen::Map<const Vector>(ref2.state(ref2.size() - 1), 19);
    std::printf(
        "Clock reference at 240 h: ode45 at RelTol 1e-11 (%ld steps, t = %g) and ode15s at 1e-11 "
        "(%ld "
        "steps, t = %g) differ by %.1e relative at most\n\n",
        ref1.stats.steps, ref1.t.back(), ref2.stats.steps, ref2.t.back(),
        ((clockRef - clockRef2).array().abs() / clockRef.array().abs()).maxCoeff());
    problems.push_back({"stiff clock 240h", kesmor::modelRhs(clockCtx), 0, 240, clockY0, clockRef,
                        1e-3, switches});

    std::printf(
        "AbsTol = RelTol x (1e-6 Robertson, 1e-3 van der Pol and clock, 1e-4 HIRES); Refine 1; "
        "error in units "
        "of the tolerance at the size each component reached (published problems) or the max "
        "relative error "
        "at 240 h (clock); at most %ld steps\n",
        kStepLimit);
    std::printf("%-16s %-8s %-6s | %7s %6s %8s %5s %6s | %9s\n", "problem", "method", "RelTol",
                "steps", "failed", "f evals", "J", "LU", "error");
    for (const Problem& p : problems) {
        for (double relTol : {1e-3, 1e-6}) {
            for (const Named& m : kMethods) {
                OdeOptions options;
                options.RelTol = relTol;
                options.AbsTol = relTol * p.absPerRel;
                options.StopTimes = p.stopTimes;
                const OdeResult r = limitedSolve(m.method, p.f, p.t0, p.tf, p.y0, options);
                double error = 0;
                if (r.t.back() == p.tf) {
                    if (p.stopTimes.empty()) {
                        error = stiff_problems::scaledError(r, p.reference, relTol, options.AbsTol);
                    } else {
                        const Vector end = Eigen::Map<const Vector>(r.state(r.size() - 1), 19);
                        error = ((end - p.reference).array().abs() / p.reference.array().abs())
                                    .maxCoeff();
                    }
                }
                printRow(p.name, m.name, relTol, r, p.tf, error);
            }
        }
    }
    return 0;
}
