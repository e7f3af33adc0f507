#include "integration/limit_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/after_reading.hpp"
#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/numbers.hpp"
#include "core/return_msg.hpp"
#include "core/text_file.hpp"
#include "forcing/forcing_edges.hpp"
#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "integration/model_ode.hpp"
#include "integration/orbit_response.hpp"
#include "model/equations.hpp"
#include "sampling/write_data.hpp"

namespace kesmor {
namespace {

using solvers::Matrix;
using solvers::Vector;

// All numbers of `name` up to its end or its first text that is not a number; then the file is
// deleted. The scan stops at such a text, so no read can repeat forever.
// `check`, when given, sees the numbers before the file is deleted, so a seed it refuses is kept.
std::vector<double> consumeNumbers(
    const char* name, const std::function<void(const std::vector<double>&)>& check = {},
    AfterReading after = AfterReading::Delete) {
    NumberScan scan = whileReading(name, [name] {
        const std::optional<std::string> text = readTextFile(name);
        if (!text)
            throw RunError(
                std::string(name) +
                " cannot be opened: the limit-cycle search (solver \"bvp4c\") reads its seed "
                "from the Time.txt and Data.txt of an earlier run.");
        return scanNumbers(*text);
    });
    if (check) check(scan.values);
    doneReading(name, after);
    return std::move(scan.values);
}

// The first change of the forcing strictly inside (start, end), as a phrase naming it, or
// nothing: the light schedule's change points, the edges of the parameter windows, and the
// temperature's change points (which enter no equation, but are conditions of the orbit too).
std::optional<std::string> firstForcingChange(const RunContext& ctx, double start, double end) {
    std::optional<ForcingEdge> first;
    for (const ForcingEdge& edge : forcingEdges(ctx))
        if (edge.t > start && edge.t < end && (!first || edge.t < first->t)) first = edge;
    if (!first) return std::nullopt;
    const std::string window = "a window of parameter " + std::to_string(first->param) + " (.pmpt)";
    std::string what;
    switch (first->kind) {
        case ForcingEdge::LightChange: what = "the light schedule (LD.txt) changes"; break;
        case ForcingEdge::TemperatureChange: what = "the temperature (Temp.txt) changes"; break;
        case ForcingEdge::WindowOpens: what = window + " opens"; break;
        case ForcingEdge::WindowCloses: what = window + " closes"; break;
    }
    return what + " at t = " + timeText(first->t);
}

// The amounts in a unit of their own: the power of two nearest the seed's largest magnitude (1
// for a seed without a nonzero value). The search runs on the amounts divided by it, so that every
// tolerance of the solver (the residual's floor, the boundary and phase conditions', the norm of
// Newton's corrections) is relative to the orbit's size and the orbit found does not depend on
// the unit the amounts are given in; a power of two divides and multiplies without rounding.
double amountUnit(const Matrix& y) {
    const double largest = y.size() > 0 ? y.cwiseAbs().maxCoeff() : 0;
    if (!(largest > 0) || !std::isfinite(largest)) return 1;
    return std::exp2(std::round(std::log2(largest)));
}

// The model in amounts of `unit`: z = y / unit, dz/dt = f(t, unit z) / unit and dz'/dz = df/dy.
struct ScaledModel {
    solvers::RhsFunction f;
    solvers::JacobianFunction dfdy;
};

ScaledModel scaledModel(RunContext& ctx, double unit) {
    return {
        [F = modelRhs(ctx), unit, y = Vector()](double t, const Vector& z, Vector& dzdt) mutable {
            y = unit * z;
            F(t, y, dzdt);
            dzdt /= unit;
        },
        [J = modelJacobian(ctx), unit, y = Vector()](double t, const Vector& z,
                                                     Matrix& dfdy) mutable {
            y = unit * z;
            J(t, y, dfdy);
        }};
}

// dfdq *= factor, over the entries of `pattern` alone when it names them (the others are zero).
void scaleSensitivity(Matrix& dfdq, const solvers::MatrixEntries& pattern, double factor) {
    if (pattern.empty()) {
        dfdq *= factor;
        return;
    }
    for (const auto& [row, column] : pattern) dfdq(row, column) *= factor;
}

// df/dq in amounts of `unit`: dz'/dq = (df/dq)(t, unit z) / unit (a power of two: exact).
solvers::SensitivityFunction scaledSensitivity(solvers::SensitivityFunction dFdq, double unit,
                                               const solvers::MatrixEntries& pattern) {
    return [dFdq = std::move(dFdq), unit, pattern, y = Vector()](
               double t, const Vector& z, const Vector& p, Matrix& dfdq) mutable {
        y = unit * z;
        dFdq(t, y, p, dfdq);
        scaleSensitivity(dfdq, pattern, 1 / unit);
    };
}

// A result of the search in amounts of `unit` back in the amounts themselves: the states times
// the unit, the adjoint (an advance per unit of the state) divided by it; the monodromy is the
// same in either unit, and the sensitivities' functionals are weighed in the amounts already.
void inAmounts(solvers::BvpResult& r, double unit) {
    r.y *= unit;
    r.adjoint /= unit;
}

// The weights of Sensitivity.txt's functionals for the solver's orbit in amounts of `unit` (mesh
// in hours): u in the amounts is the unit times u in its amounts. The functionals, located on the
// orbit in the amounts, are kept in `found` for the table.
std::function<Matrix(const Vector&, const Matrix&, const Vector&)> scaledSensitivityWeights(
    RunContext& ctx, double unit, bool free, std::optional<SensitivityFunctionals>& found) {
    return [&ctx, unit, free, &found](const Vector& x, const Matrix& z, const Vector& p) {
        solvers::BvpResult orbit;
        orbit.x = x;
        orbit.y = unit * z;
        found = sensitivityFunctionals(ctx, {orbit, free ? std::optional(p[0]) : std::nullopt});
        Matrix weights = std::move(found->weights);  // large, and the table needs the rest alone
        weights.leftCols(z.size()) *= unit;
        return weights;
    };
}

// The orbit over the seed's own interval, with the forcing's switches as breakpoints: each
// subinterval sees the forcing of its own side, as the steps of the ODE methods do.
solvers::BvpResult forcedOrbit(RunContext& ctx, const ScaledModel& model, const MeshValues& seed,
                               solvers::BvpOptions bvp) {
    const Vector x =
        Eigen::Map<const Vector>(seed.x.data(), static_cast<Eigen::Index>(seed.x.size()));
    if (x.size() > 0) bvp.Breakpoints = switchTimes(ctx, x[0], x[x.size() - 1]);
    bvp.FJacobian = model.dfdy;
    return solvers::solveBvp(model.f, bc, bcjac, x, seed.y, bvp);
}

// Whether a solution of the free problem is an orbit. A steady state is periodic with any
// period, and on the way there the period may collapse to zero or below; neither is a result,
// nor is an orbit whose every amount varies by less than the floor of the residual's scale.
bool isOrbit(const solvers::BvpResult& r, const solvers::BvpOptions& bvp) {
    if (!(r.p[0] > 0)) return false;
    const Vector range = r.y.rowwise().maxCoeff() - r.y.rowwise().minCoeff();
    return range.maxCoeff() > bvp.AbsTol / bvp.RelTol;
}

constexpr const char* kNoOrbitId = "kesmor:noOrbit";

// The free-running orbit: time rescaled to s in [0, 1] over the unknown period T, y' = T f(y),
// periodicity and a phase condition that keeps the orbit's start on the hyperplane through the
// seed's first state normal to the flow there, as a distance along the flow's direction (so in
// the amounts' unit). The result's mesh is in hours again.
solvers::BvpResult freeOrbit(const ScaledModel& model, const MeshValues& seed,
                             solvers::BvpOptions bvp) {
    const std::size_t N = seed.x.size();
    const auto n = seed.y.rows();
    if (N < 2 || static_cast<std::size_t>(seed.y.cols()) != N || n == 0)
        throw RunError("The seed has no interval to take the period from.");
    const double t0 = seed.x.front(), T0 = seed.x.back() - t0;
    Vector s(static_cast<Eigen::Index>(N));
    for (std::size_t j = 0; j < N; ++j) s[static_cast<Eigen::Index>(j)] = (seed.x[j] - t0) / T0;

    const solvers::RhsFunction& F = model.f;
    const solvers::JacobianFunction& dFdy = model.dfdy;
    const Vector yStar = seed.y.col(0);
    Vector Fstar(n);
    F(t0, yStar, Fstar);
    if (!(Fstar.norm() > 0))
        throw RunError("The seed starts at a steady state: there is no flow to fix its phase by.");
    const Vector direction = Fstar.normalized();
    // The forcing is constant over the interval, so the time handed to the model plays no part.
    const auto hours = [t0](double sValue, const Vector& p) { return t0 + sValue * p[0]; };
    const solvers::ParamRhsFunction f = [F, hours](double sValue, const Vector& y, const Vector& p,
                                                   Vector& dyds) {
        F(hours(sValue, p), y, dyds);
        dyds *= p[0];
    };
    const solvers::ParamBcFunction g = [yStar, direction, n](const Vector& ya, const Vector& yb,
                                                             const Vector&, Vector& res) {
        res.head(n) = ya - yb;
        res[n] = (ya - yStar).dot(direction);
    };
    const solvers::ParamBcJacobianFunction dg = [direction, n](const Vector&, const Vector&,
                                                               const Vector&, Matrix& dya,
                                                               Matrix& dyb, Matrix&) {
        dya.topRows(n).setIdentity();
        dya.row(n) = direction.transpose();
        dyb.topRows(n) = -Matrix::Identity(n, n);
    };
    bvp.FJacobianParams = [F, dFdy, hours, n](double sValue, const Vector& y, const Vector& p,
                                              Matrix& dfdy, Matrix& dfdp) {
        dFdy(hours(sValue, p), y, dfdy);
        dfdy *= p[0];
        Vector column(n);
        F(hours(sValue, p), y, column);
        dfdp.col(0) = column;
    };
    if (bvp.FSensitivity)
        bvp.FSensitivity = [dFdq = bvp.FSensitivity, hours, pattern = bvp.SensitivityPattern](
                               double sValue, const Vector& y, const Vector& p, Matrix& dfdq) {
            dFdq(hours(sValue, p), y, p, dfdq);
            scaleSensitivity(dfdq, pattern, p[0]);
        };
    if (bvp.SensitivityWeights)
        bvp.SensitivityWeights = [weights = bvp.SensitivityWeights, hours, t0](
                                     const Vector& sValues, const Matrix& y, const Vector& p) {
            Vector t = sValues;
            for (Eigen::Index j = 0; j < t.size(); ++j) t[j] = hours(sValues[j], p);
            t[t.size() - 1] = t0 + p[0];  // as the result's mesh will be
            return weights(t, y, p);
        };
    // The period is what a free search is for: the residual's tolerance that holds it to about
    // 1e-7 of itself, whatever mesh the seed leads to (at 1e-3 meshes of 60 points miss by 1e-5).
    bvp.RelTol = 1e-5;
    bvp.AbsTol = 1e-8;
    solvers::BvpResult r = solvers::solveBvp(f, g, dg, s, seed.y, Vector::Constant(1, T0), bvp);
    // In the result, not the process-wide record: searches on other threads write that one.
    if (r.warning.identifier.empty() && !isOrbit(r, bvp))
        r.warning = {kNoOrbitId, "The search ended on a steady state or a period of zero or less."};
    for (Eigen::Index j = 0; j < r.x.size(); ++j) r.x[j] = hours(r.x[j], r.p);
    r.x[r.x.size() - 1] = t0 + r.p[0];  // the end exactly one period after the start
    return r;
}

// Floquet multipliers: the eigenvalues of the monodromy matrix, largest modulus first (ties by
// real, then imaginary part, so the order does not depend on the eigen-solver's).
std::vector<std::complex<double>> multipliersOf(const Matrix& monodromy) {
    Eigen::EigenSolver<Matrix> eigen(monodromy, false);
    if (eigen.info() != Eigen::Success)
        throw RunError("The eigenvalues of the monodromy matrix did not converge.");
    std::vector<std::complex<double>> mu(eigen.eigenvalues().data(),
                                         eigen.eigenvalues().data() + eigen.eigenvalues().size());
    std::sort(mu.begin(), mu.end(), [](const auto& a, const auto& b) {
        if (std::abs(a) != std::abs(b)) return std::abs(a) > std::abs(b);
        if (a.real() != b.real()) return a.real() > b.real();
        return a.imag() > b.imag();
    });
    return mu;
}

// Floquet.txt: one multiplier a line, real part, imaginary part and modulus.
NumberTable floquetTable(const std::vector<std::complex<double>>& multipliers) {
    NumberTable table;
    for (const std::complex<double>& mu : multipliers)
        table.rows.push_back({mu.real(), mu.imag(), std::abs(mu)});
    return table;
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

MeshValues readSeed(std::size_t n,
                    const std::function<void(const std::vector<double>&)>& checkTimes,
                    AfterReading after) {
    MeshValues seed;
    seed.x = consumeNumbers("Time.txt", checkTimes, after);
    const std::vector<double> data = consumeNumbers("Data.txt", {}, after);
    const std::size_t groups = n == 0 ? 0 : data.size() / n;
    if (n > 0 && data.size() % n != 0)
        throw RunError("Data.txt ends with a group of " + std::to_string(data.size() % n) +
                       " values after " + std::to_string(groups) + " groups of " +
                       std::to_string(n) +
                       " (one value per requested output): rows of unequal "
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

SearchResult searchOrbit(RunContext& ctx, const BvpRunOptions& options, const MeshValues& rinit) {
    SearchResult result;
    try {
        std::optional<SensitivityFunctionals> functionals;  // located on the orbit found
        solvers::BvpOptions bvp;  // default tolerances; a free search sets its own (freeOrbit)
        bvp.NMax = meshPointLimit(options.NMax);
        bvp.Monodromy = options.floquet;
        bvp.CoarsenGuess = true;  // the seed's points are a guess as much as its values
        bvp.JacobianPattern = modelJacobianPattern();
        const double unit = amountUnit(rinit.y);
        const ScaledModel model = scaledModel(ctx, unit);
        bvp.Adjoint = options.prc;
        if (options.sensitivity) {
            bvp.Sensitivities = static_cast<Eigen::Index>(kParamCount);
            bvp.SensitivityPattern = modelSensitivityPattern();
            bvp.FSensitivity =
                scaledSensitivity(modelParameterSensitivity(ctx), unit, bvp.SensitivityPattern);
            bvp.SensitivityWeights =
                scaledSensitivityWeights(ctx, unit, options.freePeriod, functionals);
        }
        const MeshValues seed{rinit.x, rinit.y / unit};
        solvers::BvpResult r =
            options.freePeriod ? freeOrbit(model, seed, bvp) : forcedOrbit(ctx, model, seed, bvp);
        inAmounts(r, unit);
        result.work.stats = r.stats;
        result.work.meshPoints = static_cast<std::size_t>(r.x.size());
        // The solve's own warning: another thread's search may be setting the latest one.
        if (!r.warning.identifier.empty()) {
            result.orbit = rinit;
            result.work.outcome = kBvsDoesNotConverge;
            return result;
        }
        if (options.floquet) result.files.floquet = floquetTable(multipliersOf(r.monodromy));
        const FoundOrbit orbit{r, options.freePeriod ? std::optional(r.p[0]) : std::nullopt};
        if (options.prc) result.files.prc = phaseResponseTable(ctx, orbit);
        if (options.sensitivity)
            result.files.sensitivity = sensitivityTable(ctx, orbit, functionals.value());
        result.orbit.x.assign(r.x.data(), r.x.data() + r.x.size());
        result.orbit.y = r.y;
        result.work.outcome = kLimitCycleFound;
    } catch (const std::exception&) {
        result.orbit = rinit;
        result.files = {};
        result.work.outcome = kLimitCycleNotFound;
    }
    return result;
}

void checkFreePeriodSeed(const RunContext& ctx, const BvpRunOptions& options,
                         const std::vector<double>& times) {
    if (!options.freePeriod || times.size() < 2) return;
    if (const auto change = firstForcingChange(ctx, times.front(), times.back()))
        throw RunError(
            "The free-running period (period=free) needs constant conditions "
            "over the seed's interval [" +
            timeText(times.front()) + ", " + timeText(times.back()) + "], but " + *change + ".");
}

void bc(const Vector& ya, const Vector& yb, Vector& f) { f = ya - yb; }

void bcjac(const Vector&, const Vector&, Matrix& dBCdya, Matrix& dBCdyb) {
    dBCdya.setIdentity();
    dBCdyb = -Matrix::Identity(dBCdya.rows(), dBCdya.cols());
}

SearchWork limitCycle(RunContext& ctx, const BvpRunOptions& options) {
    const MeshValues rinit =
        readSeed(ctx.OPREQUIRED.size(), [&ctx, &options](const std::vector<double>& times) {
            checkFreePeriodSeed(ctx, options, times);
        });
    const SearchResult result = searchOrbit(ctx, options, rinit);
    ReturnMsg(result.work.outcome);
    if (options.floquet) replaceNumberTable(kFloquetFile, result.files.floquet);
    if (options.prc) replaceNumberTable(kPrcFile, result.files.prc);
    if (options.sensitivity) replaceNumberTable(kSensitivityFile, result.files.sensitivity);
    recordResult(ctx, result.orbit);
    return result.work;
}

}  // namespace kesmor
