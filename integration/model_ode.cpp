#include "integration/model_ode.hpp"

#include <algorithm>

#include "model/equations.hpp"

namespace kesmor {

solvers::RhsFunction modelRhs(RunContext& ctx) {
    return [&ctx](double t, const solvers::Vector& y, solvers::Vector& dydt) {
        equations(ctx, t, y.data(), static_cast<std::size_t>(y.size()), dydt.data());
    };
}

std::vector<double> switchTimes(const RunContext& ctx, double start, double end) {
    std::vector<double> times;
    const double lo = std::min(start, end), hi = std::max(start, end);
    auto add = [&](double t) {
        if (t > lo && t < hi) times.push_back(t);
    };
    if (ctx.HAS_LD > 0)
        for (std::size_t r = 1; r <= ctx.LD_DEF.rows(); ++r) add(ctx.LD_DEF.at(r, 1));
    for (const ParamPerturbation& p : ctx.PARAM_PET) {
        if (p.on == p.off) continue;  // never active
        add(p.on);
        if (p.off > p.on) add(p.off);
    }
    return times;
}

}  // namespace kesmor
