#pragma once
// df/dy with one tangent per column, the way the model formed it before each row got only the
// tangents it reads: the reference that the Jacobian must reproduce bit for bit.
#include <array>

#include "core/run_context.hpp"
#include "model/dual.hpp"
#include "model/equations.hpp"
#include "model/formulas.hpp"
#include "model/one_based.hpp"

namespace model_test {

/// df/dy at y (19 values), column-major, under the P and LD_VAL that `ctx` holds: those of its
/// latest evaluation.
inline void allTangentsJacobian(const kesmor::RunContext& ctx, const double* y, double* dfdy) {
    constexpr std::size_t n = kesmor::kStateCount;
    using Scalar = kesmor::Dual<n>;
    std::array<Scalar, n> seeded, dydt;
    for (std::size_t j = 0; j < n; ++j) seeded[j] = Scalar::variable(y[j], j);
    kesmor::rightHandSide(kesmor::OneBased{seeded.data()}, kesmor::OneBased{ctx.P.data()},
                          kesmor::OneBased{ctx.LD_VAL.data()}, dydt.data());
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) dfdy[i + n * j] = dydt[i].d[j];
}

}  // namespace model_test
