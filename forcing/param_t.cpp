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

// Where a record's in-force list is kept: at its parameter's position, or after the last one
// for a parameter outside the vector.
std::size_t bucketOf(const ParamPerturbation& record, std::size_t params) {
    const bool inside = record.param >= 1 && static_cast<std::size_t>(record.param) <= params;
    return inside ? static_cast<std::size_t>(record.param) - 1 : params;
}

void build(ParamWindowIndex& index, const std::vector<ParamPerturbation>& records,
           const std::vector<double>& PARAM_VALS) {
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
    index.params = PARAM_VALS.size();
    for (const auto& s : starts) index.edges.push_back(s.first);
    for (const auto& e : endings) index.edges.push_back(e.first);
    std::sort(index.edges.begin(), index.edges.end());
    index.edges.erase(std::unique(index.edges.begin(), index.edges.end()), index.edges.end());
    groupByEdge(index.edges, starts, index.startFirst, index.starting);
    groupByEdge(index.edges, endings, index.endFirst, index.ending);
    // Room for every record that can come into force, so that moving the cursor allocates nothing.
    std::vector<std::size_t> opening(index.params + 1, 0);
    for (const auto& s : starts) ++opening[bucketOf(records[s.second], index.params)];
    index.inForce.resize(index.params + 1);
    for (std::size_t b = 0; b <= index.params; ++b) index.inForce[b].reserve(opening[b]);
    index.merged.reserve(*std::max_element(opening.begin(), opening.end()));
    index.values = PARAM_VALS;
    index.active.assign(records.size(), 0);
    index.flipped.assign(records.size(), 0);
    index.changed.reserve(starts.size());
    index.touched.reserve(index.params);
}

// Moves the cursor edge by edge to `target`: passing an edge forwards starts the records that
// start there and ends those that end there; passing it backwards undoes that. Then, for each
// parameter whose records changed, and only for those, the in-force list is merged anew and its
// value in force recomputed: the records applied in list order to the base value, as the rule
// has it, so the value is the same double whatever the path the cursor took.
void moveTo(ParamWindowIndex& index, const std::vector<ParamPerturbation>& records,
            const std::vector<double>& PARAM_VALS, std::size_t target) {
    auto flip = [&index](std::size_t record) {
        if ((index.flipped[record] ^= 1) != 0) index.changed.push_back(record);
    };
    auto each = [&flip](const std::vector<std::size_t>& first,
                        const std::vector<std::size_t>& grouped, std::size_t e) {
        for (std::size_t k = first[e]; k < first[e + 1]; ++k) flip(grouped[k]);
    };
    for (; index.position < target; ++index.position) {
        each(index.endFirst, index.ending, index.position);
        each(index.startFirst, index.starting, index.position);
    }
    for (; index.position > target; --index.position) {
        each(index.startFirst, index.starting, index.position - 1);
        each(index.endFirst, index.ending, index.position - 1);
    }
    // A record passed twice (a whole window crossed) is no change.
    std::vector<std::size_t>& changed = index.changed;
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [&index](std::size_t k) { return index.flipped[k] == 0; }),
                  changed.end());
    const std::size_t params = index.params;
    std::sort(changed.begin(), changed.end(), [&](std::size_t a, std::size_t b) {
        const std::size_t pa = bucketOf(records[a], params), pb = bucketOf(records[b], params);
        return pa != pb ? pa < pb : a < b;
    });
    index.touched.clear();
    for (std::size_t from = 0; from < changed.size();) {
        const std::size_t bucket = bucketOf(records[changed[from]], params);
        std::size_t to = from;
        while (to < changed.size() && bucketOf(records[changed[to]], params) == bucket) {
            index.active[changed[to]] ^= 1;
            index.flipped[changed[to]] = 0;
            ++to;
        }
        // The records still in force, merged in list order with those that came into force.
        std::vector<std::size_t>& list = index.inForce[bucket];
        index.merged.clear();
        std::size_t k = from;
        for (const std::size_t record : list) {
            if (!index.active[record]) continue;
            for (; k < to && changed[k] < record; ++k)
                if (index.active[changed[k]]) index.merged.push_back(changed[k]);
            index.merged.push_back(record);
        }
        for (; k < to; ++k)
            if (index.active[changed[k]]) index.merged.push_back(changed[k]);
        list.assign(index.merged.begin(), index.merged.end());
        if (bucket < params) {
            double value = PARAM_VALS[bucket];
            for (const std::size_t record : list)
                value = perturbed(value, records[record].type, records[record].size);
            index.values[bucket] = value;
            index.touched.push_back(bucket);
        }
        from = to;
    }
    changed.clear();
}

// The vector for the edge `target`, where it differs from the one last written: out of line, so
// that the look-up of every evaluation, which mostly finds nothing to do, stays short.
[[gnu::noinline]] void moveAndWrite(RunContext& ctx, double t, std::vector<double>& P,
                                    std::size_t target, bool sameVector) {
    ParamWindowIndex& index = ctx.paramWindows;
    index.builtFor.reset();
    moveTo(index, ctx.PARAM_PET, ctx.PARAM_VALS, target);
    // A set record past the end is an error too, so the vector keeps the length of PARAM_VALS
    // and every sample row reads the same positions.
    if (const std::vector<std::size_t>& outside = index.inForce.back(); !outside.empty()) {
        const std::size_t k = outside.front();
        throw entryOutside(kPerturbedParameters, k, ctx.PARAM_PET[k].param, t, index.params);
    }
    if (sameVector)  // it holds the values at the cursor's last place: only what moved differs
        for (const std::size_t at : index.touched) P[at] = index.values[at];
    else
        P.assign(index.values.begin(), index.values.end());
    index.builtFor = target;
    index.builtData = P.data();
    index.builtSize = P.size();
}

}  // namespace

void param_t(RunContext& ctx, double t, std::vector<double>& P) {
    ParamWindowIndex& index = ctx.paramWindows;
    if (!index.built || index.records != ctx.PARAM_PET.size() ||
        index.params != ctx.PARAM_VALS.size())
        build(index, ctx.PARAM_PET, ctx.PARAM_VALS);
    // t is in force for the records whose window holds it: those started at an edge <= t and
    // not ended at one. No time is before every edge when t is not a number.
    const auto edge = std::upper_bound(index.edges.begin(), index.edges.end(), t);
    const std::size_t target =
        std::isnan(t) ? 0 : static_cast<std::size_t>(edge - index.edges.begin());
    const bool sameVector = index.builtFor && P.data() == index.builtData &&
                            P.size() == index.builtSize && P.size() == ctx.PARAM_VALS.size();
    if (sameVector && *index.builtFor == target) return;
    moveAndWrite(ctx, t, P, target, sameVector);
}

void setBaseParameter(RunContext& ctx, int number, double value) {
    const auto k = static_cast<std::size_t>(number - 1);
    if (number < 1 || k >= ctx.PARAM_VALS.size())
        throw IndexError("Parameter " + std::to_string(number) + " is not one of the " +
                         std::to_string(ctx.PARAM_VALS.size()) + " parameter values.");
    if (ctx.PARAM_VALS[k] == value) return;
    ctx.PARAM_VALS[k] = value;
    ctx.paramWindows = ParamWindowIndex{};
    ctx.P.clear();
}

}  // namespace kesmor
