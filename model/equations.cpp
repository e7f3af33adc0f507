#include "model/equations.hpp"

#include <array>
#include <string>

#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "forcing/time_text.hpp"
#include "model/dual.hpp"
#include "model/formulas.hpp"
#include "model/one_based.hpp"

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
    using Scalar = Dual<kStateCount>;
    std::array<Scalar, kStateCount> seeded, dydt;
    for (std::size_t j = 0; j < kStateCount; ++j) seeded[j] = Scalar::variable(y[j], j);
    rightHandSide(OneBased{seeded.data()}, OneBased{ctx.P.data()}, OneBased{ctx.LD_VAL.data()},
                  dydt.data());
    for (std::size_t j = 0; j < kStateCount; ++j)
        for (std::size_t i = 0; i < kStateCount; ++i) dfdy[i + kStateCount * j] = dydt[i].d[j];
}

}  // namespace kesmor
