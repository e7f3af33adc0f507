#include "forcing/param_t.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "forcing/forcing_edges.hpp"
#include "forcing/perturb.hpp"

namespace kesmor {
namespace {

// Groups the positions of `keys` (one key per listed record) by edge: `first` gets, per edge,
// the offset of its group in `grouped`; records keep list order inside a group.
using EdgeKeys = std::vector<std::pair<double, std::size_t>>;  // (edge, record), sorted

void groupByEdge(const std::vector<double>& edges, const EdgeKeys& keys,
                 std::vector<std::size_t>& first, std::vector<std::size_t>& grouped) {
    first.assign(edges.size() + 1, 0);
    grouped.resize(keys.size());
    std::size_t k = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        first[e] = k;
        while (k < keys.size() && keys[k].first == edges[e]) {
            grouped[k] = keys[k].second;
            ++k;
        }
    }
    first[edges.size()] = k;
}

void build(ParamWindowIndex& index, const std::vector<ParamPerturbation>& records) {
    EdgeKeys starts, endings;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const WindowEdges window = windowEdges(records[k]);
        if (window.opens) starts.push_back({*window.opens, k});
        if (window.closes) endings.push_back({*window.closes, k});
    }
    std::sort(starts.begin(), starts.end());
    std::sort(endings.begin(), endings.end());
    index = ParamWindowIndex{};
    index.built = true;
    index.records = records.size();
    for (const auto& s : starts) index.edges.push_back(s.first);
    for (const auto& e : endings) index.edges.push_back(e.first);
    std::sort(index.edges.begin(), index.edges.end());
    index.edges.erase(std::unique(index.edges.begin(), index.edges.end()), index.edges.end());
    groupByEdge(index.edges, starts, index.startFirst, index.starting);
    groupByEdge(index.edges, endings, index.endFirst, index.ending);
    index.inForce.reserve(starts.size());  // so that moving the cursor allocates nothing
}

void enter(std::vector<std::size_t>& inForce, std::size_t record) {
    inForce.insert(std::lower_bound(inForce.begin(), inForce.end(), record), record);
}
void leave(std::vector<std::size_t>& inForce, std::size_t record) {
    inForce.erase(std::lower_bound(inForce.begin(), inForce.end(), record));
}

// Moves the cursor edge by edge to `target`: passing an edge forwards starts the records that
// start there and ends those that end there; passing it backwards undoes that.
void moveTo(ParamWindowIndex& index, std::size_t target) {
    auto each = [](const std::vector<std::size_t>& first, const std::vector<std::size_t>& grouped,
                   std::size_t e, auto&& change) {
        for (std::size_t k = first[e]; k < first[e + 1]; ++k) change(grouped[k]);
    };
    auto in = [&](std::size_t record) { enter(index.inForce, record); };
    auto out = [&](std::size_t record) { leave(index.inForce, record); };
    for (; index.position < target; ++index.position) {
        each(index.endFirst, index.ending, index.position, out);
        each(index.startFirst, index.starting, index.position, in);
    }
    for (; index.position > target; --index.position) {
        each(index.startFirst, index.starting, index.position - 1, out);
        each(index.endFirst, index.ending, index.position - 1, in);
    }
}

bool inRange(int param, const std::vector<double>& P) {
    return param >= 1 && static_cast<std::size_t>(param) <= P.size();
}

}  // namespace

void param_t(RunContext& ctx, double t, std::vector<double>& P) {
    ParamWindowIndex& index = ctx.paramWindows;
    if (!index.built || index.records != ctx.PARAM_PET.size()) build(index, ctx.PARAM_PET);
    // t is in force for the records whose window holds it: those started at an edge <= t and
    // not ended at one. No time is before every edge when t is not a number.
    const auto edge = std::upper_bound(index.edges.begin(), index.edges.end(), t);
    const std::size_t target =
        std::isnan(t) ? 0 : static_cast<std::size_t>(edge - index.edges.begin());
    const bool sameVector = index.builtFor && P.data() == index.builtData &&
                            P.size() == index.builtSize && P.size() == ctx.PARAM_VALS.size();
    if (sameVector && *index.builtFor == target) return;

    if (sameVector) {
        // Only the entries the records in force changed differ from the base values.
        for (const std::size_t k : index.inForce) {
            const int param = ctx.PARAM_PET[k].param;
            if (!inRange(param, P)) continue;
            const std::size_t at = static_cast<std::size_t>(param) - 1;
            P[at] = ctx.PARAM_VALS[at];
        }
    } else {
        P.assign(ctx.PARAM_VALS.begin(), ctx.PARAM_VALS.end());
    }
    index.builtFor.reset();
    moveTo(index, target);
    for (const std::size_t k : index.inForce) {
        const ParamPerturbation& r = ctx.PARAM_PET[k];
        // A set record past the end is an error too, so the vector keeps the length of
        // PARAM_VALS and every sample row reads the same positions.
        if (!inRange(r.param, P)) throw entryOutside(kPerturbedParameters, k, r.param, t, P.size());
        double& value = P[static_cast<std::size_t>(r.param) - 1];
        value = perturbed(value, r.type, r.size);
    }
    index.builtFor = target;
    index.builtData = P.data();
    index.builtSize = P.size();
}

}  // namespace kesmor
