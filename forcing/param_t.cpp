#include "forcing/param_t.hpp"

#include <string>

#include "forcing/perturb.hpp"
#include "forcing/time_text.hpp"

namespace kesmor {

void param_t(const RunContext& ctx, double t, std::vector<double>& P) {
    P.assign(ctx.PARAM_VALS.begin(), ctx.PARAM_VALS.end());
    for (std::size_t k = 0; k < ctx.PARAM_PET.size(); ++k) {
        const ParamPerturbation& r = ctx.PARAM_PET[k];
        if (!(t >= r.on && (t < r.off || r.on > r.off))) continue;
        // A set record past the end is an error too, so the vector keeps the length of
        // PARAM_VALS and every sample row reads the same positions.
        if (r.param < 1 || static_cast<std::size_t>(r.param) > P.size())
            throw IndexError("Parameter perturbation " + std::to_string(k + 1) +
                             " of the .pmpt file changes parameter " + std::to_string(r.param) +
                             " at t = " + timeText(t) + ", but the parameter vector has " +
                             std::to_string(P.size()) + " entries (Params.txt).");
        double& value = P[static_cast<std::size_t>(r.param) - 1];
        value = perturbed(value, r.type, r.size);
    }
}

}  // namespace kesmor
