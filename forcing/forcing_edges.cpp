/*
 * Collects light rows, temperature rows and parameter windows into one list of change times,
 * grouped by source, neither sorted by time nor rid of duplicates.
 */
#include "forcing/forcing_edges.hpp"

namespace kesmor {

WindowEdges windowEdges(const ParamPerturbation& record) {
    if (record.on == record.off) return {};
    // With on = 10 and off = 4 the window opens at 10 and has no close; an edge at 4 would precede
    // its opening.
    if (record.off < record.on) return {record.on, std::nullopt};
    return {record.on, record.off};
}

std::vector<ForcingEdge> forcingEdges(const RunContext& ctx) {
    std::vector<ForcingEdge> edges;
    if (ctx.HAS_LD > 0)
        for (std::size_t r = 1; r <= ctx.LD_DEF.rows(); ++r)
            edges.push_back({ForcingEdge::LightChange, ctx.LD_DEF.at(r, 1)});
    if (ctx.HAS_TEMP > 0)
        for (std::size_t r = 1; r <= ctx.TEMP_DEF.rows(); ++r)
            edges.push_back({ForcingEdge::TemperatureChange, ctx.TEMP_DEF.at(r, 1)});
    for (const ParamPerturbation& p : ctx.PARAM_PET) {
        const WindowEdges window = windowEdges(p);
        // Both optionals are empty when on == off, so such a record adds no edge.
        if (window.opens) edges.push_back({ForcingEdge::WindowOpens, *window.opens, p.param});
        if (window.closes) edges.push_back({ForcingEdge::WindowCloses, *window.closes, p.param});
    }
    return edges;
}

}  // namespace kesmor
