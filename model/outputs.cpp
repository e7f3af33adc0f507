#include "model/equations.hpp"
#include "model/formulas.hpp"
#include "model/one_based.hpp"

namespace kesmor {

void computeOutputs(RunContext& ctx, const double* state) {
    const std::size_t n = ctx.OPREQUIRED.size();
    // Entries that are never written hold zero; a caller that did not size OUTPUT gets them.
    if (ctx.OUTPUT.size() < n) ctx.OUTPUT.resize(n, 0.0);

    // equations has checked that y, P and LD_VAL are long enough for every quantity.
    const OneBased y{state}, P{ctx.P.data()}, LD_VAL{ctx.LD_VAL.data()};
    for (std::size_t i = 0; i < n; ++i)
        // Not an output number: the entry keeps what it holds.
        outputQuantity(ctx.OPREQUIRED[i], y, P, LD_VAL, ctx.OUTPUT[i]);
}

}  // namespace kesmor
