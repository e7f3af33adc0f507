// Residual estimate and mesh modification. The residual r(x) = S'(x) - f(x, S(x)) of the C1 cubic
// S vanishes at the mesh points; its size on a subinterval is measured, per component and scaled
// by max(|f|, AbsTol/RelTol), as the L2 norm over the subinterval (Kierzenka and Shampine 2001),
// by 5-point Lobatto quadrature. Unlike an average over the subinterval, this norm shrinks with
// the subinterval next to a jump of f in x, so refinement converges around a jump.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "solvers/bvp/stages.hpp"
#include "solvers/hermite.hpp"

namespace solvers::bvp {
namespace {

// Lobatto nodes on [-1, 1]: 0, +-sqrt(3/7), +-1 with weights 32/45, 49/90, 1/10 (the residual
// is zero at +-1, so those do not enter).
const double kOffset = 0.5 * std::sqrt(3.0 / 7.0);  // in units of h, from the midpoint
constexpr double kWeightMid = 32.0 / 45.0;
constexpr double kWeightSide = 49.0 / 90.0;

// Where f is smooth the estimate behaves like h^3.5 (a residual of order h^3, integrated over h):
// a subinterval is cut into as many pieces as that rate says are needed to reach kAim RelTol.
// Next to a jump of f it behaves like h^0.5 only, so large estimates get more pieces at once
// (at most kMaxPieces) rather than one more point per mesh.
constexpr double kRate = 3.5;
constexpr double kAim = 0.5;
constexpr int kMaxPieces = 10;
constexpr double kMergeBelow = 0.02;  // times RelTol: two neighbours may become one (2^3.5 = 11)

int pieces(double estimate, double RelTol) {
    const double needed = std::ceil(std::pow(estimate / (kAim * RelTol), 1 / kRate));
    return needed < kMaxPieces ? std::max(2, static_cast<int>(needed)) : kMaxPieces;  // NaN: most
}

using Column = Eigen::Ref<const Vector>;

// The C1 cubic on [x, x + h] with values ya, yb and slopes fa, fb at its ends, at x + theta h:
// value s and derivative ds.
void cubic(const Column& ya, const Column& fa, const Column& yb, const Column& fb, double h,
           double theta, Vector& s, Vector& ds) {
    cubicHermite(theta, ya, fa, yb, fb, h, s);
    const HermiteBasis w(theta);
    ds = (w.dValue0 / h) * (ya - yb) + w.dSlope0 * fa + w.dSlope1 * fb;
}

// Work vectors of subintervalEstimate, for n components.
struct EstimateWork {
    explicit EstimateWork(Index n) : s(n), ds(n), fs(n), sum(n) {}
    Vector s, ds, fs;
    Eigen::ArrayXd sum;
};

// The residual estimate of the cubic on [x, x + h] (ends as in `cubic`), given S' - f and f at
// its midpoint: 5-point Lobatto quadrature of the squared scaled residual, whose end nodes are 0.
double subintervalEstimate(const Problem& p, const Vector& params, double x, double h,
                           const Column& ya, const Column& fa, const Column& yb, const Column& fb,
                           const Column& midResidual, const Column& fmid, EstimateWork& w) {
    const double floor = p.options.AbsTol / p.options.RelTol;
    w.sum = kWeightMid * (midResidual.array() / fmid.array().abs().max(floor)).square();
    for (const double theta : {0.5 - kOffset, 0.5 + kOffset}) {
        cubic(ya, fa, yb, fb, h, theta, w.s, w.ds);
        p.f(x + theta * h, w.s, params, w.fs);
        w.sum += kWeightSide * ((w.ds - w.fs).array() / w.fs.array().abs().max(floor)).square();
    }
    return std::sqrt(0.5 * h * w.sum.maxCoeff());
}

}  // namespace

void hermite(const Collocation& c, Index i, double theta, Vector& s, Vector& ds) {
    cubic(c.y.col(i), c.fStart.col(i), c.y.col(i + 1), c.fEnd.col(i), c.h(i), theta, s, ds);
}

Vector residualEstimate(const Problem& p, const Collocation& c) {
    const Index n = p.n, N = c.points();
    Vector estimate(N - 1);
    EstimateWork work(n);
    for (Index i = 0; i + 1 < N; ++i) {
        const double h = c.h(i);
        // At the midpoint S' - f = 1.5 Phi_i / h exactly: no new evaluation of f.
        const Vector midResidual = (1.5 / h) * c.residual.segment(i * n, n);
        estimate[i] =
            subintervalEstimate(p, c.p, c.x[i], h, c.y.col(i), c.fStart.col(i), c.y.col(i + 1),
                                c.fEnd.col(i), midResidual, c.fmid.col(i), work);
    }
    return estimate;
}

std::optional<ModifiedMesh> modifiedMesh(const Collocation& c, const Vector& estimate,
                                         double RelTol, std::size_t NMax) {
    const Vector& x = c.x;
    const Index intervals = estimate.size();
    // Points added per subinterval and points kept; a point between two subintervals far below
    // the tolerance goes unless f is one-sided there.
    std::vector<int> added(static_cast<std::size_t>(intervals), 0);
    std::vector<bool> kept(static_cast<std::size_t>(x.size()), true);
    std::size_t total = static_cast<std::size_t>(x.size());
    for (Index i = 0; i < intervals; ++i) {
        const double e = estimate[i];
        if (!(e <= RelTol)) {  // also where the estimate is not a number
            added[static_cast<std::size_t>(i)] = pieces(e, RelTol) - 1;
        } else if (i + 1 < intervals && std::max(e, estimate[i + 1]) < kMergeBelow * RelTol &&
                   !c.oneSided[static_cast<std::size_t>(i + 1)]) {
            kept[static_cast<std::size_t>(++i)] = false;
            --total;
        }
    }
    const std::size_t wanted = std::accumulate(added.begin(), added.end(), std::size_t{0});
    const bool capped = total + wanted > NMax;
    if (capped) {
        // The estimates of a coarse mesh may ask for more than its solution will: the budget goes
        // to the largest estimates first, and only a mesh made that way that asks for more again
        // is a genuine need.
        if (c.capped || total >= NMax) return std::nullopt;
        std::vector<Index> order(static_cast<std::size_t>(intervals));
        std::iota(order.begin(), order.end(), Index{0});
        std::stable_sort(order.begin(), order.end(), [&](Index a, Index b) {
            return estimate[a] > estimate[b] ||
                   (std::isnan(estimate[a]) && !std::isnan(estimate[b]));
        });
        std::size_t budget = NMax - total;
        for (const Index i : order) {
            int& m = added[static_cast<std::size_t>(i)];
            m = static_cast<int>(std::min(static_cast<std::size_t>(m), budget));
            budget -= static_cast<std::size_t>(m);
        }
    }
    std::vector<double> mesh{x[0]};
    for (Index i = 0; i < intervals; ++i) {
        const int m = added[static_cast<std::size_t>(i)] + 1;
        for (int k = 1; k < m; ++k) {
            const double point = x[i] + (x[i + 1] - x[i]) * k / m;
            if (point > mesh.back() && point < x[i + 1]) mesh.push_back(point);  // not below ulps
        }
        if (kept[static_cast<std::size_t>(i + 1)]) mesh.push_back(x[i + 1]);
    }
    return ModifiedMesh{Eigen::Map<const Vector>(mesh.data(), static_cast<Index>(mesh.size())),
                        capped};
}

namespace {

// f of a guess at its points, formed where the thinning asks for it: from the right at x_j, and
// at a one-sided point from the left as well, as a subinterval ending there sees it.
class PointSlopes {
public:
    PointSlopes(const Problem& p, const Collocation& c)
        : p_(p), c_(c), start_(p.n, c.points()), end_(p.n, c.points()),
          have_(static_cast<std::size_t>(2 * c.points()), false), y_(p.n), f_(p.n) {}
    /// f where a subinterval starting at x_a sees it.
    Column start(Index a) { return slope(a, false); }
    /// f where a subinterval from an earlier point to x_b sees it.
    Column end(Index b) { return slope(b, c_.oneSided[static_cast<std::size_t>(b)]); }

private:
    Column slope(Index j, bool fromTheLeft) {
        Matrix& slopes = fromTheLeft ? end_ : start_;
        const auto known = static_cast<std::size_t>(2 * j + (fromTheLeft ? 1 : 0));
        if (!have_[known]) {
            y_ = c_.y.col(j);
            p_.f(fromTheLeft ? std::nextafter(c_.x[j], c_.x[j - 1]) : c_.x[j], y_, c_.p, f_);
            slopes.col(j) = f_;
            have_[known] = true;
        }
        return slopes.col(j);
    }

