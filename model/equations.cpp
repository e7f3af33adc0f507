#include "model/equations.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/number_text.hpp"
#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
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
                     " entries; the model reads " + std::to_string(kParamCount) + " (Params.txt).");
}

[[noreturn]] void noLight(double t) {
    throw IndexError("The model reads light value 1 at t = " + timeText(t) +
                     ", but there is no light schedule with a light column (LD.txt).");
}

/// A parameter as the evaluations read it: its value, and the evaluation's memory of powers,
/// where a formula's power of two parameters (pow below) is looked up.
struct Parameter {
    double value;
    RememberedPowers* powers;
    constexpr operator double() const { return value; }
};

/// base^exponent for two parameters, from the memory when it holds the same bits of both, else
/// std::pow, remembered in place of the oldest entry: the same bits as std::pow either way.
double pow(Parameter base, Parameter exponent) {
    RememberedPowers& memory = *base.powers;
    const auto b = std::bit_cast<std::uint64_t>(base.value);
    const auto e = std::bit_cast<std::uint64_t>(exponent.value);
    for (const RememberedPowers::Power& power : memory.entries)
        if (power.filled && power.base == b && power.exponent == e) return power.value;
    const double value = std::pow(base.value, exponent.value);
    memory.entries[memory.next] = {true, b, e, value};
    memory.next = (memory.next + 1) % memory.entries.size();
    return value;
}

/// A state to the power of a parameter. Exponents of 1 (the usual Hill coefficients) skip
/// std::pow: its error is below one unit in the last place, so it returns the base exactly.
double pow(double base, Parameter exponent) {
    return exponent.value == 1.0 ? base : std::pow(base, exponent.value);
}

/// The parameters, 1-based, for the formulas of the evaluations, with the memory of `ctx`.
struct Parameters {
    const double* data;
    RememberedPowers* powers;
    Parameter operator()(std::size_t k) const { return {data[k - 1], powers}; }
};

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

/// Row `row` (from 0) of df/dy into dfdy, its structural zeros left alone: the row's equation
/// in a dual number with one tangent per column it reads, a handful instead of 19. Each tangent
/// takes the same operations on the same values as with 19, so the entries have the same bits.
template <std::size_t row>
void jacobianRow(const double* y, Parameters P, OneBased<double> LD_VAL, double* dfdy) {
    constexpr std::size_t count = kRowColumns<row>.size();
    using Scalar = Dual<count>;
    static constexpr auto kSeedTangents = [] {
        std::array<decltype(Scalar::d), count> tangents{};
        for (std::size_t c = 0; c < count; ++c) tangents[c][c] = 1;
        return tangents;
    }();
    // Only the columns the row reads are seeded: the pattern holds every variable it reads.
    std::array<Scalar, kStateCount> seeded;
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t j = kRowColumns<row>[c];
        seeded[j].v = y[j];
        seeded[j].d = kSeedTangents[c];  // whole, from constants: no store of one component
    }
    const Scalar dydt = rate<row + 1>(OneBased<Scalar>{seeded.data()}, P, LD_VAL);
    for (std::size_t c = 0; c < count; ++c)
        dfdy[row + kStateCount * kRowColumns<row>[c]] = dydt.d[c];
}

/// Row `row` (from 0) of df/dp into dfdp, its structural zeros left alone: the row's equation in
/// a dual number with one tangent per parameter it reads. Only what the row reads is set.
template <std::size_t row>
void parameterRow(const double* y, const double* P, OneBased<double> LD_VAL, double* dfdp) {
    constexpr auto& params = kRowParameters<row>;
    using Scalar = Dual<params.size()>;
    std::array<Scalar, kStateCount> state;
    for (const std::size_t j : kRowColumns<row>) state[j] = Scalar(y[j]);
    std::array<Scalar, kParamCount> seeded;
    for (std::size_t c = 0; c < params.size(); ++c)
        seeded[params[c]] = Scalar::variable(P[params[c]], c);
    const Scalar dydt =
        rate<row + 1>(OneBased<Scalar>{state.data()}, OneBased<Scalar>{seeded.data()}, LD_VAL);
    for (std::size_t c = 0; c < params.size(); ++c) dfdp[row + kStateCount * params[c]] = dydt.d[c];
}

}  // namespace

namespace {

void everyParameterRow(const RunContext& ctx, const double* y, double* dfdp) {
    const OneBased LD_VAL{ctx.LD_VAL.data()};
    const auto everyRow = [&]<std::size_t... row>(std::index_sequence<row...>) {
        (parameterRow<row>(y, ctx.P.data(), LD_VAL, dfdp), ...);
    };
    everyRow(std::make_index_sequence<kStateCount>{});
}

}  // namespace

void parameterJacobian(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdp) {
    refreshForcing(ctx, t, n);
    std::fill(dfdp, dfdp + kStateCount * kParamCount, 0.0);
    everyParameterRow(ctx, y, dfdp);
}

void parameterJacobianEntries(RunContext& ctx, double t, const double* y, std::size_t n,
                              double* dfdp) {
    refreshForcing(ctx, t, n);
    everyParameterRow(ctx, y, dfdp);
}

std::vector<std::pair<std::size_t, std::size_t>> parameterJacobianPattern() {
    std::vector<std::pair<std::size_t, std::size_t>> entries;
    const auto everyRow = [&]<std::size_t... row>(std::index_sequence<row...>) {
        ((std::ranges::for_each(kRowParameters<row>,
                                [&](std::size_t k) { entries.emplace_back(row, k); })),
         ...);
    };
    everyRow(std::make_index_sequence<kStateCount>{});
    return entries;
}

void lightDerivative(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdL) {
    refreshForcing(ctx, t, n);
    using Scalar = Dual<1>;
    const Scalar light = Scalar::variable(ctx.LD_VAL[0], 0);
    std::array<Scalar, kStateCount> state, dydt;
    for (std::size_t j = 0; j < kStateCount; ++j) state[j] = Scalar(y[j]);
    rightHandSide(OneBased<Scalar>{state.data()}, Parameters{ctx.P.data(), &ctx.parameterPowers},
                  OneBased<Scalar>{&light}, dydt.data());
    for (std::size_t i = 0; i < kStateCount; ++i) dfdL[i] = dydt[i].d[0];
}

void derivatives(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt) {
    refreshForcing(ctx, t, n);
    rightHandSide(OneBased{y}, Parameters{ctx.P.data(), &ctx.parameterPowers},
                  OneBased{ctx.LD_VAL.data()}, dydt);
}

void equations(RunContext& ctx, double t, const double* y, std::size_t n, double* dydt) {
    derivatives(ctx, t, y, n, dydt);
    computeOutputs(ctx, y);
}

void jacobian(RunContext& ctx, double t, const double* y, std::size_t n, double* dfdy) {
    refreshForcing(ctx, t, n);
    std::fill(dfdy, dfdy + kStateCount * kStateCount, 0.0);
    const Parameters P{ctx.P.data(), &ctx.parameterPowers};
    const OneBased LD_VAL{ctx.LD_VAL.data()};
    const auto everyRow = [&]<std::size_t... row>(std::index_sequence<row...>) {
        (jacobianRow<row>(y, P, LD_VAL, dfdy), ...);
    };
    everyRow(std::make_index_sequence<kStateCount>{});
}

}  // namespace kesmor
