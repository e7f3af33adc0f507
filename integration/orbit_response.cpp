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

// The cubic Hermite basis on [0, 1] and its derivatives.
struct Hermite {
    double h00, h10, h01, h11, d00, d10, d01, d11;
    explicit Hermite(double s)
        : h00(2 * s * s * s - 3 * s * s + 1), h10(s * s * s - 2 * s * s + s),
          h01(-2 * s * s * s + 3 * s * s), h11(s * s * s - s * s), d00(6 * s * s - 6 * s),
          d10(3 * s * s - 4 * s + 1), d01(-6 * s * s + 6 * s), d11(3 * s * s - 2 * s) {}
};

// The model at one end of a subinterval with the orbit's derivatives by the parameters there,
// u = dy/dp at fixed rescaled time (n x 86).
struct End {
    ModelAt model;
    Matrix u;
};

// One subinterval [t_a, t_a + h] of the orbit, each end seen from the subinterval's own side
// (at a light switch f differs on the two sides of the mesh point).
struct Subinterval {
    double ta, h;
    Vector ya, yb;
    const End &a, &b;
};

// A peak (or trough) of state i: the time, the value, u there and its slope; `pinned` when it
// sits on a kink of a switch, where it does not move with the parameters.
struct Extreme {
    double t = 0, value = 0, curvature = 0;
    Vector u, slope;
    bool pinned = false;
};

class OrbitAnalysis {
public:
    OrbitAnalysis(RunContext& ctx, const FoundOrbit& orbit) : ctx_(ctx), orbit_(orbit) {
        const solvers::BvpResult& r = orbit.result;
        M_ = r.x.size();
        after_.resize(static_cast<std::size_t>(M_));
        before_.resize(static_cast<std::size_t>(M_));
        dTdp_ = Vector::Zero(kParams);
        if (orbit.period) dTdp_ = r.sensitivity.row(kStates * M_).transpose();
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
            const ModelAt &a = s.a.model, &b = s.b.model;
            const double ga = a.f[i], gb = b.f[i];
            const double sa = a.J.row(i).dot(a.f), sb = b.J.row(i).dot(b.f);
            const auto g = [&](double theta) {
                const Hermite w(theta);
                return sign * (w.h00 * ga + w.h01 * gb + s.h * (w.h10 * sa + w.h11 * sb));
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

    const Vector& dTdp() const { return dTdp_; }

private:
    Subinterval subinterval(Index k) {
        const solvers::BvpResult& r = orbit_.result;
        return {r.x[k],
                r.x[k + 1] - r.x[k],
                r.y.col(k),
                r.y.col(k + 1),
                end(k, false, r.x[k]),
                end(k + 1, true, std::nextafter(r.x[k + 1], r.x[k]))};
    }

    // Mesh point j as the subinterval after it (`before` false) or before it sees it.
    const End& end(Index j, bool before, double t) {
        std::optional<End>& cached = (before ? before_ : after_)[static_cast<std::size_t>(j)];
        if (cached) return *cached;
        const solvers::BvpResult& r = orbit_.result;
        cached = End{modelAt(ctx_, t, r.y.col(j)), r.sensitivity.middleRows(kStates * j, kStates)};
        return *cached;
    }

    // Row i of u's slope in time: u' = J u + df/dp + (dT/dp / T) f.
    Eigen::RowVectorXd slope(const End& e, Index i) const {
        const double T = orbit_.period.value_or(1);
        return e.model.J.row(i) * e.u + e.model.dfdp.row(i) + e.model.f[i] / T * dTdp_.transpose();
    }

    Extreme at(const Subinterval& s, Index i, double theta) const {
        const Hermite w(theta);
        const ModelAt &a = s.a.model, &b = s.b.model;
        const Eigen::RowVectorXd slopeA = slope(s.a, i), slopeB = slope(s.b, i);
        Extreme e;
        e.t = s.ta + theta * s.h;
        e.value = w.h00 * s.ya[i] + w.h01 * s.yb[i] + s.h * (w.h10 * a.f[i] + w.h11 * b.f[i]);
        e.u =
            (w.h00 * s.a.u.row(i) + w.h01 * s.b.u.row(i) + s.h * (w.h10 * slopeA + w.h11 * slopeB))
                .transpose();
        e.slope =
            ((w.d00 * s.a.u.row(i) + w.d01 * s.b.u.row(i)) / s.h + w.d10 * slopeA + w.d11 * slopeB)
                .transpose();
        e.curvature = (w.d00 * a.f[i] + w.d01 * b.f[i]) / s.h + w.d10 * a.J.row(i).dot(a.f) +
                      w.d11 * b.J.row(i).dot(b.f);
        return e;
    }

    RunContext& ctx_;
    const FoundOrbit& orbit_;
    Index M_ = 0;
    Vector dTdp_;
    std::vector<std::optional<End>> after_, before_;  // by mesh point
};

// A state whose peak-to-trough is below this share of its size does not oscillate on the orbit:
// its amplitude is the solver's noise.
constexpr double kFlat = 1e-6;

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
    for (const std::vector<double>& row : table->rows) {
        std::string line;
        for (const double value : row) {
            if (!line.empty()) line += '\t';
            line += exactNumber(value);
        }
        out.write(line + "\n");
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

NumberTable sensitivityTable(RunContext& ctx, const FoundOrbit& orbit) {
    OrbitAnalysis analysis(ctx, orbit);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Matrix peak = Matrix::Constant(kParams, kStates, nan), amplitude = peak;
    for (Index i = 0; i < kStates; ++i) {
        const Extreme top = analysis.extreme(i, 1), bottom = analysis.extreme(i, -1);
        const double A = top.value - bottom.value;
        if (!(A > kFlat * std::max(std::abs(top.value), std::abs(bottom.value)))) continue;
        for (Index k = 0; k < kParams; ++k) {
            const double p = ctx.PARAM_VALS[static_cast<std::size_t>(k)];
            amplitude(k, i) = p / A * (top.u[k] - bottom.u[k]);
            peak(k, i) = top.pinned ? 0 : -p * top.slope[k] / top.curvature;
        }
    }
    NumberTable table;
    const bool free = orbit.period.has_value();
    table.header = free ? joined("parameter\tdT_dp\trelative", {"amplitude"})
                        : joined("parameter", {"peak", "amplitude"});
    for (Index k = 0; k < kParams; ++k) {
        std::vector<double> row{static_cast<double>(k + 1)};
        if (free) {
            const double dT = analysis.dTdp()[k];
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
        parameterJacobian(ctx, t, y.data(), static_cast<std::size_t>(y.size()), dfdp.data());
    };
}

}  // namespace kesmor
