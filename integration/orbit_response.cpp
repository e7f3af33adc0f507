#include "integration/orbit_response.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/text_file.hpp"
#include "model/equations.hpp"
#include "solvers/hermite.hpp"

namespace kesmor {
namespace {

using solvers::Matrix;
using solvers::Vector;
using Index = Eigen::Index;

constexpr Index kStates = static_cast<Index>(kStateCount);
constexpr Index kParams = static_cast<Index>(kParamCount);

// The model at one end of a subinterval: f, df/dy and df/dp in hours.
struct ModelAt {
    Vector f = Vector(kStates);
    Matrix J = Matrix(kStates, kStates);
    Matrix dfdp = Matrix(kStates, kParams);
};

ModelAt modelAt(RunContext& ctx, double t, const Vector& y) {
    ModelAt m;
    const auto n = static_cast<std::size_t>(y.size());
    derivatives(ctx, t, y.data(), n, m.f.data());
    jacobian(ctx, t, y.data(), n, m.J.data());
    parameterJacobian(ctx, t, y.data(), n, m.dfdp.data());
    return m;
}

// One subinterval [t_a, t_a + h] of the orbit, each end seen from the subinterval's own side
// (at a light switch f differs on the two sides of the mesh point).
struct Subinterval {
    Index k;  // its first mesh point
    double ta, h;
    Vector ya, yb;
    const ModelAt &a, &b;
};

// A linear functional of the orbit's derivatives by the parameters, u = dy/dp at fixed rescaled
// time (n x 86 per mesh point) and dT/dp: w_a . u_k + w_b . u_{k+1} + wT dT/dp + constant.
struct Functional {
    Index k = 0;
    Vector atStart = Vector::Zero(kStates), atEnd = Vector::Zero(kStates);
    double period = 0;
    Eigen::RowVectorXd constant = Eigen::RowVectorXd::Zero(kParams);
};

// A peak (or trough) of state i: the time, the value, its curvature, where it lies, and u_i and
// its slope there; `pinned` when it sits on a kink of a switch, where it does not move with the
// parameters.
struct Extreme {
    double t = 0, value = 0, curvature = 0;
    Functional u, slope;
    bool pinned = false;
};

class OrbitAnalysis {
public:
    OrbitAnalysis(RunContext& ctx, const FoundOrbit& orbit) : ctx_(ctx), orbit_(orbit) {
        M_ = orbit.result.x.size();
        after_.resize(static_cast<std::size_t>(M_));
        before_.resize(static_cast<std::size_t>(M_));
    }

    /// Peak (sign +1) or trough (sign -1) of state i.
    Extreme extreme(Index i, double sign) {
        const solvers::BvpResult& r = orbit_.result;
        Index best = 0;
        for (Index j = 1; j + 1 < M_; ++j)
            if (sign * r.y(i, j) > sign * r.y(i, best)) best = j;
        const Index left = (best + M_ - 2) % (M_ - 1), right = best;
        for (const Index k : {right, left}) {
            const Subinterval s = subinterval(k);
            // y_i' on the subinterval: the cubic of its end values and their slopes y_i'' = (J
            // f)_i.
            const ModelAt &a = s.a, &b = s.b;
            const double ga = a.f[i], gb = b.f[i];
            const double sa = a.J.row(i).dot(a.f), sb = b.J.row(i).dot(b.f);
            const auto g = [&](double theta) {
                const solvers::HermiteBasis w(theta);
                return sign *
                       (w.value0 * ga + w.value1 * gb + s.h * (w.slope0 * sa + w.slope1 * sb));
            };
            constexpr int kSamples = 32;
            for (int m = 0; m < kSamples; ++m) {
                double lo = static_cast<double>(m) / kSamples, hi = (m + 1.0) / kSamples;
                if (!(g(lo) >= 0 && g(hi) < 0)) continue;
                for (int bisection = 0; bisection < 60; ++bisection) {
                    const double mid = (lo + hi) / 2;
                    (g(mid) >= 0 ? lo : hi) = mid;
                }
                return at(s, i, (lo + hi) / 2);
            }
        }
        // No turn inside either neighbour: the extreme is the mesh point, a kink at a switch.
        Extreme e = at(subinterval(right), i, 0);
        e.pinned = true;
        return e;
    }

private:
    Subinterval subinterval(Index k) {
        const solvers::BvpResult& r = orbit_.result;
        return {k,
                r.x[k],
                r.x[k + 1] - r.x[k],
                r.y.col(k),
                r.y.col(k + 1),
                end(k, false, r.x[k]),
                end(k + 1, true, std::nextafter(r.x[k + 1], r.x[k]))};
    }

