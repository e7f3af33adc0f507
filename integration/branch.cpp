#include "integration/branch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "forcing/param_t.hpp"
#include "forcing/schedules.hpp"
#include "integration/model_ode.hpp"
#include "model/equations.hpp"

namespace kesmor {
namespace {

using solvers::Matrix;
using solvers::Vector;
using Index = Eigen::Index;

// A branch is cut at this many points; past it the branch is incomplete (exit status 2).
constexpr std::size_t kMaxBranchPoints = 1000;
// Newton's largest scaled correction on a converged point: the equilibria's small systems meet
// a tighter one than the collocation's large ones.
constexpr double kOrbitTolerance = 1e-9;
constexpr double kEquilibriumTolerance = 1e-10;
constexpr double kLargestStep = 0.1;  // relative change of the unknowns in one step, at most
// The output numbers of the 19 state variables, in state order.
constexpr int kStateOutputs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 43, 47, 51};

// The pieces of the orbit's interval x in [0, 1] over which the forcing is constant: each maps
// x to hours at its own rate and looks the forcing up at one time inside it, so that the side
// of a switch an evaluation sees is the side of its piece, whatever the rounding of the time.
struct Pieces {
    std::vector<double> edges{0, 1};  ///< from 0 to 1, the switches between
    std::vector<double> rates{1};     ///< hours per unit of x
    std::vector<double> when{0};      ///< an hour of each piece's forcing
    std::size_t at(double x) const {
        return static_cast<std::size_t>(std::upper_bound(edges.begin() + 1, edges.end() - 1, x) -
                                        (edges.begin() + 1));
    }
    std::vector<double> switches() const { return {edges.begin() + 1, edges.end() - 1}; }
};

// The model with the followed property in force.
class ModelFamily {
public:
    ModelFamily(RunContext& ctx, const BranchRequest& request)
        : followed(request.property), ctx_(ctx), request_(request) {}

    BranchProperty followed;  // the property that set() and value() concern
    Pieces pieces;
    double period = 0, photoperiod = 0;  // of a generated cycle
    // The cycle's period moves the photoperiod at its fraction of it, or only the dark.
    bool periodKeepsLightHours = false;
    std::vector<double> litRow;  // its first LD_DEF row: time 0, the light values

    void set(double l) {
        switch (followed) {
            case BranchProperty::Parameter: setBaseParameter(ctx_, request_.parameter, l); break;
            case BranchProperty::CyclePeriod:
                if (!periodKeepsLightHours) photoperiod *= l / period;
                period = l;
                setPieceRates();
                break;
            case BranchProperty::CyclePhotoperiod:
                photoperiod = l;
                setPieceRates();
                break;
            case BranchProperty::CycleLight:
                if (litRow[1] != l) {
                    litRow[1] = l;
                    ctx_.LD_DEF.setRow(1, litRow.data());
                }
                break;
        }
    }
    double value() const {
        switch (followed) {
            case BranchProperty::Parameter: break;
            case BranchProperty::CyclePeriod: return period;
            case BranchProperty::CyclePhotoperiod: return photoperiod;
            case BranchProperty::CycleLight: return litRow[1];
        }
        return ctx_.PARAM_VALS[static_cast<std::size_t>(request_.parameter - 1)];
    }
    // y' in hours of piece k's forcing, times the piece's rate.
    void rhs(double x, const Vector& y, double l, Vector& d) {
        const std::size_t k = enter(x, l);
        derivatives(ctx_, pieces.when[k], y.data(), static_cast<std::size_t>(y.size()), d.data());
        d *= pieces.rates[k];
    }
    void dfdy(double x, const Vector& y, double l, Matrix& J) {
        const std::size_t k = enter(x, l);
        jacobian(ctx_, pieces.when[k], y.data(), static_cast<std::size_t>(y.size()), J.data());
        J *= pieces.rates[k];
    }

private:
    // The piece of x, with the followed property at l.
    std::size_t enter(double x, double l) {
        set(l);
        return pieces.at(x);
    }

