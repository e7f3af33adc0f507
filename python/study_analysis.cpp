#include "study_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kesmor::study {
namespace {

const char* const kUnsettled =
    "The run had not settled: its last cycles differ in length or height.";
const char* const kNotEntrained = "Not entrained: the rhythm drifts through the light/dark cycle.";
/// Peak-to-peak periods within this fraction of the light/dark period count as entrained.
constexpr double kEntrainedPeriod = 0.01;
/// Peak phases spread over less than this fraction of the period count as a fixed phase.
constexpr double kEntrainedPhase = 0.02;
/// Peaks count when they rise above the window's midline: smaller wiggles are not cycles.
constexpr double kPeakLevel = 0.5;
/// A swing below this fraction of the mean level is taken as no oscillation at all.
constexpr double kFlat = 1e-6;
/// The last cycles of a settled rhythm agree within this fraction: their lengths of their mean,
/// their peaks' heights of the swing.
constexpr double kSettled = 0.01;
constexpr std::size_t kCycles = 3;  ///< the peak-to-peak cycles that period and settled take

/// Smallest and largest value; a NaN among them makes both NaN, so that a run that broke down
/// shows as one.
std::pair<double, double> range(const double* begin, const double* end) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const double* p = begin; p != end; ++p) {
        if (std::isnan(*p)) return {*p, *p};
        lo = std::min(lo, *p);
        hi = std::max(hi, *p);
    }
    return {lo, hi};
}

/// x modulo m with the sign of m (a phase on the circle).
double wrap(double x, double m) {
    double r = std::fmod(x, m);
    if (r != 0 && ((r < 0) != (m < 0))) r += m;
    return r;
}

/// The last `count` entries of `v` (all where it holds fewer).
std::vector<double> last(const std::vector<double>& v, std::size_t count) {
    return {v.end() - static_cast<std::ptrdiff_t>(std::min(count, v.size())), v.end()};
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

/// The samples' value at time `x`, linear between the neighbouring samples.
double interpolate(const Samples& s, double x) {
    const auto& t = s.time;
    if (x <= t.front()) return s.values.front();
    if (x >= t.back()) return s.values.back();
    const std::size_t j =
        static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin()) - 1;
    if (t[j] == x) return s.values[j];
    const double slope = (s.values[j + 1] - s.values[j]) / (t[j + 1] - t[j]);
    return slope * (x - t[j]) + s.values[j];
}

bool settled(const Samples& s, const std::vector<double>& peakTimes) {
    const std::vector<double> lastPeaks = last(peakTimes, kCycles + 1);
    if (lastPeaks.size() < 3) return false;
    std::vector<double> lengths, heights;
    for (std::size_t k = 1; k < lastPeaks.size(); ++k)
        lengths.push_back(lastPeaks[k] - lastPeaks[k - 1]);
    for (const double p : lastPeaks) heights.push_back(interpolate(s, p));
    const auto [lo, hi] = range(s.values.data(), s.values.data() + s.values.size());
    const auto [shortest, longest] = range(lengths.data(), lengths.data() + lengths.size());
    const auto [lowest, highest] = range(heights.data(), heights.data() + heights.size());
    return longest - shortest <= kSettled * mean(lengths) &&
           highest - lowest <= kSettled * (hi - lo);
}

/// Peak-to-trough difference over the last `span` hours of the samples.
double amplitude(const Samples& s, double span) {
    const double from = s.time.back() - span;
    const auto first =
        std::find_if(s.time.begin(), s.time.end(), [&](double t) { return t >= from; });
    const auto [lo, hi] =
        range(s.values.data() + (first - s.time.begin()), s.values.data() + s.values.size());
    return hi - lo;
}

/// Time of the highest value of one period of an orbit's samples, refined by the parabola
/// through it and its neighbours, which wrap around the period.
double orbitPeak(const Samples& s) {
    const auto& t = s.time;
    const auto& v = s.values;
    const double length = t.back() - t.front();
    const std::size_t n = t.size() - 1;
    const std::size_t k = static_cast<std::size_t>(
        std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)) - v.begin());
    const std::size_t before = (k + n - 1) % n, after = (k + 1) % n;
    const double t0 = t[before] - (before > k ? length : 0.0);
    const double t2 = t[after] + (after < k ? length : 0.0);
    const double t1 = t[k];
    const double d1 = (v[k] - v[before]) / (t1 - t0), d2 = (v[after] - v[k]) / (t2 - t1);
    const double c = (d2 - d1) / (t2 - t0);
    const double top = c < 0 ? (t0 + t1) / 2 - d1 / (2 * c) : t1;
    return t.front() + wrap(top - t.front(), length);
}

