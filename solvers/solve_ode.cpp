// Entry point of the initial-value methods: option validation, defaults and dispatch.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "solvers/driver.hpp"
#include "solvers/methods/adams.hpp"
#include "solvers/methods/explicit_rk.hpp"
#include "solvers/methods/ndf.hpp"
#include "solvers/methods/rosenbrock23.hpp"
#include "solvers/methods/trapezoidal.hpp"
#include "solvers/methods/trbdf2.hpp"

namespace solvers {
namespace {

/// A method that is built: its stepper factory and its default output points per step.
struct MethodEntry {
    Method method;
    std::unique_ptr<Stepper> (*make)(RhsEvaluator&, const ErrorNorm&, Eigen::Index);
    long defaultRefine;   // the long steps of the higher-order pair need more points between them
};

constexpr MethodEntry builtMethods[] = {
    {Method::DormandPrince45, makeDormandPrince45, 4},
    {Method::BogackiShampine23, makeBogackiShampine23, 1},
    {Method::AdamsBashforthMoulton, makeAdamsBashforthMoulton, 1},
    {Method::Rosenbrock23, makeRosenbrock23, 1},
    {Method::Trapezoidal, makeTrapezoidal, 1},
    {Method::TRBDF2, makeTRBDF2, 1},
    {Method::NDF15, makeNdf15, 1},
};

const char* methodName(Method method) {
    switch (method) {
        case Method::DormandPrince45: return "Dormand-Prince 5(4)";
        case Method::BogackiShampine23: return "Bogacki-Shampine 3(2)";
        case Method::AdamsBashforthMoulton: return "Adams-Bashforth-Moulton";
        case Method::Rosenbrock23: return "modified Rosenbrock 2(3)";
        case Method::Trapezoidal: return "trapezoidal rule";
        case Method::TRBDF2: return "TR-BDF2";
        case Method::NDF15: return "numerical differentiation formulas";
    }
    return "unknown";
}

const MethodEntry& builtMethod(Method method) {
    for (const MethodEntry& entry : builtMethods)
        if (entry.method == method) return entry;
    throw SolverError(std::string("The ") + methodName(method) + " method is not available.");
}

[[noreturn]] void rejectValue(const char* name, double value, const char* requirement) {
    char text[200];
    std::snprintf(text, sizeof text, "Invalid %s = %g: it must be %s.", name, value, requirement);
    throw SolverError(text);
}

void requirePositive(const char* name, double value) {
    if (!(value > 0)) rejectValue(name, value, "a positive number");  // NaN fails too
}

void requireFinite(const char* name, double value) {
    if (!std::isfinite(value)) rejectValue(name, value, "finite");
}

long validRefine(const std::optional<double>& refine, long defaultRefine) {
    if (!refine) return defaultRefine;
    const double r = *refine;
    if (!(r >= 1 && std::isfinite(r) && r == std::floor(r))) rejectValue("Refine", r, "a positive whole number");
    return static_cast<long>(r);
}

}  // namespace

OdeResult solveOde(Method method, const RhsFunction& f, double t0, double tf, const Vector& y0,
                   const OdeOptions& options) {
    const MethodEntry& entry = builtMethod(method);
    requireFinite("t0", t0);
    requireFinite("tf", tf);
    requirePositive("RelTol", options.RelTol);
    requirePositive("AbsTol", options.AbsTol);
    if (options.MaxStep) requirePositive("MaxStep", *options.MaxStep);
    const long refine = validRefine(options.Refine, entry.defaultRefine);

    // Below this floor rounding error dominates any error estimate.
    const double relTol = std::max(options.RelTol, 100 * std::numeric_limits<double>::epsilon());
    const ErrorNorm norm(relTol, options.AbsTol);
    RhsEvaluator rhs(f, y0.size(), tf >= t0 ? 1 : -1);
    const std::unique_ptr<Stepper> stepper = entry.make(rhs, norm, y0.size());
    if (options.Jacobian) stepper->useJacobian(options.Jacobian);
    const DriverOptions driverOptions{options.MaxStep.value_or(std::abs(tf - t0) / 10), refine, options.OutputFcn,
                                      options.StopTimes};
    return integrate(*stepper, rhs, norm, t0, tf, y0, driverOptions);
}

}  // namespace solvers
