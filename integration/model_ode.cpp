/*
 * Adapts the clock model to the callbacks the solver library calls. Each callback holds a
 * reference to the run's context, which must outlive it, and evaluations leave the forcing in
 * force there. The Jacobian puts those values back after itself, because the recording callback
 * computes its row from what the latest evaluation left.
 */
#include "integration/model_ode.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "forcing/forcing_edges.hpp"
#include "model/equations.hpp"
#include "model/sparsity.hpp"
#include "sampling/write_data.hpp"

namespace kesmor {

solvers::RhsFunction modelRhs(RunContext& ctx) {
    return [&ctx](double t, const solvers::Vector& y, solvers::Vector& dydt) {
        // The model writes through a raw pointer, so dydt must already have the length of y.
        derivatives(ctx, t, y.data(), static_cast<std::size_t>(y.size()), dydt.data());
    };
}

solvers::JacobianFunction modelJacobian(RunContext& ctx) {
    // The buffers keep their capacity between calls: a Jacobian allocates nothing after the first.
    struct Latest {
        std::vector<double> light, P;
        std::optional<double> temperature;
    };
    // Copies of the returned function share this one buffer, so they must not run at the same
    // time.
    auto latest = std::make_shared<Latest>();
    return [&ctx, latest](double t, const solvers::Vector& y, solvers::Matrix& J) {
        latest->light.assign(ctx.LD_VAL.begin(), ctx.LD_VAL.end());
        latest->P.assign(ctx.P.begin(), ctx.P.end());
        latest->temperature = ctx.TEMP_VAL;
        jacobian(ctx, t, y.data(), static_cast<std::size_t>(y.size()), J.data());
        ctx.LD_VAL.assign(latest->light.begin(), latest->light.end());
        ctx.P.assign(latest->P.begin(), latest->P.end());
        ctx.TEMP_VAL = latest->temperature;
    };
}

solvers::SparsityPattern modelJacobianPattern() {
    constexpr auto n = static_cast<Eigen::Index>(kStateCount);
    solvers::SparsityPattern pattern(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            pattern(i, j) = kJacobianSparsity[static_cast<std::size_t>(i)] >> j & 1;
    return pattern;
}

solvers::OutputFunction recordingOutput(RunContext& ctx) {
    return [&ctx](double t, const solvers::Vector& y, solvers::OutputKind kind) {
        switch (kind) {
            case solvers::OutputKind::Init:
                computeOutputs(ctx, y.data());
                return WriteData(ctx, t, "init");
            case solvers::OutputKind::Point:
                computeOutputs(ctx, y.data());
                return WriteData(ctx, t, "");
            // The closing call reads no state, so no outputs are computed for it.
            case solvers::OutputKind::Done: return WriteData(ctx, t, "done");
        }
        return 0;
    };
}

std::vector<double> switchTimes(const RunContext& ctx, double start, double end) {
    std::vector<double> times;
    // Ordering the ends lets a backward span work: from 24 to 0, edges at 0, 6 and 24 give only 6.
    const double lo = std::min(start, end), hi = std::max(start, end);
    auto add = [&](double t) {
        if (t > lo && t < hi) times.push_back(t);
    };
    // Temperature enters no equation: its changes are no jumps of the right-hand side.
    for (const ForcingEdge& edge : forcingEdges(ctx))
        if (edge.kind != ForcingEdge::TemperatureChange) add(edge.t);
    // Times keep the order of forcingEdges, and coinciding edges stay repeated.
    return times;
}

}  // namespace kesmor
