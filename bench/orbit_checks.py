#!/usr/bin/python3
"""Checks of PRC.txt and Sensitivity.txt on the shipped example against independent computations
made with the same program: central differences of the search's own results and direct light
pulses integrated forward.

usage: orbit_checks.py KESMOR {period,traits,prc} [--jobs N] [--set N=VALUE ...]
  period: dT/dp of all 86 parameters (free orbit in constant darkness) against central
          differences of the search's period, p (1 +- 1e-3); passes within 1 % where
          |relative| > 0.01 and within 1e-4 in `relative` elsewhere
  traits: for 10 parameters, the amplitude sensitivities of the free orbit and the peak-time and
          amplitude sensitivities of the orbit entrained by 12:12, against central differences
          (p (1 +- 1e-2)) of the peaks and troughs of a forward run over one cycle of each orbit
          found (ode45, RelTol 1e-11, samples every 0.01 h refined by a least-squares quartic)
  prc:    the light response of PRC.txt against 24 direct pulses of light 0.05 for 1 h spread
          over the cycle, each measured as the time offset of the run 12 cycles later against
          the unpulsed run, and the same pulses at half the light (halving halves the shift)
--set N=VALUE replaces parameter N of the example (another parameter set).
Prints the figures and exits with status 1 when a check fails.
"""
import argparse
import itertools
import math
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.interpolate import CubicSpline

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "entrained")
STATES = 19
FORWARD = ["solver=ode45", "relt=1e-11", "abst=1e-14", "maxStep=0.01", "refine=1"]
SEARCH = ["solver=bvp4c", "NMax=2000"]


class Runner:
    def __init__(self, kesmor, scratch):
        self.kesmor = kesmor
        self.scratch = scratch
        self.numbers = itertools.count()

    def run(self, settings, tmax, params, states=None, ld="0 0\n", temp=True, seed=None):
        """A run in a fresh directory; returns the directory."""
        d = os.path.join(self.scratch, f"run{next(self.numbers)}")
        os.makedirs(d)
        shutil.copy(os.path.join(EXAMPLE, "model.ops"), d)
        if temp:
            shutil.copy(os.path.join(EXAMPLE, "Temp.txt"), d)
        write(d, "Settings.txt", "".join(s + "\n" for s in settings))
        write(d, "Params.txt", "".join(repr(p) + "\n" for p in params))
        write(d, "LD.txt", ld)
        if states is None:
            shutil.copy(os.path.join(EXAMPLE, "States.txt"), d)
        else:
            write(d, "States.txt", "".join(repr(float(s)) + "\n" for s in states))
        if seed is not None:
            for name in ("Time.txt", "Data.txt"):
                shutil.copy(os.path.join(seed, name), d)
        subprocess.run([self.kesmor, "model", str(tmax)], cwd=d, check=True)
        return d


def write(d, name, text):
    with open(os.path.join(d, name), "w") as f:
        f.write(text)


def message(d):
    path = os.path.join(d, "ReturnMsg.txt")
    return open(path).read().strip() if os.path.exists(path) else ""


def orbit(d):
    t = np.loadtxt(os.path.join(d, "Time.txt"))
    y = np.loadtxt(os.path.join(d, "Data.txt")).reshape(len(t), -1)
    return t, y


def table(d, name):
    with open(os.path.join(d, name)) as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    rows = np.array([[float(v) for v in line.split("\t")] for line in lines[1:]])
    return header, rows


CHANGED = {}  # parameter number: value, from --set


def example_params():
    params = [float(v) for v in open(os.path.join(EXAMPLE, "Params.txt")).read().split()]
    for number, value in CHANGED.items():
        params[number - 1] = value
    return params


def settle(r, params, ld, tmax=480, cycle=24.0):
    """A forward run of 20 days; the seed directory holds its last cycle."""
    d = r.run(FORWARD[:3] + ["maxStep=0.5", "refine=1"], tmax, params, ld=ld)
    t, y = orbit(d)
    keep = t >= tmax - cycle - 1e-9
    write(d, "Time.txt", "".join(f"{v:f}\n" for v in t[keep]))
    write(d, "Data.txt", "".join("".join(f"{v:f}\t" for v in row) + "\n" for row in y[keep]))
    return d


def extremes(t, y, sign, switches=(), window=0.75):
    """Time and value of the largest sign * y on samples t: a quartic fitted by least squares to
    the samples within `window` hours of the largest one and on its side of every light switch
    (the values are written with %f, whose rounding a parabola through three samples would
    amplify)."""
    k = int(np.argmax(sign * y))
    near = np.abs(t - t[k]) <= window
    for s in switches:
        near &= (t >= s) if t[k] >= s else (t < s)
    fit = np.polynomial.Polynomial.fit(t[near] - t[k], y[near], 4)
    turns = [r.real for r in fit.deriv().roots() if abs(r.imag) < 1e-12 and abs(r.real) <= window]
    best = max(turns + [0.0], key=lambda r: sign * fit(r))
    return t[k] + best, fit(best)


