#include "forcing/state_t.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "forcing/perturb.hpp"

namespace kesmor {

std::vector<double> state_t(RunContext& ctx, const std::vector<double>& yt, double t) {
    std::vector<std::size_t>& byTime = ctx.STATE_PET_BY_TIME;
    const std::vector<StatePerturbation>& records = ctx.STATE_PET;
    if (byTime.size() != records.size()) {
        byTime.resize(records.size());
        std::iota(byTime.begin(), byTime.end(), std::size_t{0});
        std::stable_sort(byTime.begin(), byTime.end(), [&](std::size_t a, std::size_t b) {
            return records[a].time < records[b].time;
        });
    }
    // The records due at t, in list order: a run of equal times in the sorted positions.
    const auto first =
        std::lower_bound(byTime.begin(), byTime.end(), t,
                         [&](std::size_t k, double v) { return records[k].time < v; });
    const auto last = std::upper_bound(
        first, byTime.end(), t, [&](double v, std::size_t k) { return v < records[k].time; });
    std::vector<double> y = yt;
    for (auto it = first; it != last; ++it) {
        const std::size_t k = *it;
        const StatePerturbation& r = records[k];
        // A set record past the end is an error too: the integrator takes exactly 19 values.
        if (r.state < 1 || static_cast<std::size_t>(r.state) > y.size())
            throw entryOutside(kPerturbedStates, k, r.state, t, y.size());
        double& value = y[static_cast<std::size_t>(r.state) - 1];
        value = perturbed(value, r.type, r.size);
        if (value < 0) value = 0;
    }
    return y;
}

}  // namespace kesmor