std::vector<double> lightsOn(const std::vector<std::pair<double, double>>& schedule) {
    std::vector<double> on;
    bool lit = false;
    for (const auto& [time, light] : schedule) {
        if (light > 0 && !lit) on.push_back(time);
        lit = light > 0;
    }
    return on;
}

/// The numbers of the forward run; `unsettled` where they describe a transient.
struct Measured {
    PointValues values;
    bool unsettled = false;
    std::string note;
};

Measured measure(const PointStudy& study, const Samples& run) {
    Measured m;
    PointValues& out = m.values;
    const std::vector<double> peakTimes = peaks(run.time, run.values);
    out.period = period(peakTimes);
    if (!out.period) {
        out.amplitude = amplitude(run, run.time.back() - study.settle);
        return m;
    }
    const double p = *out.period;
    out.amplitude = amplitude(run, p);
    if (study.kind != Kind::Prc && !settled(run, peakTimes)) m.unsettled = true;
    std::vector<double> on;
    for (const double t : lightsOn(study.schedule))
        if (t <= peakTimes.back()) on.push_back(t);
    if (study.kind == Kind::Prc) {
        if (study.reference && !study.reference->empty())
            out.shift = shift(*study.reference, peakTimes, p);
    } else if (study.kind == Kind::Tcycle) {
        const double T = study.cycle;
        std::vector<double> phases;
        bool entrained = std::abs(p - T) <= kEntrainedPeriod * T;
        for (const double t : last(peakTimes, 4)) {
            const Value ph = phase(t, on);
            entrained = entrained && ph.has_value();
            phases.push_back(ph.value_or(0.0));
        }
        if (entrained) entrained = spread(phases, T) <= kEntrainedPhase * T;
        out.entrained = entrained ? 1 : 0;
        if (entrained) {
            out.phase = phases.back();
        } else {
            // Peak to peak, a drifting rhythm's cycles are artefacts of the light's beats.
            out.period.reset();
            m.note = kNotEntrained;
            m.unsettled = false;
        }
    } else if (!on.empty()) {
        out.phase = phase(peakTimes.back(), on);
    }
    return m;
}

/// The orbit searched from the run's last cycle: the last light/dark period when the light still
/// cycles at the end, else the last peak-to-peak period. Whether it replaced the forward run's
/// period, amplitude and phase.
bool searchOrbit(const PointStudy& study, const Samples& run, PointRuns& runs, PointValues& out) {
    const double end = run.time.back();
    std::vector<double> on;
    for (const double t : lightsOn(study.schedule))
        if (t <= end) on.push_back(t);
    const std::size_t n = on.size();
    const bool forced = n >= 2 && end - on[n - 1] <= on[n - 1] - on[n - 2];
    const double span = forced ? on[n - 1] - on[n - 2] : *out.period;
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(run.time.begin(), run.time.end(), end - span - 1e-9) - run.time.begin());
    // The orbit must span whole forcing periods, from a sample to a sample.
    if (forced && std::abs(run.time[first] - (end - span)) > 1e-6) return false;
    OrbitRun found = runs.search(first, forced);
    out.status = found.status;
    out.message = found.message;
    if (!found.orbit) return false;
    const Samples& orbit = *found.orbit;
    const double length = orbit.time.back() - orbit.time.front();
    bool fromOrbit = false;
    // A program that does not solve for the period keeps the seed's interval, which only
    // approximates a free orbit: the forward run's numbers stay then.
    if (forced || std::abs(length - (end - run.time[first])) > 1e-6) {
        fromOrbit = true;
        out.period = length;
        const auto [lo, hi] = range(orbit.values.data(), orbit.values.data() + orbit.values.size());
        out.amplitude = hi - lo;
        if (forced && study.kind != Kind::Prc)
            out.phase = wrap(orbitPeak(orbit) - on[n - 1], length);
    }
    std::vector<double>& moduli = found.moduli;
    if (!forced && !moduli.empty()) {  // the free orbit's own direction: the multiplier nearest 1
        const auto nearest = std::min_element(moduli.begin(), moduli.end(), [](double a, double b) {
            return std::abs(a - 1) < std::abs(b - 1);
        });
        moduli.erase(nearest);
    }
    if (!moduli.empty()) out.floquetMax = *std::max_element(moduli.begin(), moduli.end());
    return fromOrbit;
}

}  // namespace

