// Entry point of the initial-value methods: option validation, defaults and dispatch.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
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

/// A method's stepper factory and its default output points per step.
struct MethodEntry {
    Method method;
    std::unique_ptr<Stepper> (*make)(RhsEvaluator&, const ErrorNorm&, Eigen::Index);
    long defaultRefine;  // the long steps of the higher-order pair need more points between them
};

/// Every method, in the order of the enumeration, so that a method is its own index.
constexpr MethodEntry methods[] = {
    {Method::DormandPrince45, makeDormandPrince45, 4},
    {Method::BogackiShampine23, makeBogackiShampine23, 1},
    {Method::AdamsBashforthMoulton, makeAdamsBashforthMoulton, 1},
    {Method::Rosenbrock23, makeRosenbrock23, 1},
    {Method::Trapezoidal, makeTrapezoidal, 1},
    {Method::TRBDF2, makeTRBDF2, 1},
    {Method::NDF15, makeNdf15, 1},
};
// Enumerators count up from 0, so the value of NDF15 plus one is the number of methods; a method
// added after it must take its place in this check.
static_assert(std::size(methods) == static_cast<std::size_t>(Method::NDF15) + 1,
              "one entry per method");
static_assert(
    [] {
        // Runs at compile time: entry i must carry the enumerator of value i, because solveOde
        // indexes the table without a search. Two swapped rows would pass the size check above and
        // then run the wrong method.
        for (std::size_t i = 0; i < std::size(methods); ++i)
            if (static_cast<std::size_t>(methods[i].method) != i) return false;
        return true;
    }(),
    "entries in the order of Method");

[[noreturn]] void rejectValue(const char* name, double value, const char* requirement) {
    char text[200];
    std::snprintf(text, sizeof text, "Invalid %s = %g: it must be %s.", name, value, requirement);
    throw SolverError(text);
}

// Positive infinity passes; zero, negative values and NaN are refused.
void requirePositive(const char* name, double value) {
    if (!(value > 0)) rejectValue(name, value, "a positive number");  // NaN fails too
}

void requireFinite(const char* name, double value) {
    if (!std::isfinite(value)) rejectValue(name, value, "finite");
}

// Refine arrives as a double: 2.5 fails because its floor is 2, NaN fails r >= 1, and infinity,
// which equals its own floor, needs the separate finiteness test.
long validRefine(const std::optional<double>& refine, long defaultRefine) {
    if (!refine) return defaultRefine;
    const double r = *refine;
    if (!(r >= 1 && std::isfinite(r) && r == std::floor(r)))
        rejectValue("Refine", r, "a positive whole number");
    return static_cast<long>(r);
}

}  // namespace

// Throws SolverError for a scalar option out of range before any stepper is built. The norm and
// rhs are declared ahead of the stepper, which takes them by reference, so they are destroyed
// after it.
OdeResult solveOde(Method method, const RhsFunction& f, double t0, double tf, const Vector& y0,
                   const OdeOptions& options) {
    const MethodEntry& entry = methods[static_cast<std::size_t>(method)];
    requireFinite("t0", t0);
    requireFinite("tf", tf);
    requirePositive("RelTol", options.RelTol);
    requirePositive("AbsTol", options.AbsTol);
    if (options.MaxStep) requirePositive("MaxStep", *options.MaxStep);
    const long refine = validRefine(options.Refine, entry.defaultRefine);

    // Below this floor rounding error dominates any error estimate.
    const double relTol = std::max(options.RelTol, 100 * std::numeric_limits<double>::epsilon());
    // A RelTol of 1e-16 is accepted and raised to about 2.2e-14; the stepper and the driver get
    // this norm, not the option as given.
    const ErrorNorm norm(relTol, options.AbsTol);
    RhsEvaluator rhs(f, y0.size(), tf >= t0 ? 1 : -1);
    const std::unique_ptr<Stepper> stepper = entry.make(rhs, norm, y0.size());
    if (options.Jacobian) stepper->useJacobian(options.Jacobian);
    // An empty pattern counts as none given.
    if (options.JacobianPattern.size() != 0) {
        if (options.JacobianPattern.rows() != y0.size() ||
            options.JacobianPattern.cols() != y0.size())
            throw SolverError("Invalid JacobianPattern: it must be " + std::to_string(y0.size()) +
                              " x " + std::to_string(y0.size()) + ", the size of the state.");
        stepper->useJacobianPattern(options.JacobianPattern);
    }
    // The absolute value keeps the default MaxStep positive when the solve runs backward: from t0
    // = 0 to tf = -50 it is 5.
    const DriverOptions driverOptions{options.MaxStep.value_or(std::abs(tf - t0) / 10), refine,
                                      options.OutputFcn, options.StopTimes, options.KeepOutputs};
    // The driver gets the same rhs as the stepper, so its count and latest point cover the
    // evaluations of both.
    OdeResult result = integrate(*stepper, rhs, norm, t0, tf, y0, driverOptions);
    publishWarning(result.warning);
    return result;
}

}  // namespace solvers