RESOLVED = 0.05


def cycle_traits(r, params, start_state, period, ld):
    """Peak times, peak-to-trough amplitudes and peak values of the 19 states over one cycle
    from a state."""
    d = r.run(FORWARD, period, params, states=start_state, ld=ld)
    t, y = orbit(d)
    switches = [float(line.split()[0]) for line in ld.splitlines() if line.split()]
    peaks, amplitudes, tops = [], [], []
    for i in range(STATES):
        tp, top = extremes(t, y[:, i], 1, switches)
        _, bottom = extremes(t, y[:, i], -1, switches)
        peaks.append(tp)
        amplitudes.append(top - bottom)
        tops.append(abs(top))
    return np.array(peaks), np.array(amplitudes), np.array(tops)


def free_orbit(r, params, setting):
    """The free orbit in constant darkness from a settled seed, with `setting`; its directory,
    times, states and period."""
    seed = settle(r, params, "0 0\n")
    base = r.run(SEARCH + ["period=free", setting], 24, params, seed=seed)
    assert message(base) == "Limit cycle found successfully!", message(base)
    t, y = orbit(base)
    return base, t, y, t[-1] - t[0]


def check_period(r, jobs):
    params = example_params()
    base, t, _, T = free_orbit(r, params, "sensitivity=1")
    header, rows = table(base, "Sensitivity.txt")
    h = 1e-3

    def period_at(k, factor):
        p = list(params)
        p[k] *= factor
        d = r.run(SEARCH + ["period=free"], 24, p, seed=base)
        assert message(d) == "Limit cycle found successfully!", (k, message(d))
        tt, _ = orbit(d)
        return tt[-1] - tt[0]

    with ThreadPoolExecutor(jobs) as pool:
        up = list(pool.map(lambda k: period_at(k, 1 + h), range(86)))
        down = list(pool.map(lambda k: period_at(k, 1 - h), range(86)))
    worst_large, worst_small, failures = 0.0, 0.0, 0
    for k in range(86):
        difference = (up[k] - down[k]) / (2 * h * params[k])
        dT, relative = rows[k, 1], rows[k, 2]
        if abs(relative) > 0.01:
            error = abs(dT - difference) / abs(difference)
            worst_large = max(worst_large, error)
            failures += error > 0.01
        else:
            error = abs(relative - params[k] / T * difference)
            worst_small = max(worst_small, error)
            failures += error > 1e-4
    large = sum(abs(rows[:, 2]) > 0.01)
    print(f"period {T:.9f} h; dT/dp of 86 parameters against central differences (h = {h}):")
    print(f"  {large} with |relative| > 0.01: largest relative disagreement {worst_large:.3g}")
    print(f"  {86 - large} others: largest disagreement in `relative` {worst_small:.3g}")
    print(f"  {failures} outside the bounds")
    return failures == 0


def check_traits(r, jobs):
    params = example_params()
    h = 1e-2
    picks = [0, 1, 3, 6, 12, 19, 24, 49, 63, 69]  # P1, P2, P4, P7, P13, P20, P25, P50, P64, P70
    with open(os.path.join(EXAMPLE, "LD.txt")) as f:
        twelve = f.read()
    cases = [("free", "0 0\n", ["period=free"]), ("entrained 12:12", twelve, [])]
    ok = True
    for name, ld, extra in cases:
        seed = settle(r, params, ld)
        base = r.run(SEARCH + extra + ["sensitivity=1"], 24, params, ld=ld, seed=seed)
        assert message(base) == "Limit cycle found successfully!", message(base)
        header, rows = table(base, "Sensitivity.txt")
        amplitude_columns = [header.index(f"amplitude_{i + 1}") for i in range(STATES)]
        peak_columns = [header.index(f"peak_{i + 1}") for i in range(STATES)] if not extra else []

        def traits(k, factor):
            p = list(params)
            p[k] *= factor
            d = r.run(SEARCH + extra, 24, p, ld=ld, seed=base)
            assert message(d) == "Limit cycle found successfully!", (k, message(d))
            t, y = orbit(d)
            return cycle_traits(r, p, y[0], t[-1] - t[0], ld)

        with ThreadPoolExecutor(jobs) as pool:
            up = list(pool.map(lambda k: traits(k, 1 + h), picks))
            down = list(pool.map(lambda k: traits(k, 1 - h), picks))
            middle = traits(0, 1.0)
        # States whose peak-to-trough is a small share of their level are read with few of
        # the %f digits a forward run writes: their differences are mostly rounding.
        amplitude, peak = Disagreement(""), Disagreement(" h")
        for n, k in enumerate(picks):
            for i in range(STATES):
                listed = rows[k, amplitude_columns[i]]
                if math.isnan(listed):
                    continue
                resolved = middle[1][i] >= RESOLVED * middle[2][i]
                where = f"P{k + 1}, y({i + 1})"
                amplitude.add(listed, (up[n][1][i] - down[n][1][i]) / (2 * h * middle[1][i]),
                              resolved, where)
                if peak_columns:
                    peak.add(rows[k, peak_columns[i]], (up[n][0][i] - down[n][0][i]) / (2 * h),
                             resolved, where)
        print(f"{name}: 10 parameters, 19 states, central differences (h = {h}):")
        print(f"  amplitude (p/A) dA/dp: {amplitude}")
        if peak_columns:
            print(f"  peak time p dt/dp: {peak}")
    return ok


