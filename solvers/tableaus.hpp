#pragma once
// Coefficient sets of the explicit Runge-Kutta pairs, in the papers' notation. Each is checked
// against its order conditions and its dense-output conditions by tests/solvers/tableau_test.cpp.
#include <array>
#include <cstddef>

namespace solvers {

/// An explicit Runge-Kutta pair with S stages whose last stage is evaluated at the new point
/// (first same as last), and a continuous extension of degree D.
template <std::size_t S, std::size_t D>
struct ExplicitRkTableau {
    static constexpr std::size_t stages = S;
    static constexpr std::size_t degree = D;
    int order;          ///< order of b, which advances the solution
    int embeddedOrder;  ///< order of bHat, which only estimates the error
    int denseOrder;     ///< order of the continuous extension
    std::array<double, S> c;
    std::array<std::array<double, S>, S> a;  ///< strictly lower triangular
    std::array<double, S> b;
    std::array<double, S> bHat;
    /// Continuous weights b_i(theta) = sum_k p[i][k] theta^(k+1).
    std::array<std::array<double, D>, S> p;
};

/// Dormand and Prince (1980) 5(4) pair with the continuous extension of Shampine (1986).
inline constexpr ExplicitRkTableau<7, 4> dormandPrince45{
    .order = 5,
    .embeddedOrder = 4,
    .denseOrder = 4,
    .c = {0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1, 1},
    .a = {{
        {},
        {1.0 / 5},
        {3.0 / 40, 9.0 / 40},
        {44.0 / 45, -56.0 / 15, 32.0 / 9},
        {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729},
        {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656},
        {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84},
    }},
    .b = {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84, 0},
    .bHat = {5179.0 / 57600, 0, 7571.0 / 16695, 393.0 / 640, -92097.0 / 339200, 187.0 / 2100,
             1.0 / 40},
    .p = {{
        {1, -8048581381.0 / 2820520608, 8663915743.0 / 2820520608, -12715105075.0 / 11282082432},
        {0, 0, 0, 0},
        {0, 131558114200.0 / 32700410799, -68118460800.0 / 10900136933,
         87487479700.0 / 32700410799},
        {0, -1754552775.0 / 470086768, 14199869525.0 / 1410260304, -10690763975.0 / 1880347072},
        {0, 127303824393.0 / 49829197408, -318862633887.0 / 49829197408,
         701980252875.0 / 199316789632},
        {0, -282668133.0 / 205662961, 2019193451.0 / 616988883, -1453857185.0 / 822651844},
        {0, 40617522.0 / 29380423, -110615467.0 / 29380423, 69997945.0 / 29380423},
    }},
};

/// Bogacki and Shampine (1989) 3(2) pair; its continuous extension is the cubic Hermite
/// interpolant on the values and slopes at both ends of the step.
inline constexpr ExplicitRkTableau<4, 3> bogackiShampine23{
    .order = 3,
    .embeddedOrder = 2,
    .denseOrder = 3,
    .c = {0, 1.0 / 2, 3.0 / 4, 1},
    .a = {{
        {},
        {1.0 / 2},
        {0, 3.0 / 4},
        {2.0 / 9, 1.0 / 3, 4.0 / 9},
    }},
    .b = {2.0 / 9, 1.0 / 3, 4.0 / 9, 0},
    .bHat = {7.0 / 24, 1.0 / 4, 1.0 / 3, 1.0 / 8},
    .p = {{
        {1, -4.0 / 3, 5.0 / 9},
        {0, 1, -2.0 / 3},
        {0, 4.0 / 3, -8.0 / 9},
        {0, -1, 1},
    }},
};

}  // namespace solvers
