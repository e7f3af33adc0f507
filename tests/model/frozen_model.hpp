/*
 * Computes nineteen derivatives and 54 outputs in one pass from a state, a parameter array and a
 * single light value. The derivatives come first, then a loop fills the outputs by number; both
 * read only the inputs, so no output depends on a derivative already written. The order of
 * operations within each formula is part of the result, because regrouping a sum or product can
 * change its last bit. The arrays need room for 19 states, 86 parameters, 19 derivatives and 54
 * outputs, and nothing checks their lengths.
 */
#pragma once
// A frozen copy of the model's formulas as they were evaluated before they became templates,
// kept only to prove that the double evaluation still gives the same bits. Never edit a line.
#include <cmath>
#include <cstddef>

namespace model_test {

/// dydt (19) and the 54 output quantities out[0..53] (output number k at k - 1), as the
/// evaluation computed them.
inline void frozenEvaluation(const double* state, const double* params, double light, double* dydt,
                             double* out) {
    // Indices count from 1, as in the formulas: y(14) reads state[13]. An index of 0 would wrap
    // around and read far outside the array.
    const auto y = [state](std::size_t k) { return state[k - 1]; };
    const auto P = [params](std::size_t k) { return params[k - 1]; };
    // The index is ignored, so every LD_VAL(1) below is the light argument itself.
    const auto LD_VAL = [light](std::size_t) { return light; };
    // The explicit double& is what makes D(k) assignable; a plain auto return would give a copy.
    const auto D = [dydt](std::size_t k) -> double& { return dydt[k - 1]; };
    using std::pow;

    // The formulas as they were, one a line.
    // clang-format off
    D(1) = (LD_VAL(1) + 1) * P(1) * (pow(y(14), P(3)) / (pow(y(14), P(3)) + pow(P(2), P(3)))) - P(4) * (y(1) / (y(1) + P(5))) - P(6) * y(1);
    // Rises with y(14): at y(14) = P(8) the ratio is 1/2, so P(7) = 2 contributes 1. A negative
    // y(14) with a non-integer exponent makes pow return NaN, which then fills this derivative.
    D(2) = P(7) * (pow(y(14), P(9)) / (pow(y(14), P(9)) + pow(P(8), P(9)))) - P(10) * (y(2) / (y(2) + P(11))) - P(12) * y(2);
    // The constant's power is in the numerator here, so the term falls as y(14) grows: the full
    // P(13) at y(14) = 0 with a positive exponent, half of it at y(14) = P(14).
    D(3) = P(13) * (pow(P(14), P(15)) / (pow(P(14), P(15)) + pow(y(14), P(15)))) - P(16) * (y(3) / (y(3) + P(17))) - P(18) * y(3);
    // The P(20) and P(22) terms return with opposite signs in D(6), and the P(24) and P(25) terms
    // do so in D(8). A sign or constant changed in one place alone breaks that balance.
    D(4) = P(19) * y(1) + P(84) * y(17) - P(20) * (y(4) / (P(21) + y(4))) + P(22) * (y(6) / (P(23) + y(6))) + P(24) * y(8) - P(25) * y(4) * y(5) - P(26) * y(4);
    D(5) = P(27) * y(2) + P(85) * y(18) - P(28) * (y(5) / (P(29) + y(5))) + P(30) * (y(7) / (P(31) + y(7))) + P(24) * y(8) - P(25) * y(4) * y(5) - P(32) * y(5);
    D(6) = P(20) * (y(4) / (y(4) + P(21))) - P(22) * (y(6) / (y(6) + P(23))) - P(33) * (y(6) / (y(6) + P(34))) - P(35) * y(6);
    D(7) = P(28) * (y(5) / (y(5) + P(29))) - P(30) * (y(7) / (y(7) + P(31))) - P(36) * (y(7) / (y(7) + P(37))) - P(38) * y(7);
    D(8) = -P(39) * (y(8) / (P(40) + y(8))) + P(41) * (y(10) / (P(42) + y(10))) - P(24) * y(8) + P(25) * y(4) * y(5) + P(43) * y(9) - P(44) * y(8) - P(45) * y(8);
    // The P(50) and P(51) terms also stand in D(14) with the same signs and in D(16) with opposite
    // ones: y(9) and y(14) are used up together to form y(16).
    D(9) = -P(46) * (y(9) / (P(47) + y(9))) + P(48) * (y(11) / (P(49) + y(11))) - P(43) * y(9) + P(44) * y(8) - P(50) * y(14) * y(9) + P(51) * y(16) - P(52) * y(9);
    D(10) = P(39) * (y(8) / (P(40) + y(8))) - P(41) * (y(10) / (P(42) + y(10))) - P(53) * (y(10) / (y(10) + P(54))) - P(55) * y(10);
    D(11) = P(46) * (y(9) / (P(47) + y(9))) - P(48) * (y(11) / (P(49) + y(11))) - P(56) * (y(11) / (y(11) + P(57))) - P(58) * y(11);
    D(12) = P(59) * y(3) + P(86) * y(19) - P(60) * (y(12) / (P(61) + y(12))) + P(62) * (y(13) / (P(63) + y(13))) - P(64) * y(12) + P(65) * y(14) - P(66) * y(12);
    D(13) = P(60) * (y(12) / (P(61) + y(12))) - P(62) * (y(13) / (P(63) + y(13))) - P(67) * (y(13) / (y(13) + P(68))) - P(69) * y(13);
    D(14) = -P(70) * (y(14) / (P(71) + y(14))) + P(72) * (y(15) / (P(73) + y(15))) + P(64) * y(12) - P(65) * y(14) - P(50) * y(14) * y(9) + P(51) * y(16) - P(74) * y(14);
    D(15) = P(70) * (y(14) / (P(71) + y(14))) - P(72) * (y(15) / (P(73) + y(15))) - P(75) * (y(15) / (y(15) + P(76))) - P(77) * y(15);
    D(16) = -P(51) * y(16) + P(50) * y(14) * y(9) - P(78) * (y(16) / (y(16) + P(79))) - P(80) * y(16);
    // A constant input P(81) replaces the regulated term, while the loss shares P(4), P(5) and
    // P(6) with y(1). D(18) and D(19) pair with y(2) and y(3) in the same way.
    D(17) = P(81) - P(4) * (y(17) / (y(17) + P(5))) - P(6) * y(17);
    D(18) = P(82) - P(10) * (y(18) / (y(18) + P(11))) - P(12) * y(18);
    D(19) = P(83) - P(16) * (y(19) / (y(19) + P(17))) - P(18) * y(19);

    for (int number = 1; number <= 54; ++number) {
        double value;
        switch (number) {
            case 1: value = y(1); break;
            case 2: value = y(2); break;
            case 3: value = y(3); break;
            case 4: value = y(4); break;
            case 5: value = y(5); break;
            case 6: value = y(6); break;
            case 7: value = y(7); break;
            case 8: value = y(8); break;
            case 9: value = y(9); break;
            case 10: value = y(10); break;
            case 11: value = y(11); break;
            case 12: value = y(12); break;
            case 13: value = y(13); break;
            case 14: value = y(14); break;
            case 15: value = y(15); break;
            case 16: value = y(16); break;
            // Repeats the first term of D(1). Light scales it by 1 + light, so 0.6 gives a factor
            // of 1.6.
            case 17: value = (LD_VAL(1) + 1) * P(1) * (pow(y(14), P(3)) / (pow(y(14), P(3)) + pow(P(2), P(3)))); break;
            // The two losses are added here but subtracted one after the other in D(1), so output
            // 17 minus output 18 can differ from D(1) in the last bit.
            case 18: value = P(4) * (y(1) / (y(1) + P(5))) + P(6) * y(1); break;
            case 19: value = P(7) * (pow(y(14), P(9)) / (pow(y(14), P(9)) + pow(P(8), P(9)))); break;
            case 20: value = P(10) * (y(2) / (y(2) + P(11))) + P(12) * y(2); break;
            case 21: value = P(13) * (pow(P(14), P(15)) / (pow(P(14), P(15)) + pow(y(14), P(15)))); break;
            case 22: value = P(16) * (y(3) / (y(3) + P(17))) + P(18) * y(3); break;
            case 23: value = P(19) * y(1); break;
            // Net flow from y(4) to y(6), negative when the return is larger: a forward term of
            // 1.5 and a return of 0.5 give 1.
            case 24: value = P(20) * (y(4) / (y(4) + P(21))) - P(22) * (y(6) / (y(6) + P(23))); break;
            case 25: value = P(33) * (y(6) / (y(6) + P(34))) + P(35) * y(6); break;
            case 26: value = P(27) * y(2); break;
            case 27: value = P(28) * (y(5) / (y(5) + P(29))) - P(30) * (y(7) / (y(7) + P(31))); break;
            case 28: value = P(36) * (y(7) / (y(7) + P(37))) + P(38) * y(7); break;
            case 29: value = -P(24) * y(8) + P(25) * y(4) * y(5); break;
            case 30: value = P(39) * (y(8) / (P(40) + y(8))) - P(41) * (y(10) / (P(42) + y(10))); break;
            case 31: value = P(53) * (y(10) / (y(10) + P(54))) + P(55) * y(10); break;
            case 32: value = -P(43) * y(9) + P(44) * y(8); break;
            case 33: value = P(46) * (y(9) / (P(47) + y(9))) - P(48) * (y(11) / (P(49) + y(11))); break;
            case 34: value = P(56) * (y(11) / (y(11) + P(57))) + P(58) * y(11); break;
            case 35: value = P(59) * y(3); break;
            case 36: value = P(60) * (y(12) / (P(61) + y(12))) - P(62) * (y(13) / (P(63) + y(13))); break;
            case 37: value = P(67) * (y(13) / (y(13) + P(68))) + P(69) * y(13); break;
            case 38: value = P(64) * y(12) - P(65) * y(14); break;
            case 39: value = P(70) * (y(14) / (P(71) + y(14))) - P(72) * (y(15) / (P(73) + y(15))); break;
            case 40: value = P(75) * (y(15) / (y(15) + P(76))) + P(77) * y(15); break;
            case 41: value = -P(51) * y(16) + P(50) * y(14) * y(9); break;
            case 42: value = P(78) * (y(16) / (y(16) + P(79))) + P(80) * y(16); break;
            // From here on, each of y(17), y(18) and y(19) has four outputs in turn: its amount,
            // its constant input, its total loss and what it adds to D(4), D(5) or D(12).
            case 43: value = y(17); break;
            case 44: value = P(81); break;
            case 45: value = P(4) * (y(17) / (y(17) + P(5))) + P(6) * y(17); break;
            case 46: value = P(84) * y(17); break;
            case 47: value = y(18); break;
            case 48: value = P(82); break;
            case 49: value = P(10) * (y(18) / (y(18) + P(11))) + P(12) * y(18); break;
            case 50: value = P(85) * y(18); break;
            case 51: value = y(19); break;
            case 52: value = P(83); break;
            case 53: value = P(16) * (y(19) / (y(19) + P(17))) + P(18) * y(19); break;
            case 54: value = P(86) * y(19); break;
            // This continue belongs to the for loop, so a number without a case would skip the
            // store below and leave its entry of out as it was, rather than store an unset value.
            default: continue;
        }
        // clang-format on
        out[number - 1] = value;
    }
}

}  // namespace model_test