    // Mesh point j as the subinterval after it (`before` false) or before it sees it.
    const ModelAt& end(Index j, bool before, double t) {
        std::optional<ModelAt>& cached = (before ? before_ : after_)[static_cast<std::size_t>(j)];
        if (!cached) cached = modelAt(ctx_, t, orbit_.result.y.col(j));
        return *cached;
    }

    // u_i on the subinterval is the cubic of u_i at its ends and of its slopes there, row i of
    // u' = J u + df/dp + (dT/dp / T) f: `value` and `slope` weigh the ends' values and slopes.
    Functional functional(const Subinterval& s, Index i, double value0, double value1,
                          double slope0, double slope1) const {
        const double T = orbit_.period.value_or(1);
        Functional u;
        u.k = s.k;
        u.atStart[i] = value0;
        u.atStart += slope0 * s.a.J.row(i).transpose();
        u.atEnd[i] = value1;
        u.atEnd += slope1 * s.b.J.row(i).transpose();
        if (orbit_.period) u.period = (slope0 * s.a.f[i] + slope1 * s.b.f[i]) / T;
        u.constant = slope0 * s.a.dfdp.row(i) + slope1 * s.b.dfdp.row(i);
        return u;
    }

    Extreme at(const Subinterval& s, Index i, double theta) const {
        const solvers::HermiteBasis w(theta);
        const ModelAt &a = s.a, &b = s.b;
        Extreme e;
        e.t = s.ta + theta * s.h;
        e.value =
            w.value0 * s.ya[i] + w.value1 * s.yb[i] + s.h * (w.slope0 * a.f[i] + w.slope1 * b.f[i]);
        e.u = functional(s, i, w.value0, w.value1, s.h * w.slope0, s.h * w.slope1);
        e.slope = functional(s, i, w.dValue0 / s.h, w.dValue1 / s.h, w.dSlope0, w.dSlope1);
        e.curvature = (w.dValue0 * a.f[i] + w.dValue1 * b.f[i]) / s.h +
                      w.dSlope0 * a.J.row(i).dot(a.f) + w.dSlope1 * b.J.row(i).dot(b.f);
        return e;
    }

