#include "solvers/continuation/arclength.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace solvers::continuation {
namespace {

constexpr double kMaxTurn = 0.95;  // cosine of the largest angle between successive tangents
// Step control by how far the corrector moved the prediction, against the step: a small share
// says the branch is nearly straight there, a large one that it bends.
constexpr double kStraight = 0.05;
constexpr double kBent = 0.3;
constexpr double kGrowth = 1.5;
constexpr double kShrink = 0.7;
constexpr int kMaxLocatorSteps = 60;
// A branch that passes its start's parameter this close (in the largest signature entry, or two
// steps) is checked for having closed; located there, it has when it lies this close.
constexpr double kNearStart = 0.05;
constexpr double kClosed = 0.01;

bool signChanged(double a, double b) { return (a < 0 && b >= 0) || (a > 0 && b <= 0); }

// A solution at arclength sigma from `from` along its tangent, with its tangent and tests.
std::optional<Sample> pointAt(Curve& curve, const Sample& from, double sigma) {
    Sample s;
    s.u = from.u + sigma * from.tangent;
    if (curve.correct(from.tangent, s.u) < 0) return std::nullopt;
    curve.complete(s, from.tangent);
    return s;
}

// The zero of value() between `from` (sigma 0, value va) and sigma `end` (value vb), by the
// Illinois variant of regula falsi; a trial whose corrector fails is replaced by the midpoint.
std::optional<Sample> locate(Curve& curve, const Sample& from, double end, double va, double vb,
                             const std::function<double(const Sample&)>& value, double tolerance) {
    double lo = 0, hi = end, flo = va, fhi = vb;
    int retained = 0;  // which end stayed in the last two steps: -1 low, 1 high
    std::optional<Sample> best;
    double previous = lo;
    for (int step = 0; step < kMaxLocatorSteps; ++step) {
        double sigma = (lo * fhi - hi * flo) / (fhi - flo);
        if (!(sigma > std::min(lo, hi) && sigma < std::max(lo, hi))) sigma = (lo + hi) / 2;
        std::optional<Sample> s = pointAt(curve, from, sigma);
        if (!s) {
            sigma = (lo + hi) / 2;
            s = pointAt(curve, from, sigma);
            if (!s) return best;
        }
        const double f = value(*s);
        best = std::move(s);
        if (f == 0 || std::abs(sigma - previous) <= tolerance) return best;
        previous = sigma;
        if (signChanged(f, fhi)) {  // the zero lies between sigma and hi
            lo = sigma;
            flo = f;
            if (retained == 1) fhi /= 2;
            retained = 1;
        } else {
            hi = sigma;
            fhi = f;
            if (retained == -1) flo /= 2;
            retained = -1;
        }
    }
    return best;
}

struct Located {
    double sigma;
    Sample sample;
};

// Every confirmed special point between a and b, in the order of the arclength.
std::vector<Located> specialPoints(Curve& curve, const Sample& a, const Sample& b, double sigma,
                                   const ContinuationOptions& options) {
    const std::vector<PointLabel> labels = curve.testLabels();
    std::vector<Located> found;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        if (!signChanged(a.tests[k], b.tests[k])) continue;
        std::optional<Sample> s = locate(
            curve, a, sigma, a.tests[k], b.tests[k], [k](const Sample& t) { return t.tests[k]; },
            options.tolerance);
        if (!s || !curve.confirms(k, *s)) continue;
        s->label = labels[k];
        found.push_back({a.tangent.dot(s->u - a.u), std::move(*s)});
    }
    std::sort(found.begin(), found.end(),
              [](const Located& x, const Located& y) { return x.sigma < y.sigma; });
    return found;
}

}  // namespace

double powerOfTwo(double x) { return std::exp2(std::round(std::log2(x))); }

double parameterScale(const ContinuationOptions& options, double p0) {
    double scale = options.parameterScale;
    if (!(scale > 0)) scale = std::max(std::abs(p0), std::abs(options.target - p0) / 10);
    return scale > 0 ? powerOfTwo(scale) : 1;
}

Vector stateScale(const ContinuationOptions& options, const Vector& size) {
    if (options.stateScale.size() == 0) {
        const double floor = std::max(1e-3 * size.maxCoeff(), 1e-12);
        return size.cwiseMax(floor).unaryExpr([](double s) { return powerOfTwo(s); });
    }
    if (options.stateScale.size() != size.size() || !(options.stateScale.array() > 0).all())
        throw SolverError("The state scales must be positive, one per state component.");
    return options.stateScale;
}