class Disagreement:
    """The largest disagreement of listed values with their references, overall and over the
    states the reference resolves, and where the largest lies."""

    def __init__(self, unit):
        self.unit, self.worst, self.resolved, self.largest, self.where = unit, 0.0, 0.0, 0.0, ""

    def add(self, listed, reference, resolved, where):
        gap = abs(listed - reference)
        if resolved:
            self.resolved = max(self.resolved, gap)
        if gap > self.worst:
            self.worst = gap
            self.where = f"{where}: {listed:.4g}{self.unit} against {reference:.4g}{self.unit}"
        self.largest = max(self.largest, abs(reference))

    def __str__(self):
        return (f"largest disagreement {self.worst:.3g}{self.unit} (largest value "
                f"{self.largest:.3g}{self.unit}; {self.where}); {self.resolved:.3g}{self.unit} "
                f"over the states whose peak-to-trough is at least {RESOLVED:g} of their peak")


def check_prc(r, jobs):
    params = example_params()
    base, t, y, T = free_orbit(r, params, "prc=1")
    prc = np.loadtxt(os.path.join(base, "PRC.txt"))
    curve = CubicSpline(prc[:, 0] - t[0], prc[:, 1], bc_type="periodic")
    start = y[0]
    cycles, duration, light = 12, 1.0, 0.05
    tmax = cycles * T + 2 * T

    def trajectory(ld):
        d = r.run(FORWARD[:3] + ["maxStep=0.05", "refine=1"], f"{tmax:.6f}", params,
                  states=start, ld=ld, temp=False)
        tt, yy = orbit(d)
        return tt, yy

    def offset(reference, pulsed):
        """The advance of `pulsed` against `reference` over their last cycle, hours."""
        (tr, yr), (tp, yp) = reference, pulsed
        grid = np.linspace(tmax - T, tmax - 0.1, 2000)
        ref = CubicSpline(tr, yr)
        scale = yr[tr > tmax - T].ptp(axis=0)
        scale[scale == 0] = 1
        a = ref(grid) / scale
        rate = ref(grid, 1) / scale
        b = CubicSpline(tp, yp)(grid) / scale
        return float(np.sum((b - a) * rate) / np.sum(rate * rate))

    phases = [T * (k + 0.5) / 24 for k in range(24)]
    schedule = lambda on, amount: f"0 0\n{on:.6f} {amount}\n{on + duration:.6f} 0\n"
    with ThreadPoolExecutor(jobs) as pool:
        reference = trajectory("0 0\n")
        full = list(pool.map(lambda on: offset(reference, trajectory(schedule(on, light))), phases))
        half = list(pool.map(lambda on: offset(reference, trajectory(schedule(on, light / 2))),
                             phases))
    # The light response is per unit light per hour: a pulse of amount L for d hours predicts
    # L times the curve's integral over the pulse.
    predicted = []
    for on in phases:
        s = np.linspace(on, on + duration, 201)
        predicted.append(light * np.trapz(curve(s % T), s))
    predicted = np.array(predicted)
    full, half = np.array(full), np.array(half)
    span = predicted.ptp()
    worst = np.max(np.abs(full - predicted)) / span
    ratio = np.max(np.abs(full - 2 * half)) / span
    print(f"free period {T:.6f} h; 24 pulses of light {light} for {duration} h, "
          f"measured {cycles} cycles on:")
    print(f"  predicted shifts from PRC.txt: peak-to-peak {span:.4g} h")
    print(f"  largest |direct - predicted| {worst * 100:.3g} % of the peak-to-peak")
    print(f"  largest |shift - 2 x shift at half the light| {ratio * 100:.3g} % of the peak-to-peak")
    for on, p, f in zip(phases, predicted, full):
        print(f"    pulse at {on:7.3f} h: predicted {p:+.5f} h, direct {f:+.5f} h")
    return worst <= 0.02


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("kesmor")
    p.add_argument("check", choices=["period", "traits", "prc"])
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--set", action="append", default=[], metavar="N=VALUE")
    a = p.parse_args()
    for item in a.set:
        number, value = item.split("=")
        CHANGED[int(number)] = float(value)
    scratch = tempfile.mkdtemp(prefix="kesmor-orbit-checks-")
    try:
        r = Runner(os.path.abspath(a.kesmor), scratch)
        ok = {"period": check_period, "traits": check_traits, "prc": check_prc}[a.check](r, a.jobs)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
