// What kesmor-study takes from the runs of one point: period, phase, amplitude (and the shift of
// a response curve or the entrainment of a light/dark cycle) from the peaks of one output, and
// the largest Floquet modulus of the orbit searched from the run's last cycle. One analysis for
// both ways of making the runs: in this process, or as kesmor processes on files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kesmor::study {

/// The samples of the analysed output: times ascending and the output's values.
struct Samples {
    std::vector<double> time, values;
};

struct ForwardRun {
    int status = 0;  ///< the exit status the program would give
    std::string message;
    std::optional<Samples> run;  ///< from the analysis' start on; none where the run gave none
};

struct OrbitRun {
    int status = 0;
    std::string message;
    std::optional<Samples> orbit;  ///< one period, the last sample repeating the first
    std::vector<double> moduli;    ///< of the Floquet multipliers
};

/// What makes the runs of a point.
class PointRuns {
public:
    virtual ~PointRuns() = default;
    /// The forward run, its samples from the time `since` on.
    virtual ForwardRun forward(double since) = 0;
    /// The search seeded by the forward run's samples from the `first` one (of those `forward`
    /// gave) on: over whole light/dark periods (`forced`), or free with its own period.
    virtual OrbitRun search(std::size_t first, bool forced) = 0;
};

enum class Kind { Grid, Prc, Tcycle };

/// The study's view of one point.
struct PointStudy {
    Kind kind = Kind::Grid;
    double settle = 0;  ///< the analysis' start, hours
    /// The light schedule: (time, first light value) rows.
    std::vector<std::pair<double, double>> schedule;
    double cycle = 0;  ///< a light/dark cycle's period (tcycle)
    /// Peak times of the run without a pulse (prc); none where it failed.
    std::optional<std::vector<double>> reference;
    bool search = false;  ///< search the orbit where one is expected
};

/// A result column's number; none where it does not apply.
using Value = std::optional<double>;

struct PointValues {
    int status = 0;
    std::string message;
    Value period, phase, amplitude, shift, floquetMax;
    std::optional<int> entrained;
};

PointValues pointValues(const PointStudy& study, PointRuns& runs);

/// Peak times of the forward run of `runs` from `since` on; none where it did not end well.
std::optional<std::vector<double>> referencePeaks(PointRuns& runs, double since);

// The measures of a sampled oscillation, from the times of its peaks.

/// Times of the maxima above the midline, each refined by the parabola through the sample and
/// its two neighbours.
std::vector<double> peaks(const std::vector<double>& time, const std::vector<double>& values);
/// Mean peak-to-peak interval over the last three; none with fewer than two.
Value period(const std::vector<double>& peakTimes);
/// Hours from the latest lights-on at or before `peakTime`; none before the first.
Value phase(double peakTime, const std::vector<double>& onTimes);
/// The range of `phases` on the circle of `cycle` hours.
double spread(const std::vector<double>& phases, double cycle);
/// The advance (positive) or delay of `after`'s last three peaks against the nearest peaks of
/// `reference`, wrapped into half a cycle either way; none with too few peaks.
Value shift(const std::vector<double>& reference, const std::vector<double>& after, double cycle);

}  // namespace kesmor::study
