"""Period, phase and amplitude of a sampled oscillation, from the times of its peaks."""

import numpy as np

#: Peaks count when they rise above the window's midline: smaller wiggles are not cycles.
_PEAK_LEVEL = 0.5
#: A swing below this fraction of the mean level is taken as no oscillation at all.
_FLAT = 1e-6
#: The last cycles of a settled rhythm agree within this fraction: their lengths of their mean,
#: their peaks' heights of the swing.
SETTLED = 0.01


def peaks(time, values):
    """Times of the maxima that rise above the midline, each refined by the parabola through
    the sample and its two neighbours."""
    t, v = np.asarray(time, float), np.asarray(values, float)
    if len(t) < 3:
        return []
    lo, hi = v.min(), v.max()
    if hi - lo <= _FLAT * max(abs(hi), abs(lo), 1e-300):
        return []
    level = lo + _PEAK_LEVEL * (hi - lo)
    k = 1 + np.nonzero((v[1:-1] > v[:-2]) & (v[1:-1] >= v[2:]) & (v[1:-1] > level))[0]
    # The parabola in Newton form v0 + d1 (s - t0) + c (s - t0)(s - t1) through the sample
    # and its neighbours has its top where the slope vanishes: s = (t0 + t1) / 2 - d1 / (2 c).
    t0, t1, t2 = t[k - 1], t[k], t[k + 1]
    d1, d2 = (v[k] - v[k - 1]) / (t1 - t0), (v[k + 1] - v[k]) / (t2 - t1)
    c = (d2 - d1) / (t2 - t0)
    with np.errstate(divide="ignore", invalid="ignore"):
        top = np.where(c < 0, (t0 + t1) / 2 - d1 / (2 * c), t1)
    return [float(x) for x in top]


def period(peak_times, cycles=3):
    """Mean peak-to-peak interval over the last `cycles` intervals; None with fewer than two."""
    if len(peak_times) < 3:
        return None
    last = peak_times[-(cycles + 1):]
    return (last[-1] - last[0]) / (len(last) - 1)


def settled(time, values, peak_times, cycles=3):
    """Whether the last `cycles` peak-to-peak cycles (those `period` takes) agree in length and
    in the height of their peaks, so that they describe the rhythm and not a transient."""
    last = np.asarray(peak_times[-(cycles + 1):], float)
    if len(last) < 3:
        return False
    lengths = np.diff(last)
    t, v = np.asarray(time, float), np.asarray(values, float)
    heights = np.interp(last, t, v)
    swing = v.max() - v.min()
    return bool(lengths.max() - lengths.min() <= SETTLED * lengths.mean()
                and heights.max() - heights.min() <= SETTLED * swing)


def orbit_peak(time, values):
    """Time of the highest value of one period of a periodic orbit's samples (the last sample
    repeats the first), refined by the parabola through it and its neighbours, which wrap
    around the period."""
    t, v = np.asarray(time, float), np.asarray(values, float)
    length = t[-1] - t[0]
    k = int(np.argmax(v[:-1]))
    n = len(t) - 1
    before, after = (k - 1) % n, (k + 1) % n
    t0 = t[before] - (length if before > k else 0.0)
    t2 = t[after] + (length if after < k else 0.0)
    t1 = t[k]
    d1, d2 = (v[k] - v[before]) / (t1 - t0), (v[after] - v[k]) / (t2 - t1)
    c = (d2 - d1) / (t2 - t0)
    top = (t0 + t1) / 2 - d1 / (2 * c) if c < 0 else t1
    return float(t[0] + (top - t[0]) % length)


def amplitude(time, values, span):
    """Peak-to-trough difference over the last `span` hours of the samples."""
    t, v = np.asarray(time, float), np.asarray(values, float)
    inside = v[t >= t[-1] - span]
    return float(inside.max() - inside.min())


def lights_on(schedule):
    """Times at which the first light value of a schedule [(time, light), ...] turns on."""
    on, lit = [], False
    for time, light in schedule:
        if light > 0 and not lit:
            on.append(time)
        lit = light > 0
    return on


def phase(peak_time, on_times):
    """Hours from the latest lights-on at or before `peak_time` to it; None before the first."""
    before = [t for t in on_times if t <= peak_time]
    return peak_time - before[-1] if before else None


def spread(phases, cycle):
    """Range of `phases` (hours into a cycle of `cycle` hours) on the circle: around the first,
    so that phases on both sides of the cycle's start do not lie a whole cycle apart."""
    d = [(p - phases[0] + cycle / 2) % cycle - cycle / 2 for p in phases]
    return max(d) - min(d)


def shift(reference_peaks, peaks_after, cycle):
    """Phase shift of a perturbed rhythm against its reference, in hours, positive for an
    advance: the mean over the last three peaks of the time each comes earlier than the
    nearest reference peak, wrapped into half a cycle either way."""
    if len(reference_peaks) < 2 or len(peaks_after) < 3:
        return None
    ref = np.asarray(reference_peaks)
    shifts = []
    for p in peaks_after[-3:]:
        d = ref[np.argmin(np.abs(ref - p))] - p
        shifts.append((d + cycle / 2) % cycle - cycle / 2)
    # Wrap the mean around the first shift, so that shifts near half a cycle do not cancel.
    first = shifts[0]
    return float(first + np.mean([(s - first + cycle / 2) % cycle - cycle / 2 for s in shifts]))