    RunContext& ctx_;
    const FoundOrbit& orbit_;
    Index M_ = 0;
    std::vector<std::optional<ModelAt>> after_, before_;  // by mesh point
};

// A state whose peak-to-trough is below this share of its size does not oscillate on the orbit:
// its amplitude is the solver's noise.
constexpr double kFlat = 1e-6;

// The peak and trough of state i, or none when it does not oscillate.
struct Oscillation {
    Extreme top, bottom;
};

std::optional<Oscillation> oscillation(OrbitAnalysis& analysis, Index i) {
    Oscillation o{analysis.extreme(i, 1), analysis.extreme(i, -1)};
    const double A = o.top.value - o.bottom.value;
    if (!(A > kFlat * std::max(std::abs(o.top.value), std::abs(o.bottom.value))))
        return std::nullopt;
    return o;
}

// Adds factor times f's weights to row `row` of the weights of the solver's unknowns (u by mesh
// point, then dT/dp).
void addWeights(const Functional& f, double factor, Index row, Matrix& weights) {
    weights.row(row).segment(kStates * f.k, kStates) += factor * f.atStart.transpose();
    weights.row(row).segment(kStates * (f.k + 1), kStates) += factor * f.atEnd.transpose();
    if (f.period != 0) weights(row, weights.cols() - 1) += factor * f.period;
}

std::string joined(const char* first, const std::vector<std::string>& groups) {
    std::string header = first;
    for (const std::string& group : groups)
        for (Index i = 1; i <= kStates; ++i) header += "\t" + group + "_" + std::to_string(i);
    return header;
}

}  // namespace

void replaceNumberTable(const char* name, const std::optional<NumberTable>& table) {
    std::error_code ec;
    std::filesystem::remove(name, ec);  // an old file must not pass for this orbit's
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw RunError(std::string(name) + " cannot be deleted: " + ec.message() + ".");
    if (!table) return;
    TextFileWriter out(name);
    if (!table->header.empty()) out.write(table->header + "\n");
    std::string line;
    for (const std::vector<double>& row : table->rows) {
        line.clear();
        for (const double value : row) {
            if (!line.empty()) line += '\t';
            appendExactNumber(line, value);
        }
        line += '\n';
        out.write(line);
    }
    out.close();
}

NumberTable phaseResponseTable(RunContext& ctx, const FoundOrbit& orbit) {
    const solvers::BvpResult& r = orbit.result;
    const double T = orbit.period.value_or(1);
    NumberTable table;
    Vector dfdL(kStates);
    for (Index j = 0; j < r.x.size(); ++j) {
        const Vector Z = T * r.adjoint.col(j);  // the adjoint of time rescaled by T, in hours
        const Vector y = r.y.col(j);
        lightDerivative(ctx, r.x[j], y.data(), static_cast<std::size_t>(y.size()), dfdL.data());
        std::vector<double> row{r.x[j], Z.dot(dfdL)};
        row.insert(row.end(), Z.data(), Z.data() + Z.size());
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Free orbit: dT/dp, then the amplitudes' u_peak - u_trough; entrained orbit: the amplitudes',
// then the peaks' slopes of u. Only states that oscillate get functionals: each costs a transposed
// solve and a pass over df/dp along the whole orbit.
SensitivityFunctionals sensitivityFunctionals(RunContext& ctx, const FoundOrbit& orbit) {
    OrbitAnalysis analysis(ctx, orbit);
    const bool free = orbit.period.has_value();
    const Index unknowns = orbit.result.y.size() + (free ? 1 : 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::optional<Oscillation>> oscillations;
    for (Index i = 0; i < kStates; ++i) oscillations.push_back(oscillation(analysis, i));
    SensitivityFunctionals f;
    f.amplitude.assign(kStateCount, nan);
    f.peakShift.assign(kStateCount, nan);
    f.amplitudeRow.assign(kStateCount, -1);
    f.peakRow.assign(kStateCount, -1);
    Index count = free ? 1 : 0;
    for (std::size_t state = 0; state < kStateCount; ++state)
        if (oscillations[state]) f.amplitudeRow[state] = count++;
    for (std::size_t state = 0; state < kStateCount && !free; ++state)
        if (oscillations[state] && !oscillations[state]->top.pinned) f.peakRow[state] = count++;
    f.weights = Matrix::Zero(count, unknowns);
    f.direct = Matrix::Zero(count, kParams);
    if (free) f.weights(0, unknowns - 1) = 1;
    for (std::size_t state = 0; state < kStateCount; ++state) {
        const std::optional<Oscillation>& o = oscillations[state];
        if (!o) continue;
        f.amplitude[state] = o->top.value - o->bottom.value;
        const Index amplitude = f.amplitudeRow[state];
        addWeights(o->top.u, 1, amplitude, f.weights);
        addWeights(o->bottom.u, -1, amplitude, f.weights);
        f.direct.row(amplitude) = o->top.u.constant - o->bottom.u.constant;
        if (free) continue;
        f.peakShift[state] = o->top.pinned ? 0 : -1 / o->top.curvature;
        const Index peak = f.peakRow[state];
        if (peak < 0) continue;
        addWeights(o->top.slope, 1, peak, f.weights);
        f.direct.row(peak) = o->top.slope.constant;
    }
    return f;
}

NumberTable sensitivityTable(RunContext& ctx, const FoundOrbit& orbit,
                             const SensitivityFunctionals& functionals) {
    const Matrix values = orbit.result.sensitivity + functionals.direct;
    const bool free = orbit.period.has_value();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Matrix peak = Matrix::Constant(kParams, kStates, nan), amplitude = peak;
    for (Index i = 0; i < kStates; ++i) {
        const auto state = static_cast<std::size_t>(i);
        const double A = functionals.amplitude[state];
        if (std::isnan(A)) continue;
        for (Index k = 0; k < kParams; ++k) {
            const double p = ctx.PARAM_VALS[static_cast<std::size_t>(k)];
            amplitude(k, i) = p / A * values(functionals.amplitudeRow[state], k);
            const Index peakRow = functionals.peakRow[state];
            if (!free)
                peak(k, i) =
                    peakRow < 0 ? 0 : p * values(peakRow, k) * functionals.peakShift[state];
        }
    }
    NumberTable table;
    table.header = free ? joined("parameter\tdT_dp\trelative", {"amplitude"})
                        : joined("parameter", {"peak", "amplitude"});
    for (Index k = 0; k < kParams; ++k) {
        std::vector<double> row{static_cast<double>(k + 1)};
        if (free) {
            const double dT = values(0, k);
            row.push_back(dT);
            row.push_back(ctx.PARAM_VALS[static_cast<std::size_t>(k)] / *orbit.period * dT);
        } else {
            for (Index i = 0; i < kStates; ++i) row.push_back(peak(k, i));
        }
        for (Index i = 0; i < kStates; ++i) row.push_back(amplitude(k, i));
        table.rows.push_back(std::move(row));
    }
    return table;
}

solvers::SensitivityFunction modelParameterSensitivity(RunContext& ctx) {
    return [&ctx](double t, const Vector& y, const Vector&, Matrix& dfdp) {
        dfdp.resize(kStates, kParams);
        parameterJacobianEntries(ctx, t, y.data(), static_cast<std::size_t>(y.size()), dfdp.data());
    };
}

solvers::MatrixEntries modelSensitivityPattern() {
    solvers::MatrixEntries pattern;
    for (const auto& [row, param] : parameterJacobianPattern())
        pattern.emplace_back(static_cast<Index>(row), static_cast<Index>(param));
    return pattern;
}

}  // namespace kesmor