    // A corrector that strays beyond a cycle of light and dark fails its step, which is then
    // shortened, rather than follow a cycle with a piece of no or negative length.
    void setPieceRates() {
        if (!(photoperiod > 0 && period > photoperiod))
            throw solvers::SolverError("The photoperiod " + timeText(photoperiod) +
                                       " h does not lie inside the cycle's period " +
                                       timeText(period) + " h.");
        pieces.rates = {2 * photoperiod, 2 * (period - photoperiod)};
    }

    RunContext& ctx_;
    const BranchRequest& request_;
};

solvers::ContinuationOptions towards(double target, double tolerance) {
    solvers::ContinuationOptions o;
    o.target = target;
    o.maxPoints = kMaxBranchPoints;
    o.maxStep = kLargestStep;
    o.tolerance = tolerance;
    return o;
}

// Each state's range over an orbit's values y (states by rows).
void setRange(const Matrix& y, BranchRow& row) {
    for (Index i = 0; i < y.rows(); ++i) {
        row.min.push_back(y.row(i).minCoeff());
        row.max.push_back(y.row(i).maxCoeff());
    }
}

BranchRow orbitRow(const solvers::OrbitPoint& p, double period) {
    BranchRow row;
    row.parameter = p.l;
    row.period = period;
    setRange(p.y, row);
    row.modulus = p.largestModulus;
    row.stable = p.largestModulus < 1;
    row.label = p.label;
    return row;
}

Branch steadyStateBranch(ModelFamily& model, const BranchRequest& request,
                         const std::vector<double>& state) {
    if (request.property != BranchProperty::Parameter)
        throw RunError(
            "--from steady-state follows a parameter (--parameter K): a light/dark cycle is "
            "followed along an orbit entrained by it.");
    if (state.size() != kStateCount)
        throw RunError("States.txt holds " + std::to_string(state.size()) +
                       " values; the steady state is sought from the 19 state values.");
    solvers::EquilibriumProblem problem;
    problem.f = [&model](const Vector& x, double l, Vector& f) { model.rhs(0, x, l, f); };
    problem.dfdx = [&model](const Vector& x, double l, Matrix& J) { model.dfdy(0, x, l, J); };
    const double l0 = model.value();
    solvers::EquilibriumBranch b;
    try {
        b = solvers::continueEquilibria(problem,
                                        Eigen::Map<const Vector>(state.data(), kStateCount), l0,
                                        towards(request.to, kEquilibriumTolerance));
    } catch (const solvers::SolverError& e) {
        throw RunError("No steady state near the state of States.txt at " +
                       propertyAt(request.property, request.parameter, l0) + ": " + e.what());
    }
    Branch branch;
    for (const solvers::EquilibriumPoint& p : b.points) {
        BranchRow row;
        row.parameter = p.p;
        if (p.label == solvers::PointLabel::Hopf)
            row.period = 2 * std::numbers::pi / solvers::hopfPair(problem, p).omega;
        row.min.assign(p.x.data(), p.x.data() + p.x.size());
        row.max = row.min;
        row.modulus = p.eigenvalues[0].real();
        row.stable = row.modulus < 0;
        row.label = p.label;
        branch.rows.push_back(std::move(row));
    }
    branch.curves = {{b.end, branch.rows.size() - 1, branch.rows.size()}};
    return branch;
}

// The states of the seed in state order; RunError unless OPREQUIRED lists exactly them.
void checkStateOutputs(const RunContext& ctx) {
    if (!std::equal(ctx.OPREQUIRED.begin(), ctx.OPREQUIRED.end(), std::begin(kStateOutputs),
                    std::end(kStateOutputs)))
        throw RunError(
            "The found orbit must hold the 19 state variables: the .ops file lists the outputs "
            "1..16, 43, 47, 51 in this order for Time.txt and Data.txt of a limit-cycle search.");
}

// The seed's times as x in [0, 1]: each piece of hours mapped onto its piece of x.
Vector seedMesh(const std::vector<double>& hours, const std::vector<double>& switchHours,
                const Pieces& pieces) {
    Vector x(static_cast<Index>(hours.size()));
    for (std::size_t j = 0; j < hours.size(); ++j) {
        std::size_t k = 0;
        while (k < switchHours.size() && hours[j] >= switchHours[k]) ++k;
        const double start = k == 0 ? hours.front() : switchHours[k - 1];
        x[static_cast<Index>(j)] = pieces.edges[k] + (hours[j] - start) / pieces.rates[k];
    }
    x[x.size() - 1] = 1;
    return x;
}

// The entrained orbits at the current light along the cycle's period from `start` (period
// start.l), round their closed curve, with its two folds (lower period first); none when the
// curve does not close or has not two.
struct Range {
    solvers::OrbitBranch curve;
    std::array<std::size_t, 2> folds;  ///< their places on the curve
};
std::optional<Range> entrainmentRange(ModelFamily& model, const solvers::OrbitProblem& problem,
                                      const solvers::OrbitStart& start,
                                      const solvers::BvpOptions& collocation) {
    model.followed = BranchProperty::CyclePeriod;
    // The target lies beyond the range: the curve closes first.
    solvers::OrbitBranch b =
        solvers::continueOrbits(problem, start, towards(3 * start.l, kOrbitTolerance), collocation);
    std::vector<std::size_t> folds;
    for (std::size_t k = 0; k < b.points.size(); ++k)
        if (b.points[k].label == solvers::PointLabel::Fold) folds.push_back(k);
    if (b.end != solvers::BranchEnd::Closed || folds.size() != 2) return std::nullopt;
    if (b.points[folds[0]].l > b.points[folds[1]].l) std::swap(folds[0], folds[1]);
    return Range{std::move(b), {folds[0], folds[1]}};
}

// The edges of 1:1 entrainment along the light or the photoperiod (request.property): the two
// folds along the cycle's period found round the closed curve at the start's value, each then
// followed as a curve of folds in the plane of the period and that property to request.to.
// Along the photoperiod the period keeps its hours of light, so that the plane's second
// coordinate is the photoperiod itself. The rows: the lower edge's folds from the start's
// value, then the upper edge's back, so that they enclose the region.
Branch tongue(ModelFamily& model, const solvers::OrbitProblem& problem,
              const solvers::OrbitStart& start, const solvers::BvpOptions& collocation,
              const BranchRequest& request) {
    const BranchProperty across = request.property;
    model.followed = across;
    const double value0 = model.value();
    model.periodKeepsLightHours = across == BranchProperty::CyclePhotoperiod;
    solvers::OrbitStart byPeriod = start;
    model.followed = BranchProperty::CyclePeriod;
    byPeriod.l = model.value();
    const std::optional<Range> range = entrainmentRange(model, problem, byPeriod, collocation);
    if (!range)
        throw RunError(
            "--follow-fold finds no two folds of the entrained orbits along the "
            "cycle's period at the start's value of " +
            propertyName(across, 0) + ", " + timeText(value0) + ".");
    solvers::FoldProblem folds;
    folds.Breakpoints = problem.Breakpoints;
    const auto at = [&model, across](double period, double value) {
        model.followed = BranchProperty::CyclePeriod;
        model.set(period);
        model.followed = across;
        model.set(value);
    };
    folds.f = [&model, at](double x, const Vector& y, double period, double value, Vector& d) {
        at(period, value);
        model.rhs(x, y, value, d);
    };
    folds.dfdy = [&model, at](double x, const Vector& y, double period, double value, Matrix& J) {
        at(period, value);
        model.dfdy(x, y, value, J);
    };
    solvers::ContinuationOptions o = towards(request.to, kOrbitTolerance);
    o.parameterScale = std::max(std::abs(value0), std::abs(request.to - value0));
    Branch branch;
    for (std::size_t side = 0; side < 2; ++side) {
        const solvers::FoldCurve edge = solvers::continueFolds(
            folds, solvers::foldStart(range->curve, range->folds[side], value0), o, collocation);
        std::vector<BranchRow> rows;
        for (const solvers::FoldPoint& p : edge.points) {
            BranchRow row;
            row.parameter = p.b;
            row.period = p.a;
            setRange(p.y, row);
            row.modulus = p.multipliers.size() > 0 ? std::abs(p.multipliers[0]) : 0;
            row.stable = row.modulus < 1;
            row.label = solvers::PointLabel::Fold;
            rows.push_back(std::move(row));
        }
        // The lower edge ends at its last row, the upper one, read backwards, at its first.
        const std::size_t end =
            side == 0 ? branch.rows.size() + rows.size() - 1 : branch.rows.size();
        branch.curves.push_back({edge.end, end, rows.size()});
        if (side == 1) std::reverse(rows.begin(), rows.end());
        branch.rows.insert(branch.rows.end(), rows.begin(), rows.end());
    }
    return branch;
}

}  // namespace

