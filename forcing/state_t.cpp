#include "forcing/state_t.hpp"

#include <string>

#include "forcing/perturb.hpp"
#include "forcing/time_text.hpp"

namespace kesmor {

std::vector<double> state_t(const RunContext& ctx, const std::vector<double>& yt, double t) {
    std::vector<double> y = yt;
    for (std::size_t k = 0; k < ctx.STATE_PET.size(); ++k) {
        const StatePerturbation& r = ctx.STATE_PET[k];
        if (r.time != t) continue;
        // A set record past the end is an error too: the integrator takes exactly 19 values.
        if (r.state < 1 || static_cast<std::size_t>(r.state) > y.size())
            throw IndexError("State perturbation " + std::to_string(k + 1) +
                             " of the .stpt file changes state " + std::to_string(r.state) +
                             " at t = " + timeText(t) + ", but the state vector has " +
                             std::to_string(y.size()) + " entries (States.txt).");
        double& value = y[static_cast<std::size_t>(r.state) - 1];
        value = perturbed(value, r.type, r.size);
        if (value < 0) value = 0;
    }
    return y;
}

}  // namespace kesmor