    const Problem& p_;
    const Collocation& c_;
    Matrix start_, end_;
    std::vector<bool> have_;
    Vector y_, f_;
};

// The thinning's deviation grows like h^4 for the values of a cubic and like h^3.5 for the
// residual estimate (both where f is smooth). A reach predicted from one deviation aims at this
// share of the bound and grows at most kMostGrowth fold.
constexpr double kPredictedShare = 0.8;
constexpr double kMostGrowth = 4;

}  // namespace

Collocation thinned(const Problem& p, const Collocation& c, Thinning by, double share) {
    const Index n = p.n, N = c.points();
    PointSlopes slopes(p, c);
    Eigen::ArrayXXd valueScale;  // as large as the guess: only where it is the measure
    if (by == Thinning::ByValues)
        valueScale = (p.options.RelTol * c.y.array().abs()).max(p.options.AbsTol);
    Vector s(n), ymid(n), fmid(n), midResidual(n);
    EstimateWork work(n);
    // How far the collocation's cubic from x_a to x_b, through the guess's values at its ends,
    // misses, in units of RelTol.
    auto deviation = [&](Index a, Index b) {
        const double h = c.x[b] - c.x[a];
        const Column ya = c.y.col(a), yb = c.y.col(b), fa = slopes.start(a), fb = slopes.end(b);
        if (by == Thinning::ByValues) {
            double largest = 0;
            for (Index k = a + 1; k < b; ++k) {
                cubicHermite((c.x[k] - c.x[a]) / h, ya, fa, yb, fb, h, s);
                largest = std::max(largest,
                                   ((s - c.y.col(k)).array().abs() / valueScale.col(k)).maxCoeff());
            }
            return largest;
        }
        ymid = 0.5 * (ya + yb) - (h / 8) * (fb - fa);
        p.f(c.x[a] + h / 2, ymid, c.p, fmid);
        midResidual = (1.5 / h) * (yb - ya - (h / 6) * (fa + 4 * fmid + fb));
        return subintervalEstimate(p, c.p, c.x[a], h, ya, fa, yb, fb, midResidual, fmid, work) /
               p.options.RelTol;
    };
    const double rate = by == Thinning::ByValues ? 4 : kRate;
    // The farthest point in (a, limit] within the reach where the deviation e at length h
    // predicts the bound, and at least `least`.
    auto predictedEnd = [&](Index a, Index limit, double h, double e, Index least) {
        const double growth =
            e > 0 ? std::min(kMostGrowth, std::pow(kPredictedShare * share / e, 1 / rate))
                  : kMostGrowth;
        const double* const x = c.x.data();
        const Index b = std::upper_bound(x + a + 1, x + limit + 1, x[a] + growth * h) - x - 1;
        return std::min(limit, std::max(b, least));  // NaN growth: the least
    };
    std::vector<Index> kept{0};
    double lastLength = 0, lastDeviation = 0;  // of the subinterval kept last
    for (Index a = 0; a + 1 < N;) {
        Index limit = a + 1;  // the next point that must stay
        while (limit + 1 < N && !c.oneSided[static_cast<std::size_t>(limit)]) ++limit;
        // The farthest end within the bound: from the reach the last subinterval predicts (the
        // next point for the first), growing as each deviation predicts until one exceeds the
        // bound, then narrowing down between the two. Over short reaches the rounding of the
        // guess's values may dominate the residual estimate, which then falls as the reach
        // grows: only a deviation above the bound that has grown ends the growth, and a first
        // reach above the bound whose shorter one deviates more grows on as well.
        Index good = a + 1, bad = limit + 1;
        double goodDeviation = NAN, badDeviation = NAN;
        const Index first =
            lastLength > 0 ? predictedEnd(a, limit, lastLength, lastDeviation, a + 1) : a + 1;
        Index b = first;
        double previous = INFINITY, firstDeviation = NAN;
        bool shrinking = false, shrunk = false;  // shortening now, or once before
        const auto grownFrom = [&](Index from, double e) {
            return predictedEnd(a, limit, c.x[from] - c.x[a], e,
                                from + std::max<Index>(1, (from - a) / 4));
        };
        for (;;) {
            const double e = deviation(a, b);
            if (e <= share) {
                good = b;
                goodDeviation = e;
                if (shrinking || b == limit) break;
            } else if (shrinking && !(e < previous)) {
                // Shorter deviates more: rounding, not the reach; grow on past the first.
                shrinking = false;
                bad = limit + 1;
                badDeviation = NAN;
                if (first == limit) break;
                previous = firstDeviation;
                b = grownFrom(first, firstDeviation);
                continue;
            } else if (shrinking || (b == first && b > a + 1 && !shrunk)) {
                // The first reach too far, perhaps: shorter ones tell.
                if (!shrinking) firstDeviation = e;
                shrinking = shrunk = true;
                bad = b;
                badDeviation = previous = e;
                if (b == a + 1) break;
                b = std::min(b - 1, predictedEnd(a, limit, c.x[b] - c.x[a], e, a + 1));
                continue;
            } else if (e > previous) {
                bad = b;
                badDeviation = e;
                break;
            } else if (b == limit) {
                break;
            }
            previous = e;
            b = grownFrom(b, e);
        }
        // Between the two: where the deviations' growth puts the bound, else halfway.
        while (bad - good > 1 && bad <= limit) {
            Index mid = good + (bad - good) / 2;
            if (goodDeviation > 0 && badDeviation > goodDeviation) {
                const double lg = std::log(c.x[good] - c.x[a]), lb = std::log(c.x[bad] - c.x[a]);
                const double t =
                    std::log(share / goodDeviation) / std::log(badDeviation / goodDeviation);
                const double* const x = c.x.data();
                const Index at =
                    std::upper_bound(x + good + 1, x + bad, x[a] + std::exp(lg + t * (lb - lg))) -
                    x - 1;
                if (at > good && at < bad) mid = at;
            }
            const double e = deviation(a, mid);
            if (e <= share)
                good = mid, goodDeviation = e;
            else
                bad = mid, badDeviation = e;
        }
        lastLength = c.x[good] - c.x[a];
        lastDeviation = goodDeviation;
        kept.push_back(good);
        a = good;
    }
    Collocation t;
    t.x.resize(static_cast<Index>(kept.size()));
    t.y.resize(n, t.x.size());
    for (Index j = 0; j < t.x.size(); ++j) {
        t.x[j] = c.x[kept[static_cast<std::size_t>(j)]];
        t.y.col(j) = c.y.col(kept[static_cast<std::size_t>(j)]);
    }
    t.p = c.p;
    markOneSided(p, t);
    return t;
}

Vector halvedMesh(const Vector& x) {
    const Index N = x.size();
    Vector mesh(2 * N - 1);
    for (Index i = 0; i + 1 < N; ++i) {
        mesh[2 * i] = x[i];
        mesh[2 * i + 1] = x[i] + (x[i + 1] - x[i]) / 2;
    }
    mesh[2 * N - 2] = x[N - 1];
    return mesh;
}

Matrix interpolate(const Collocation& c, const Vector& mesh) {
    Matrix y(c.y.rows(), mesh.size());
    Vector s(c.y.rows()), ds(c.y.rows());
    Index i = 0;
    for (Index k = 0; k < mesh.size(); ++k) {
        while (i + 2 < c.points() && mesh[k] > c.x[i + 1]) ++i;
        hermite(c, i, (mesh[k] - c.x[i]) / c.h(i), s, ds);
        y.col(k) = s;
    }
    return y;
}

}  // namespace solvers::bvp
