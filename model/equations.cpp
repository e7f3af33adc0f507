#include "model/equations.hpp"

#include <cmath>
#include <string>

#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "forcing/time_text.hpp"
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

}  // namespace

void equations(RunContext& ctx, double t, const double* state, std::size_t n, double* dydt) {
    LD(ctx, t, ctx.LD_VAL);
    ctx.TEMP_VAL = TEMP(ctx, t);
    param_t(ctx, t, ctx.P);

    // Checked once here, in the order in which the first formula reads them, so that the
    // formulas can read without checks.
    if (ctx.LD_VAL.empty()) noLight(t);
    if (ctx.P.size() < kParamCount) shortParams(ctx.P.size());
    if (n < kStateCount) shortState(n);
    const OneBased y{state}, P{ctx.P.data()}, LD_VAL{ctx.LD_VAL.data()};
    const auto D = [dydt](std::size_t k) -> double& { return dydt[k - 1]; };
    using std::pow;

    D(1) = (LD_VAL(1) + 1) * P(1) * (pow(y(14), P(3)) / (pow(y(14), P(3)) + pow(P(2), P(3)))) - P(4) * (y(1) / (y(1) + P(5))) - P(6) * y(1);
    D(2) = P(7) * (pow(y(14), P(9)) / (pow(y(14), P(9)) + pow(P(8), P(9)))) - P(10) * (y(2) / (y(2) + P(11))) - P(12) * y(2);
    D(3) = P(13) * (pow(P(14), P(15)) / (pow(P(14), P(15)) + pow(y(14), P(15)))) - P(16) * (y(3) / (y(3) + P(17))) - P(18) * y(3);
    D(4) = P(19) * y(1) + P(84) * y(17) - P(20) * (y(4) / (P(21) + y(4))) + P(22) * (y(6) / (P(23) + y(6))) + P(24) * y(8) - P(25) * y(4) * y(5) - P(26) * y(4);
    D(5) = P(27) * y(2) + P(85) * y(18) - P(28) * (y(5) / (P(29) + y(5))) + P(30) * (y(7) / (P(31) + y(7))) + P(24) * y(8) - P(25) * y(4) * y(5) - P(32) * y(5);
    D(6) = P(20) * (y(4) / (y(4) + P(21))) - P(22) * (y(6) / (y(6) + P(23))) - P(33) * (y(6) / (y(6) + P(34))) - P(35) * y(6);
    D(7) = P(28) * (y(5) / (y(5) + P(29))) - P(30) * (y(7) / (y(7) + P(31))) - P(36) * (y(7) / (y(7) + P(37))) - P(38) * y(7);
    D(8) = -P(39) * (y(8) / (P(40) + y(8))) + P(41) * (y(10) / (P(42) + y(10))) - P(24) * y(8) + P(25) * y(4) * y(5) + P(43) * y(9) - P(44) * y(8) - P(45) * y(8);
    D(9) = -P(46) * (y(9) / (P(47) + y(9))) + P(48) * (y(11) / (P(49) + y(11))) - P(43) * y(9) + P(44) * y(8) - P(50) * y(14) * y(9) + P(51) * y(16) - P(52) * y(9);
    D(10) = P(39) * (y(8) / (P(40) + y(8))) - P(41) * (y(10) / (P(42) + y(10))) - P(53) * (y(10) / (y(10) + P(54))) - P(55) * y(10);
    D(11) = P(46) * (y(9) / (P(47) + y(9))) - P(48) * (y(11) / (P(49) + y(11))) - P(56) * (y(11) / (y(11) + P(57))) - P(58) * y(11);
    D(12) = P(59) * y(3) + P(86) * y(19) - P(60) * (y(12) / (P(61) + y(12))) + P(62) * (y(13) / (P(63) + y(13))) - P(64) * y(12) + P(65) * y(14) - P(66) * y(12);
    D(13) = P(60) * (y(12) / (P(61) + y(12))) - P(62) * (y(13) / (P(63) + y(13))) - P(67) * (y(13) / (y(13) + P(68))) - P(69) * y(13);
    D(14) = -P(70) * (y(14) / (P(71) + y(14))) + P(72) * (y(15) / (P(73) + y(15))) + P(64) * y(12) - P(65) * y(14) - P(50) * y(14) * y(9) + P(51) * y(16) - P(74) * y(14);
    D(15) = P(70) * (y(14) / (P(71) + y(14))) - P(72) * (y(15) / (P(73) + y(15))) - P(75) * (y(15) / (y(15) + P(76))) - P(77) * y(15);
    D(16) = -P(51) * y(16) + P(50) * y(14) * y(9) - P(78) * (y(16) / (y(16) + P(79))) - P(80) * y(16);
    D(17) = P(81) - P(4) * (y(17) / (y(17) + P(5))) - P(6) * y(17);
    D(18) = P(82) - P(10) * (y(18) / (y(18) + P(11))) - P(12) * y(18);
    D(19) = P(83) - P(16) * (y(19) / (y(19) + P(17))) - P(18) * y(19);

    computeOutputs(ctx, state);
}

}  // namespace kesmor
