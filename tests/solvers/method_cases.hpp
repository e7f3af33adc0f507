#pragma once
// The built methods with their stepper factories and stated orders, for tests run over each.
#include <memory>
#include <ostream>
#include <string>

#include "solvers/methods/explicit_rk.hpp"

namespace solver_tests {

/// A built method as the tests see it.
struct MethodCase {
    std::string name;
    solvers::Method method;
    std::unique_ptr<solvers::Stepper> (*make)(solvers::RhsEvaluator&, const solvers::ErrorNorm&, Eigen::Index);
    int order;
    int embeddedOrder;
    int denseOrder;
    long defaultRefine;
    int newEvaluationsPerAttempt;   ///< stages less the one shared with the previous step
};

inline const MethodCase dormandPrince{"DormandPrince45", solvers::Method::DormandPrince45,
                                      solvers::makeDormandPrince45, 5, 4, 4, 4, 6};
inline const MethodCase bogackiShampine{"BogackiShampine23", solvers::Method::BogackiShampine23,
                                        solvers::makeBogackiShampine23, 3, 2, 3, 1, 3};

inline std::ostream& operator<<(std::ostream& out, const MethodCase& m) { return out << m.name; }

/// Test-name generator for suites parameterised by MethodCase.
inline std::string methodName(const testing::TestParamInfo<MethodCase>& info) { return info.param.name; }

}  // namespace solver_tests
