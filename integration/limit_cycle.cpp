#include "integration/limit_cycle.hpp"

#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "core/return_msg.hpp"
#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "integration/model_ode.hpp"
#include "sampling/write_data.hpp"
#include "core/numbers.hpp"
#include "core/text_file.hpp"

namespace kesmor {
namespace {

using solvers::Matrix;
using solvers::Vector;

// All numbers of `name` up to its end or its first text that is not a number; then the file is
// deleted. The scan stops at such a text, so no read can repeat forever.
std::vector<double> consumeNumbers(const char* name) {
    const std::optional<std::string> text = readTextFile(name);
    if (!text)
        throw RunError(std::string(name) +
                       " cannot be opened: the limit-cycle search (solver \"bvp4c\") reads its seed "
                       "from the Time.txt and Data.txt of an earlier run.");
    NumberScan scan = scanNumbers(*text);
    deleteFile(name);
    return std::move(scan.values);
}

// The search proper, inside the guard: the orbit, or the seed with the message that says why.
const char* search(RunContext& ctx, const BvpRunOptions& options, const MeshValues& rinit,
                   MeshValues& lc) {
    solvers::clearLastWarning();
    try {
        solvers::BvpOptions bvp;  // the tolerances keep their defaults: the options set neither
        bvp.NMax = meshPointLimit(options.NMax);
        bvp.FJacobian = modelJacobian(ctx);
        const Vector x = Eigen::Map<const Vector>(rinit.x.data(),
                                                  static_cast<Eigen::Index>(rinit.x.size()));
        const solvers::BvpResult r = solvers::solveBvp(modelRhs(ctx), bc, bcjac, x, rinit.y, bvp);
        const std::string msgid = solvers::lastWarning().identifier;
        if (!msgid.empty()) {
            lc = rinit;
            return kBvsDoesNotConverge;
        }
        lc.x.assign(r.x.data(), r.x.data() + r.x.size());
        lc.y = r.y;
        return kLimitCycleFound;
    } catch (const std::exception&) {
        lc = rinit;
        return kLimitCycleNotFound;
    }
}

// Every sample table the run records, one row per time of lc: the times, the values, and the
// light, temperature and perturbed parameters in force at each time, as the recorder would have
// copied them from an evaluation there.
void recordResult(RunContext& ctx, const MeshValues& lc) {
    const std::size_t M = lc.x.size();
    const auto groups = static_cast<std::size_t>(lc.y.cols());
    ctx.TIME_POINTS = Table(M, 1);
    ctx.RESULTS = Table(groups, static_cast<std::size_t>(lc.y.rows()));
    if (ctx.HAS_LD > 0) ctx.LD_CYCLE = Table(M, static_cast<std::size_t>(ctx.HAS_LD));
    if (ctx.HAS_TEMP > 0) ctx.TEMP_CYCLE = Table(M, 1);
    if (!ctx.PETURBED_PARAMS.empty()) ctx.PARAMETERS = Table(M, ctx.PETURBED_PARAMS.size());
    for (std::size_t j = 0; j < groups; ++j)
        recordOutputs(ctx, j + 1, lc.y.col(static_cast<Eigen::Index>(j)).data(),
                      static_cast<std::size_t>(lc.y.rows()));
    for (std::size_t k = 0; k < M; ++k) {
        // The forcing an evaluation at this time would have left behind.
        const double t = lc.x[k];
        LD(ctx, t, ctx.LD_VAL);
        ctx.TEMP_VAL = TEMP(ctx, t);
        param_t(ctx, t, ctx.P);
        recordConditions(ctx, k + 1, t);
    }
}

}  // namespace

MeshValues readSeed(std::size_t n) {
    MeshValues seed;
    seed.x = consumeNumbers("Time.txt");
    const std::vector<double> data = consumeNumbers("Data.txt");
    const std::size_t groups = n == 0 ? 0 : data.size() / n;
    if (n > 0 && data.size() % n != 0)
        throw RunError("Data.txt ends with a group of " + std::to_string(data.size() % n) +
                       " values after " + std::to_string(groups) + " groups of " +
                       std::to_string(n) + " (one value per requested output): rows of unequal "
                       "length.");
    seed.y = Eigen::Map<const Matrix>(data.data(), static_cast<Eigen::Index>(n),
                                      static_cast<Eigen::Index>(groups));
    return seed;
}

std::size_t meshPointLimit(const std::string& NMax) {
    const double value = numberConversion(NMax);
    if (!(value >= 0 && std::isfinite(value) && value == std::floor(value)))
        throw RunError("NMax \"" + NMax +
                       "\" is not a whole number: it is the largest number of mesh points of the "
                       "limit-cycle search, such as 1000.");
    constexpr auto most = std::numeric_limits<std::size_t>::max();
    return value >= static_cast<double>(most) ? most : static_cast<std::size_t>(value);
}

void bc(const Vector& ya, const Vector& yb, Vector& f) { f = ya - yb; }

void bcjac(const Vector&, const Vector&, Matrix& dBCdya, Matrix& dBCdyb) {
    dBCdya.setIdentity();
    dBCdyb = -Matrix::Identity(dBCdya.rows(), dBCdya.cols());
}

void limitCycle(RunContext& ctx, const BvpRunOptions& options) {
    const MeshValues rinit = readSeed(ctx.OPREQUIRED.size());
    MeshValues lc;
    ReturnMsg(search(ctx, options, rinit, lc));
    recordResult(ctx, lc);
}

}  // namespace kesmor
