#include "integration/limit_cycle.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "core/return_msg.hpp"
#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "integration/model_ode.hpp"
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
    ctx.TIME_POINTS = Table(M, 1);
    for (std::size_t k = 0; k < M; ++k) ctx.TIME_POINTS.setRow(k + 1, &lc.x[k]);
    const auto groups = static_cast<std::size_t>(lc.y.cols());
    ctx.RESULTS = Table(groups, static_cast<std::size_t>(lc.y.rows()));
    for (std::size_t j = 0; j < groups; ++j)
        ctx.RESULTS.setRow(j + 1, lc.y.col(static_cast<Eigen::Index>(j)).data());

    if (ctx.HAS_LD > 0) ctx.LD_CYCLE = Table(M, static_cast<std::size_t>(ctx.HAS_LD));
    if (ctx.HAS_TEMP > 0) ctx.TEMP_CYCLE = Table(M, 1);
    if (!ctx.PETURBED_PARAMS.empty()) ctx.PARAMETERS = Table(M, ctx.PETURBED_PARAMS.size());
    std::vector<double> light, P, perturbed;
    for (std::size_t k = 0; k < M; ++k) {
        const double t = lc.x[k];
        if (ctx.HAS_LD > 0) {
            LD(ctx, t, light);
            if (light.size() != ctx.LD_CYCLE.cols())
                throw RunError("The light schedule gives " + std::to_string(light.size()) +
                               " values; LD.txt has " + std::to_string(ctx.LD_CYCLE.cols()) +
                               " light columns.");
            ctx.LD_CYCLE.setRow(k + 1, light.data());
        }
        if (ctx.HAS_TEMP > 0) {
            const double temperature = TEMP(ctx, t).value();
            ctx.TEMP_CYCLE.setRow(k + 1, &temperature);
        }
        if (!ctx.PETURBED_PARAMS.empty()) {
            param_t(ctx, t, P);
            perturbed.clear();
            for (const int p : ctx.PETURBED_PARAMS) {
                if (p < 1 || static_cast<std::size_t>(p) > P.size())
                    throw IndexError("Perturbed parameter " + std::to_string(p) +
                                     " (.pmpt) does not exist: the parameter vector has " +
                                     std::to_string(P.size()) + " entries (Params.txt).");
                perturbed.push_back(P[static_cast<std::size_t>(p) - 1]);
            }
            ctx.PARAMETERS.setRow(k + 1, perturbed.data());
        }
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
    const std::size_t first = NMax.find_first_not_of(" \t\r\n");
    const std::size_t last = NMax.find_last_not_of(" \t\r\n");
    double value = std::nan("");
    if (first != std::string::npos) {
        const char* end = NMax.data() + last + 1;
        const auto [stop, ec] = std::from_chars(NMax.data() + first, end, value);
        if (ec != std::errc() || stop != end) value = std::nan("");
    }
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