Trace follow(Curve& curve, Sample start, const ContinuationOptions& options) {
    Trace trace;
    curve.complete(start, start.tangent);
    curve.accepted(start);
    if (start.label == PointLabel::Regular) start.label = PointLabel::EndPoint;
    const Vector startSignature = curve.signature(start);
    const double startParameter = curve.parameter(start.u);
    trace.samples.push_back(std::move(start));
    const double target = options.target;
    double h = options.initialStep;
    auto finish = [&](BranchEnd end) {
        trace.end = end;
        Sample& last = trace.samples.back();
        if (last.label == PointLabel::Regular) last.label = PointLabel::EndPoint;
        return trace;
    };
    // A start at the target has reached it: no step could change the parameter's sign there.
    if (startParameter == target) return finish(BranchEnd::Target);
    for (;;) {
        if (trace.samples.size() >= options.maxPoints) return finish(BranchEnd::MaxPoints);
        const Sample a =
            trace.samples.back();  // a copy: the points located after it move the vector
        h = std::min(h, curve.stepLimit(a));
        std::optional<Sample> b;
        double moved = 0;  // by the corrector, against the step
        {
            Sample s;
            s.u = a.u + h * a.tangent;
            const Vector predicted = s.u;
            if (curve.correct(a.tangent, s.u) >= 0) {
                moved = (s.u - predicted).norm() / h;
                curve.complete(s, a.tangent);
                if (s.tangent.dot(a.tangent) >= kMaxTurn) b = std::move(s);
            }
        }
        if (!b) {
            if (h <= options.minStep) return finish(BranchEnd::StepTooSmall);
            h = std::max(h / 2, options.minStep);
            continue;
        }
        const double pa = curve.parameter(a.u) - target, pb = curve.parameter(b->u) - target;
        const bool reachesTarget = signChanged(pa, pb);
        std::vector<Located> special = specialPoints(curve, a, *b, h, options);
        std::optional<Sample> last;
        if (reachesTarget) {
            last = locate(
                curve, a, h, pa, pb, [&](const Sample& s) { return curve.parameter(s.u) - target; },
                options.tolerance);
            if (!last) return finish(BranchEnd::StepTooSmall);
            // The last point at the target itself, not within the locator's tolerance of it.
            Sample pinned = *last;
            if (curve.pin(pinned.u, target)) {
                curve.complete(pinned, last->tangent);
                last = std::move(pinned);
            }
            const double sigmaEnd = a.tangent.dot(last->u - a.u);
            std::erase_if(special, [&](const Located& l) { return l.sigma > sigmaEnd; });
        }
        for (Located& l : special) {
            if (trace.samples.size() + 1 >= options.maxPoints) break;
            trace.samples.push_back(std::move(l.sample));
        }
        if (last) {
            trace.samples.push_back(std::move(*last));
            return finish(BranchEnd::Target);
        }
        // Round a closed curve, back at the start: located at its parameter, the branch ends.
        const double qa = curve.parameter(a.u) - startParameter,
                     qb = curve.parameter(b->u) - startParameter;
        if (trace.samples.size() >= 3 && signChanged(qa, qb) &&
            (curve.signature(*b) - startSignature).lpNorm<Eigen::Infinity>() <
                std::max(kNearStart, 2 * h)) {
            std::optional<Sample> back = locate(
                curve, a, h, qa, qb,
                [&](const Sample& s) { return curve.parameter(s.u) - startParameter; },
                options.tolerance);
            if (back && curve.pin(back->u, startParameter)) {
                curve.complete(*back, a.tangent);
                if ((curve.signature(*back) - startSignature).lpNorm<Eigen::Infinity>() < kClosed) {
                    trace.samples.push_back(std::move(*back));
                    return finish(BranchEnd::Closed);
                }
            }
        }
        curve.accepted(*b);
        const std::optional<BranchEnd> ended = curve.ends(*b);
        trace.samples.push_back(std::move(*b));
        if (ended) return finish(*ended);
        if (moved < kStraight) h = std::min(h * kGrowth, options.maxStep);
        if (moved > kBent) h = std::max(h * kShrink, options.minStep);
    }
}

}  // namespace solvers::continuation
