#pragma once
// A run context ready for evaluations of the model: a one-row light schedule, 86 distinct
// positive parameters and every output number requested in ascending order.
#include <array>
#include <vector>

#include "model/equations.hpp"

namespace model_test {

using State = std::array<double, kesmor::kStateCount>;
using Derivatives = std::array<double, kesmor::kStateCount>;

/// Distinct positive values of a size where no term dominates the others.
inline std::vector<double> someParams() {
    std::vector<double> p(kesmor::kParamCount);
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = 0.3 + 0.037 * static_cast<double>((k * 7) % 29);
    return p;
}

/// Parameters drawn by `constant` one after another, then the Hill exponents P(3), P(9) and
/// P(15) drawn again by `exponent` (both callables without arguments).
template <class Constant, class Exponent>
std::vector<double> randomParams(Constant&& constant, Exponent&& exponent) {
    std::vector<double> params(kesmor::kParamCount);
    for (double& p : params) p = constant();
    for (std::size_t k : {3, 9, 15}) params[k - 1] = exponent();
    return params;
}

/// A state whose entries are drawn by `amount` one after another.
template <class Amount>
State randomState(Amount&& amount) {
    State y{};
    for (double& v : y) v = amount();
    return y;
}

/// A positive state whose entries all differ.
inline State someState() {
    State y{};
    for (std::size_t k = 0; k < y.size(); ++k)
        y[k] = 0.2 + 0.11 * static_cast<double>((k * 5) % 17);
    return y;
}

/// Context with light value `light` from time 0 on, no temperature schedule, PARAM_VALS =
/// `params` and OPREQUIRED = 1..54.
inline kesmor::RunContext contextWith(const std::vector<double>& params, double light = 0.0) {
    kesmor::RunContext ctx;
    ctx.HAS_LD = 1;
    ctx.LD_DEF = kesmor::Table(0, 2);
    ctx.LD_DEF.appendRow({0.0, light});
    ctx.PARAM_VALS = params;
    for (int k = 1; k <= 54; ++k) ctx.OPREQUIRED.push_back(k);
    ctx.OUTPUT.assign(ctx.OPREQUIRED.size(), 0.0);
    return ctx;
}

/// dydt at (t, y).
inline Derivatives evaluate(kesmor::RunContext& ctx, const State& y, double t = 0.0) {
    Derivatives dydt{};
    kesmor::equations(ctx, t, y.data(), y.size(), dydt.data());
    return dydt;
}

/// Output number k (1..54) of the latest evaluation, with OPREQUIRED = 1..54.
inline double out(const kesmor::RunContext& ctx, int k) {
    return ctx.OUTPUT.at(static_cast<std::size_t>(k) - 1);
}

}  // namespace model_test
