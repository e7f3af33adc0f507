/*
 * Turns the run's settings into the options record its solver needs, and checks the numbers of the
 * ODE form. buildOptions picks the form by solver name and reports missing settings, but does not
 * judge the numbers. That waits for checkOdeOptions, which integrateSpan calls before each ODE
 * solve, so a bad tolerance is refused only once a span starts.
 */
#include "integration/options.hpp"

#include <cmath>
#include <utility>

#include "core/errors.hpp"

namespace kesmor {
namespace {

// An optional switch of the search: absent or "0" off, "1" on, any other text an error naming it.
bool switchedOn(const std::optional<std::string>& value, const char* key, const char* what) {
    if (!value || *value == "0") return false;
    if (*value == "1") return true;
    // The match is exact, so an empty text or "01" ends here too.
    throw RunError(std::string(key) + " \"" + *value + "\" is not known: \"1\" " + what +
                   ", \"0\" does not.");
}

BvpRunOptions searchOptions(const RunSettings& settings) {
    // NMax comes first: when it is missing, that is reported before any unknown switch value.
    BvpRunOptions options{require(settings.NMax, "NMax", "NMax")};
    if (settings.period) {
        if (*settings.period != "free")
            throw RunError("period \"" + *settings.period +
                           "\" is not known: \"free\" solves for the free-running period of the "
                           "orbit; without a \"period\" line the period is the seed's interval.");
        options.freePeriod = true;
    }
    options.floquet = switchedOn(settings.floquet, "floquet",
                                 "writes the Floquet multipliers of a found orbit to Floquet.txt");
    options.prc = switchedOn(settings.prc, "prc",
                             "writes the phase response of a found free-running orbit to PRC.txt");
    options.sensitivity =
        switchedOn(settings.sensitivity, "sensitivity",
                   "writes the parameter sensitivities of a found orbit to Sensitivity.txt");
    // Must follow both assignments above, since it compares their results; prc=1 with no "period"
    // line leaves freePeriod false and is refused.
    if (options.prc && !options.freePeriod)
        throw RunError(
            "prc=1 needs period=free: the phase response belongs to the free-running orbit, "
            "and an orbit entrained by its forcing has none.");
    return options;
}

}  // namespace

SolverOptions buildOptions(const RunSettings& settings) {
    const std::string& solver = require(settings.ODESolver, "ODESolver", "solver");
    // Returns before the ODE settings are required, so a search runs without refine, maxStep, relt
    // or abst. A misspelt name falls through to the ODE form and is refused later by knownSolver.
    if (solver == "bvp4c") return searchOptions(settings);
    // The order of these checks decides which missing setting is reported first.
    const double refine = require(settings.refine, "refine", "refine");
    const double maxStep = require(settings.maxStep, "maxStep", "maxStep");
    const double relt = require(settings.relt, "relt", "relt");
    const double abst = require(settings.abst, "abst", "abst");
    // The texts travel with the numbers so that checkOdeOptions can quote what was read.
    return OdeRunOptions{refine, maxStep, relt, abst, settings.texts};
}

void checkOdeOptions(const OdeRunOptions& options) {
    auto refuse = [](const char* option, const std::string& text, const char* requirement) {
        throw RunError(std::string("Invalid ") + option + " = " + text + ": it must be " +
                       requirement + ".");
    };
    // In the order the methods check them, so that the first refused is the same.
    const std::pair<const char*, std::pair<double, const std::string*>> positive[] = {
        {"RelTol", {options.RelTol, &options.texts.relt}},
        {"AbsTol", {options.AbsTol, &options.texts.abst}},
        {"MaxStep", {options.MaxStep, &options.texts.maxStep}}};
    for (const auto& [option, number] : positive)
        if (!(number.first > 0) && !number.second->empty())  // NaN is refused too
            refuse(option, *number.second, "a positive number");
    // 4 passes; 2.5 fails because its floor is 2. Infinity equals its own floor, hence the
    // separate isfinite test.
    const double r = options.Refine;
    if (!(r >= 1 && std::isfinite(r) && r == std::floor(r)) && !options.texts.refine.empty())
        refuse("Refine", options.texts.refine, "a positive whole number");
}

}  // namespace kesmor