std::string propertyName(BranchProperty property, int parameter) {
    switch (property) {
        case BranchProperty::Parameter: break;
        case BranchProperty::CyclePeriod: return "the cycle's period";
        case BranchProperty::CyclePhotoperiod: return "the cycle's photoperiod";
        case BranchProperty::CycleLight: return "the cycle's light";
    }
    return "parameter " + std::to_string(parameter);
}

std::string propertyAt(BranchProperty property, int parameter, double value) {
    return propertyName(property, parameter) + " = " + timeText(value);
}

Branch followBranch(RunContext& ctx, const BranchRequest& request, const MeshValues* seed,
                    const std::vector<double>& state) {
    if (request.property == BranchProperty::Parameter &&
        (request.parameter < 1 || static_cast<std::size_t>(request.parameter) >
                                      std::min(ctx.PARAM_VALS.size(), kParamCount)))
        throw RunError("Parameter " + std::to_string(request.parameter) +
                       " does not exist: the model reads parameters 1 to 86 of Params.txt.");
    ModelFamily model(ctx, request);
    if (!seed) return steadyStateBranch(model, request, state);

    checkStateOutputs(ctx);
    const std::size_t N = seed->x.size();
    if (N < 2 || static_cast<std::size_t>(seed->y.cols()) != N)
        throw RunError("Time.txt and Data.txt hold no orbit: " + std::to_string(N) + " times and " +
                       std::to_string(seed->y.cols()) + " rows of states.");
    for (std::size_t j = 0; j + 1 < N; ++j)
        if (!(seed->x[j + 1] > seed->x[j]))
            throw RunError("The times of Time.txt do not increase at line " +
                           std::to_string(j + 2) + " (" + timeText(seed->x[j + 1]) + ").");
    const double t0 = seed->x.front(), t1 = seed->x.back(), T = t1 - t0;
    std::vector<double> switches = switchTimes(ctx, t0, t1);
    std::sort(switches.begin(), switches.end());
    switches.erase(std::unique(switches.begin(), switches.end()), switches.end());
    const bool cycle = request.property != BranchProperty::Parameter;
    const bool free = switches.empty();

    solvers::OrbitProblem problem;
    problem.freePeriod = free;
    problem.f = [&model](double x, const Vector& y, double l, Vector& d) { model.rhs(x, y, l, d); };
    problem.dfdy = [&model](double x, const Vector& y, double l, Matrix& J) {
        model.dfdy(x, y, l, J);
    };
    if (free) {
        if (cycle)
            throw RunError(std::string("--cycle follows an orbit entrained by a light/dark cycle, "
                                       "but the light is constant over the found orbit's "
                                       "interval [") +
                           timeText(t0) + ", " + timeText(t1) + "] of Time.txt.");
        model.pieces.when = {t0};
    } else if (!cycle) {
        model.pieces.edges = {0};
        for (const double s : switches) model.pieces.edges.push_back((s - t0) / T);
        model.pieces.edges.push_back(1);
        model.pieces.rates.assign(switches.size() + 1, T);
        model.pieces.when.clear();
        for (std::size_t k = 0; k + 1 < model.pieces.edges.size(); ++k) {
            const double a = k == 0 ? t0 : switches[k - 1],
                         b = k < switches.size() ? switches[k] : t1;
            model.pieces.when.push_back((a + b) / 2);
        }
    } else {
        std::vector<double> lit, dark;
        LD(ctx, t0, lit);
        if (switches.size() == 1) LD(ctx, switches[0], dark);
        if (!ctx.PARAM_PET.empty() || switches.size() != 1 || lit.empty() || !(lit[0] > 0) ||
            dark[0] != 0)
            throw RunError(
                "--cycle needs a found orbit over one light/dark cycle that starts at lights-on: "
                "light on from the first time of Time.txt, off once before its last, no parameter "
                "window (.pmpt); the orbit's interval [" +
                timeText(t0) + ", " + timeText(t1) + "] holds " + std::to_string(switches.size()) +
                " switches.");
        // The generated cycle: light from time 0 of each cycle, dark from the photoperiod on.
        model.period = T;
        model.photoperiod = switches[0] - t0;
        model.litRow.assign(1, 0.0);
        model.litRow.insert(model.litRow.end(), lit.begin(), lit.end());
        std::vector<double> darkRow{1};
        darkRow.insert(darkRow.end(), dark.begin(), dark.end());
        ctx.LD_DEF = Table(2, model.litRow.size());
        ctx.LD_DEF.setRow(1, model.litRow.data());
        ctx.LD_DEF.setRow(2, darkRow.data());
        model.pieces.edges = {0, 0.5, 1};
        model.pieces.when = {0.5, 1.5};
        model.pieces.rates = {2 * model.photoperiod, 2 * (T - model.photoperiod)};
        const bool inside = request.property == BranchProperty::CyclePhotoperiod
                                ? request.to > 0 && request.to < T
                                : request.property != BranchProperty::CyclePeriod || request.to > 0;
        if (!inside)
            throw RunError("--to " + timeText(request.to) + " lies outside " +
                           propertyName(request.property, request.parameter) +
                           "'s range: the period is positive, the photoperiod lies between 0 and "
                           "the period (" +
                           timeText(T) + " h).");
    }
    problem.Breakpoints = model.pieces.switches();

    solvers::OrbitStart start;
    if (free) {
        start.mesh =
            (Eigen::Map<const Vector>(seed->x.data(), static_cast<Index>(N)).array() - t0) / T;
        start.mesh[start.mesh.size() - 1] = 1;
    } else {
        start.mesh = seedMesh(seed->x, switches, model.pieces);
    }
    start.y = seed->y;
    start.period = T;
    start.l = model.value();
    solvers::BvpOptions collocation;
    collocation.NMax = request.NMax;
    if (request.followFold) {
        try {
            return tongue(model, problem, start, collocation, request);
        } catch (const solvers::SolverError& e) {
            throw RunError(std::string("--follow-fold: ") + e.what());
        }
    }
    solvers::OrbitBranch b;
    try {
        b = solvers::continueOrbits(problem, start, towards(request.to, kOrbitTolerance),
                                    collocation);
    } catch (const solvers::SolverError& e) {
        throw RunError("The found orbit of Time.txt and Data.txt is no orbit at " +
                       propertyAt(request.property, request.parameter, start.l) + ": " + e.what());
    }
    Branch branch;
    for (const solvers::OrbitPoint& p : b.points) {
        double period = p.period;  // free orbits, and the Hopf point that ends them
        if (!free) period = request.property == BranchProperty::CyclePeriod ? p.l : T;
        branch.rows.push_back(orbitRow(p, period));
    }
    branch.curves = {{b.end, branch.rows.size() - 1, branch.rows.size()}};
    return branch;
}

}  // namespace kesmor
