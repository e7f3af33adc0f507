#pragma once
// The model's formulas, as written, for any scalar type that has + - * / and pow with double
// exponents: double for the evaluation, a dual number for the Jacobian, a dependency set for its
// sparsity. Each line reads against its formula; the order of operations is the formula's, so
// double gives the written values.
#include <cmath>
#include <cstddef>
#include <utility>

#include "model/one_based.hpp"

namespace kesmor {

/// dydt(k), k from 1 to 19, at y; P and LD_VAL read 1-based, as long as the formulas read. They
/// give doubles, but for the sparsity, which is derived at compile time, where std::pow cannot
/// run, and for the evaluations, whose powers of two parameters come from the run's memory of
/// them (RememberedPowers, equations.cpp).
template <std::size_t k, class T, class Params, class Light>
constexpr T rate(OneBased<T> y, Params P, Light LD_VAL) {
    static_assert(k >= 1 && k <= 19, "the model has 19 equations");
    using std::pow;
    // One formula a line, to be read against the model's equations.
    // clang-format off
    if constexpr (k == 1) return (LD_VAL(1) + 1) * P(1) * (pow(y(14), P(3)) / (pow(y(14), P(3)) + pow(P(2), P(3)))) - P(4) * (y(1) / (y(1) + P(5))) - P(6) * y(1);
    if constexpr (k == 2) return P(7) * (pow(y(14), P(9)) / (pow(y(14), P(9)) + pow(P(8), P(9)))) - P(10) * (y(2) / (y(2) + P(11))) - P(12) * y(2);
    if constexpr (k == 3) return P(13) * (pow(P(14), P(15)) / (pow(P(14), P(15)) + pow(y(14), P(15)))) - P(16) * (y(3) / (y(3) + P(17))) - P(18) * y(3);
    if constexpr (k == 4) return P(19) * y(1) + P(84) * y(17) - P(20) * (y(4) / (P(21) + y(4))) + P(22) * (y(6) / (P(23) + y(6))) + P(24) * y(8) - P(25) * y(4) * y(5) - P(26) * y(4);
    if constexpr (k == 5) return P(27) * y(2) + P(85) * y(18) - P(28) * (y(5) / (P(29) + y(5))) + P(30) * (y(7) / (P(31) + y(7))) + P(24) * y(8) - P(25) * y(4) * y(5) - P(32) * y(5);
    if constexpr (k == 6) return P(20) * (y(4) / (y(4) + P(21))) - P(22) * (y(6) / (y(6) + P(23))) - P(33) * (y(6) / (y(6) + P(34))) - P(35) * y(6);
    if constexpr (k == 7) return P(28) * (y(5) / (y(5) + P(29))) - P(30) * (y(7) / (y(7) + P(31))) - P(36) * (y(7) / (y(7) + P(37))) - P(38) * y(7);
    if constexpr (k == 8) return -P(39) * (y(8) / (P(40) + y(8))) + P(41) * (y(10) / (P(42) + y(10))) - P(24) * y(8) + P(25) * y(4) * y(5) + P(43) * y(9) - P(44) * y(8) - P(45) * y(8);
    if constexpr (k == 9) return -P(46) * (y(9) / (P(47) + y(9))) + P(48) * (y(11) / (P(49) + y(11))) - P(43) * y(9) + P(44) * y(8) - P(50) * y(14) * y(9) + P(51) * y(16) - P(52) * y(9);
    if constexpr (k == 10) return P(39) * (y(8) / (P(40) + y(8))) - P(41) * (y(10) / (P(42) + y(10))) - P(53) * (y(10) / (y(10) + P(54))) - P(55) * y(10);
    if constexpr (k == 11) return P(46) * (y(9) / (P(47) + y(9))) - P(48) * (y(11) / (P(49) + y(11))) - P(56) * (y(11) / (y(11) + P(57))) - P(58) * y(11);
    if constexpr (k == 12) return P(59) * y(3) + P(86) * y(19) - P(60) * (y(12) / (P(61) + y(12))) + P(62) * (y(13) / (P(63) + y(13))) - P(64) * y(12) + P(65) * y(14) - P(66) * y(12);
    if constexpr (k == 13) return P(60) * (y(12) / (P(61) + y(12))) - P(62) * (y(13) / (P(63) + y(13))) - P(67) * (y(13) / (y(13) + P(68))) - P(69) * y(13);
    if constexpr (k == 14) return -P(70) * (y(14) / (P(71) + y(14))) + P(72) * (y(15) / (P(73) + y(15))) + P(64) * y(12) - P(65) * y(14) - P(50) * y(14) * y(9) + P(51) * y(16) - P(74) * y(14);
    if constexpr (k == 15) return P(70) * (y(14) / (P(71) + y(14))) - P(72) * (y(15) / (P(73) + y(15))) - P(75) * (y(15) / (y(15) + P(76))) - P(77) * y(15);
    if constexpr (k == 16) return -P(51) * y(16) + P(50) * y(14) * y(9) - P(78) * (y(16) / (y(16) + P(79))) - P(80) * y(16);
    if constexpr (k == 17) return P(81) - P(4) * (y(17) / (y(17) + P(5))) - P(6) * y(17);
    if constexpr (k == 18) return P(82) - P(10) * (y(18) / (y(18) + P(11))) - P(12) * y(18);
    if constexpr (k == 19) return P(83) - P(16) * (y(19) / (y(19) + P(17))) - P(18) * y(19);
    // clang-format on
}

/// dydt(1) to dydt(19), in this order, at y.
template <class T, class Params, class Light>
constexpr void rightHandSide(OneBased<T> y, Params P, Light LD_VAL, T* dydt) {
    const auto inOrder = [&]<std::size_t... k>(std::index_sequence<k...>) {
        ((dydt[k] = rate<k + 1>(y, P, LD_VAL)), ...);
    };
    inOrder(std::make_index_sequence<19>{});
}

/// Output quantity `number` (1 to 54) at y into `value`; false, and `value` untouched, for any
/// other number.
template <class T>
bool outputQuantity(int number, OneBased<T> y, OneBased<double> P, OneBased<double> LD_VAL,
                    T& value) {
    using std::pow;
    // One quantity a line, to be read against the model's list.
    // clang-format off
    switch (number) {
        case 1: value = y(1); return true;
        case 2: value = y(2); return true;
        case 3: value = y(3); return true;
        case 4: value = y(4); return true;
        case 5: value = y(5); return true;
        case 6: value = y(6); return true;
        case 7: value = y(7); return true;
        case 8: value = y(8); return true;
        case 9: value = y(9); return true;
        case 10: value = y(10); return true;
        case 11: value = y(11); return true;
        case 12: value = y(12); return true;
        case 13: value = y(13); return true;
        case 14: value = y(14); return true;
        case 15: value = y(15); return true;
        case 16: value = y(16); return true;
        case 17: value = (LD_VAL(1) + 1) * P(1) * (pow(y(14), P(3)) / (pow(y(14), P(3)) + pow(P(2), P(3)))); return true;
        case 18: value = P(4) * (y(1) / (y(1) + P(5))) + P(6) * y(1); return true;
        case 19: value = P(7) * (pow(y(14), P(9)) / (pow(y(14), P(9)) + pow(P(8), P(9)))); return true;
        case 20: value = P(10) * (y(2) / (y(2) + P(11))) + P(12) * y(2); return true;
        case 21: value = P(13) * (pow(P(14), P(15)) / (pow(P(14), P(15)) + pow(y(14), P(15)))); return true;
        case 22: value = P(16) * (y(3) / (y(3) + P(17))) + P(18) * y(3); return true;
        case 23: value = P(19) * y(1); return true;
        case 24: value = P(20) * (y(4) / (y(4) + P(21))) - P(22) * (y(6) / (y(6) + P(23))); return true;
        case 25: value = P(33) * (y(6) / (y(6) + P(34))) + P(35) * y(6); return true;
        case 26: value = P(27) * y(2); return true;
        case 27: value = P(28) * (y(5) / (y(5) + P(29))) - P(30) * (y(7) / (y(7) + P(31))); return true;
        case 28: value = P(36) * (y(7) / (y(7) + P(37))) + P(38) * y(7); return true;
        case 29: value = -P(24) * y(8) + P(25) * y(4) * y(5); return true;
        case 30: value = P(39) * (y(8) / (P(40) + y(8))) - P(41) * (y(10) / (P(42) + y(10))); return true;
        case 31: value = P(53) * (y(10) / (y(10) + P(54))) + P(55) * y(10); return true;
        case 32: value = -P(43) * y(9) + P(44) * y(8); return true;
        case 33: value = P(46) * (y(9) / (P(47) + y(9))) - P(48) * (y(11) / (P(49) + y(11))); return true;
        case 34: value = P(56) * (y(11) / (y(11) + P(57))) + P(58) * y(11); return true;
        case 35: value = P(59) * y(3); return true;
        case 36: value = P(60) * (y(12) / (P(61) + y(12))) - P(62) * (y(13) / (P(63) + y(13))); return true;
        case 37: value = P(67) * (y(13) / (y(13) + P(68))) + P(69) * y(13); return true;
        case 38: value = P(64) * y(12) - P(65) * y(14); return true;
        case 39: value = P(70) * (y(14) / (P(71) + y(14))) - P(72) * (y(15) / (P(73) + y(15))); return true;
        case 40: value = P(75) * (y(15) / (y(15) + P(76))) + P(77) * y(15); return true;
        case 41: value = -P(51) * y(16) + P(50) * y(14) * y(9); return true;
        case 42: value = P(78) * (y(16) / (y(16) + P(79))) + P(80) * y(16); return true;
        case 43: value = y(17); return true;
        case 44: value = P(81); return true;
        case 45: value = P(4) * (y(17) / (y(17) + P(5))) + P(6) * y(17); return true;
        case 46: value = P(84) * y(17); return true;
        case 47: value = y(18); return true;
        case 48: value = P(82); return true;
        case 49: value = P(10) * (y(18) / (y(18) + P(11))) + P(12) * y(18); return true;
        case 50: value = P(85) * y(18); return true;
        case 51: value = y(19); return true;
        case 52: value = P(83); return true;
        case 53: value = P(16) * (y(19) / (y(19) + P(17))) + P(18) * y(19); return true;
        case 54: value = P(86) * y(19); return true;
        default: return false;
    }
    // clang-format on
}

}  // namespace kesmor
