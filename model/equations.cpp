#include "model/equations.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "forcing/time_text.hpp"
#include "model/dual.hpp"
#include "model/formulas.hpp"
#include "model/one_based.hpp"
#include "model/sparsity.hpp"

namespace kesmor {
namespace {

[[noreturn]] void shortState(std::size_t have) {
    throw IndexError("The state vector has " + std::to_string(have) + " entries; the model reads " +
                     std::to_string(kStateCount) + " (States.txt).");
}

[[noreturn]] void shortParams(std::size_t have) {
    throw IndexError("The parameter vector has " + std::to_string(have) +
                     " entries; the model reads " + std::to_string(kParamCount) +
                     " (Params.txt).");
}

[[noreturn]] void noLight(double t) {
    throw IndexError("The model reads light value 1 at t = " + timeText(t) +
                     ", but there is no light schedule with a light column (LD.txt).");
}

/// LD_VAL, TEMP_VAL and P for time t; then the lengths, checked once in the order in which the
/// first formula reads them, so that the formulas can read without checks.
void refreshForcing(RunContext& ctx, double t, std::size_t n) {
    LD(ctx, t, ctx.LD_VAL);
    ctx.TEMP_VAL = TEMP(ctx, t);
    param_t(ctx, t, ctx.P);

    if (ctx.LD_VAL.empty()) noLight(t);
    if (ctx.P.size() < kParamCount) shortParams(ctx.P.size());
    if (n < kStateCount) shortState(n);
}

}  // namespace

void derivatives(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt) {
    refreshForcing(ctx, t, n);
    rightHandSide(OneBased{y}, OneBased{ctx.P.data()}, OneBased{ctx.LD_VAL.data()}, dydt);
}

void equations(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt) {
    derivatives(ctx, t, y, n, dydt);
    computeOutputs(ctx, y);
}

void jacobian(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdy) {
    refreshForcing(ctx, t, n);
    // One tangent per column group: each row reads at most one column of a group, so every
    // operation of a row carries, in that group's component, exactly the derivative it carries
    // with one tangent per column, and the entries have the bits of a 19-tangent evaluation.
    using Scalar = Dual<kJacobianGroups.count>;
    static constexpr auto kSeedTangents = [] {
        std::array<decltype(Scalar::d), kStateCount> tangents{};
        for (std::size_t j = 0; j < kStateCount; ++j) tangents[j][kJacobianGroups.groupOf[j]] = 1;
        return tangents;
    }();
    std::array<Scalar, kStateCount> seeded, dydt;
    for (std::size_t j = 0; j < kStateCount; ++j) {
        seeded[j].v = y[j];
        seeded[j].d = kSeedTangents[j];  // whole, from constants: no store of one component
    }
    rightHandSide(OneBased{seeded.data()}, OneBased{ctx.P.data()}, OneBased{ctx.LD_VAL.data()},
                  dydt.data());
    std::fill(dfdy, dfdy + kStateCount * kStateCount, 0.0);
    for (const JacobianEntry& e : kJacobianEntries) dfdy[e.index] = dydt[e.row].d[e.group];
}

}  // namespace kesmor