std::vector<double> peaks(const std::vector<double>& time, const std::vector<double>& values) {
    const std::size_t n = time.size();
    if (n < 3) return {};
    const auto [lo, hi] = range(values.data(), values.data() + n);
    if (hi - lo <= kFlat * std::max({std::abs(hi), std::abs(lo), 1e-300})) return {};
    const double level = lo + kPeakLevel * (hi - lo);
    std::vector<double> tops;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double* v = values.data();
        if (!(v[k] > v[k - 1] && v[k] >= v[k + 1] && v[k] > level)) continue;
        // The parabola in Newton form v0 + d1 (s - t0) + c (s - t0)(s - t1) through the sample
        // and its neighbours has its top where the slope vanishes: s = (t0 + t1) / 2 - d1 / (2 c).
        const double t0 = time[k - 1], t1 = time[k], t2 = time[k + 1];
        const double d1 = (v[k] - v[k - 1]) / (t1 - t0), d2 = (v[k + 1] - v[k]) / (t2 - t1);
        const double c = (d2 - d1) / (t2 - t0);
        tops.push_back(c < 0 ? (t0 + t1) / 2 - d1 / (2 * c) : t1);
    }
    return tops;
}

Value period(const std::vector<double>& peakTimes) {
    if (peakTimes.size() < 3) return std::nullopt;
    const std::vector<double> lastPeaks = last(peakTimes, kCycles + 1);
    return (lastPeaks.back() - lastPeaks.front()) / static_cast<double>(lastPeaks.size() - 1);
}

Value phase(double peakTime, const std::vector<double>& onTimes) {
    Value latest;
    for (const double t : onTimes)
        if (t <= peakTime) latest = t;
    if (!latest) return std::nullopt;
    return peakTime - *latest;
}

double spread(const std::vector<double>& phases, double cycle) {
    std::vector<double> d;
    for (const double p : phases)
        d.push_back(wrap(p - phases.front() + cycle / 2, cycle) - cycle / 2);
    const auto [lo, hi] = range(d.data(), d.data() + d.size());
    return hi - lo;
}

Value shift(const std::vector<double>& reference, const std::vector<double>& after, double cycle) {
    if (reference.size() < 2 || after.size() < 3) return std::nullopt;
    std::vector<double> shifts;
    for (const double p : last(after, 3)) {
        const auto nearest =
            std::min_element(reference.begin(), reference.end(),
                             [&](double a, double b) { return std::abs(a - p) < std::abs(b - p); });
        shifts.push_back(wrap(*nearest - p + cycle / 2, cycle) - cycle / 2);
    }
    // Wrap the mean around the first shift, so that shifts near half a cycle do not cancel.
    const double first = shifts.front();
    std::vector<double> around;
    for (const double s : shifts) around.push_back(wrap(s - first + cycle / 2, cycle) - cycle / 2);
    return first + mean(around);
}

PointValues pointValues(const PointStudy& study, PointRuns& runs) {
    ForwardRun forward = runs.forward(study.settle);
    if (!forward.run) return {forward.status, forward.message, {}, {}, {}, {}, {}, {}};
    Measured m = measure(study, *forward.run);
    PointValues& values = m.values;
    values.status = forward.status;
    values.message = forward.message;
    bool fromOrbit = false;
    // An orbit is searched only where one is expected: not for a clock that drifts through its
    // light/dark cycle.
    if (forward.status == 0 && study.search && values.period && values.entrained.value_or(1))
        fromOrbit = searchOrbit(study, *forward.run, runs, values);
    if (m.unsettled && !fromOrbit) {
        // Numbers of a transient would read as the rhythm's: leave them out, say why.
        values.period.reset();
        values.phase.reset();
        values.amplitude.reset();
        m.note = kUnsettled;
    }
    if (!m.note.empty()) values.message += (values.message.empty() ? "" : " ") + m.note;
    return values;
}

std::optional<std::vector<double>> referencePeaks(PointRuns& runs, double since) {
    const ForwardRun forward = runs.forward(since);
    if (forward.status != 0 || !forward.run) return std::nullopt;
    return peaks(forward.run->time, forward.run->values);
}

}  // namespace kesmor::study
