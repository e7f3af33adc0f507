#pragma once
// The built methods with their stepper factories and stated orders, for tests run over each.
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "solvers/methods/adams.hpp"
#include "solvers/methods/explicit_rk.hpp"
#include "solvers/methods/ndf.hpp"
#include "solvers/methods/rosenbrock23.hpp"
#include "solvers/methods/trapezoidal.hpp"
#include "solvers/methods/trbdf2.hpp"

namespace solver_tests {

/// A built method as the tests see it.
struct MethodCase {
    std::string name;
    solvers::Method method;
    std::unique_ptr<solvers::Stepper> (*make)(solvers::RhsEvaluator&, const solvers::ErrorNorm&,
                                              Eigen::Index);
    int order;
    int embeddedOrder;
    int denseOrder;
    long defaultRefine;
    int newEvaluationsPerAttempt;  ///< stages less the one shared with the previous step
    /// The step's last evaluation of f is at its end point (false: the slope there comes from
    /// the implicit iteration, so an output call at the step end needs an evaluation of its own).
    bool stepEndEvaluated = true;
};

inline const MethodCase dormandPrince{"DormandPrince45",
                                      solvers::Method::DormandPrince45,
                                      solvers::makeDormandPrince45,
                                      5,
                                      4,
                                      4,
                                      4,
                                      6};
inline const MethodCase bogackiShampine{"BogackiShampine23",
                                        solvers::Method::BogackiShampine23,
                                        solvers::makeBogackiShampine23,
                                        3,
                                        2,
                                        3,
                                        1,
                                        3};

// The one-step stiff methods: evaluations per attempt vary with Jacobians and iterations (0).
inline const MethodCase rosenbrock23{
    "Rosenbrock23", solvers::Method::Rosenbrock23, solvers::makeRosenbrock23, 2, 2, 2, 1, 0};
inline const MethodCase trapezoidal{
    "Trapezoidal", solvers::Method::Trapezoidal, solvers::makeTrapezoidal, 2, 2, 2, 1, 0, false};
inline const MethodCase trbdf2{
    "TRBDF2", solvers::Method::TRBDF2, solvers::makeTRBDF2, 2, 2, 2, 1, 0, false};

// The numerical differentiation formulas: variable order 1 to 5, the starting order stated.
inline const MethodCase ndf15{"NDF15", solvers::Method::NDF15, solvers::makeNdf15, 1, 1, 1, 1, 0,
                              false};

// Variable order: the orders given are those of its highest order, 12 (corrector of order 13);
// one evaluation per attempt and one more per accepted step (0: no fixed count per attempt).
inline const MethodCase adamsBashforthMoulton{"AdamsBashforthMoulton",
                                              solvers::Method::AdamsBashforthMoulton,
                                              solvers::makeAdamsBashforthMoulton,
                                              13,
                                              12,
                                              13,
                                              1,
                                              0};

inline std::ostream& operator<<(std::ostream& out, const MethodCase& m) { return out << m.name; }

/// Test-name generator for suites parameterised by MethodCase.
inline std::string methodName(const testing::TestParamInfo<MethodCase>& info) {
    return info.param.name;
}

}  // namespace solver_tests

/// Instantiates the parameterised suite `suite` (of MethodCase) for all seven methods, by kind.
#define INSTANTIATE_FOR_EVERY_METHOD(suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(ExplicitRk, suite, testing::Values(dormandPrince, bogackiShampine), \
                             methodName);                                                        \
    INSTANTIATE_TEST_SUITE_P(OneStepStiff, suite,                                                \
                             testing::Values(rosenbrock23, trapezoidal, trbdf2), methodName);    \
    INSTANTIATE_TEST_SUITE_P(Multistep, suite, testing::Values(ndf15), methodName);              \
    INSTANTIATE_TEST_SUITE_P(Adams, suite, testing::Values(adamsBashforthMoulton), methodName)
