#include "integration/options.hpp"

namespace kesmor {

SolverOptions buildOptions(const RunSettings& settings) {
    const std::string& solver = require(settings.ODESolver, "ODESolver", "solver");
    if (solver == "bvp4c") return BvpRunOptions{require(settings.NMax, "NMax", "NMax")};
    // The order of these checks decides which missing setting is reported first.
    const double refine = require(settings.refine, "refine", "refine");
    const double maxStep = require(settings.maxStep, "maxStep", "maxStep");
    const double relt = require(settings.relt, "relt", "relt");
    const double abst = require(settings.abst, "abst", "abst");
    return OdeRunOptions{refine, maxStep, relt, abst};
}

}  // namespace kesmor
