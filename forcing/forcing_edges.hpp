#pragma once
// The times at which the forcing changes: light, parameter windows and temperature. The one home
// of the rule for a window's edges, which the parameter vector, the methods' stop times and the
// free-period guard all follow.
#include <optional>
#include <vector>

#include "core/run_context.hpp"

namespace kesmor {

/// The edges of one parameter window [on, off): `on` opens it and `off` closes it. A window with
/// on == off is never in force and has neither; one with off < on has no end, only its `on`.
struct WindowEdges {
    std::optional<double> opens, closes;
};
WindowEdges windowEdges(const ParamPerturbation& record);

/// One change of the forcing: a row of the light schedule or of the temperature schedule, or an
/// edge of a parameter window (`param` is then the record's parameter number).
struct ForcingEdge {
    enum Kind { LightChange, WindowOpens, WindowCloses, TemperatureChange };
    Kind kind;
    double t;
    int param = 0;
    bool operator==(const ForcingEdge&) const = default;
};

/// Every change of the forcing, at whatever time: the light schedule's rows (when HAS_LD is
/// above 0), then the temperature schedule's (when HAS_TEMP is above 0), then the window edges
/// record by record, each record's opening first.
std::vector<ForcingEdge> forcingEdges(const RunContext& ctx);

}  // namespace kesmor
