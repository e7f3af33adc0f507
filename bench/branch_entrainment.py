#!/usr/bin/python3
"""The range of 1:1 entrainment of the shipped example under light/dark cycles whose photoperiod
is half their period T: kesmor-branch continues the entrained orbit of 12:12 in T (--cycle
period) round its closed curve; its two folds (LP) are the edges of the range. Each edge is
checked by 60 days forward (ode45) from the entrained orbit's state at lights-on, 0.2 h inside
and 0.2 h outside it: inside, the rhythm's peaks (state 1) keep their phase to lights-on; outside,
the phase drifts. The rhythm has other attractors near the lower edge, so each check starts
where a slow sweep of T (10 days per 0.5 h, forward runs only) from the 12:12 orbit leaves it,
0.2 h inside the edge; the run outside starts from there too. Printed per run: the mean
peak-to-peak period of the last 10 days and how far the phase of the peaks moved over the last
20 days.

usage: branch_entrainment.py KESMOR KESMOR_BRANCH
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

from branch_common import found_orbit, lay, read_branch

DAYS = 60
MARGIN = 0.2  # hours inside and outside each edge
ENTRAINED_DRIFT = 0.25  # hours of phase drift over the last 20 days, at most, when entrained


def forward(kesmor, directory, state, T, days):
    """Whole cycles of T/2 : T/2 for about `days` days from `state` at lights-on: the peak times
    of state 1 and the state at the last lights-on."""
    lay(directory, ["solver=ode45", "relt=1e-8", "abst=1e-10", "maxStep=0.25", "refine=4"],
        False)
    cycles = int(round(days * 24.0 / T))
    with open(os.path.join(directory, "LD.txt"), "w") as f:
        for c in range(cycles + 1):
            f.write(f"{c * T!r} 1\n{c * T + T / 2!r} 0\n")
    with open(os.path.join(directory, "States.txt"), "w") as f:
        f.write("".join(f"{v!r}\n" for v in state))
    subprocess.run([kesmor, "model", repr(cycles * T)], cwd=directory, check=True)
    t = np.loadtxt(os.path.join(directory, "Time.txt"))
    data = np.loadtxt(os.path.join(directory, "Data.txt"))
    y = data[:, 0]
    late = y[t > t[-1] - 20 * 24]  # the peaks above the middle of the last 20 days' range
    middle = 0.5 * (late.max() + late.min())
    peaks = [k for k in range(1, len(y) - 1) if y[k] > y[k - 1] and y[k] >= y[k + 1]
             and y[k] > middle]
    # The maximum of the parabola through each peak sample and its neighbours.
    times = []
    for k in peaks:
        a, b, _ = np.polyfit(t[k - 1:k + 2] - t[k], y[k - 1:k + 2], 2)
        times.append(t[k] - b / (2 * a) if a < 0 else t[k])
    return np.array(times), data[-1]


def sweep(kesmor, directory, state, T_from, T_to):
    """The state at lights-on after following the entrained rhythm from T_from to T_to in
    steps of at most 0.5 h, 10 days each."""
    steps = max(1, int(np.ceil(abs(T_to - T_from) / 0.5)))
    for T in np.linspace(T_from, T_to, steps + 1)[1:]:
        _, state = forward(kesmor, directory, state, T, 10)
    return state


def verdict(times, T):
    end = times[-1]
    recent = times[times > end - 10 * 24]
    period = np.mean(np.diff(recent))
    window = times[times > end - 20 * 24]
    phase = np.unwrap((window % T) / T * 2 * np.pi) / (2 * np.pi) * T
    drift = phase[-1] - phase[0]
    return period, drift


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    kesmor, branch = (os.path.abspath(a) for a in sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="kesmor-entrain-") as scratch:
        run = os.path.join(scratch, "entrained")
        found_orbit(kesmor, run, dark=False)
        out = os.path.join(scratch, "T.txt")
        subprocess.run([branch, run, "--cycle", "period", "--to", "40", "--out", out],
                       check=True)
        rows = read_branch(out)
        folds = sorted(r["parameter"] for r in rows if r["label"] == "LP")
        print(f"kesmor-branch {run} --cycle period --to 40: {len(rows)} points, end "
              f"{rows[-1]['label']} at T = {rows[-1]['parameter']:g}")
        if len(folds) != 2:
            raise SystemExit(f"expected two folds, found {folds}")
        print(f"range of 1:1 entrainment (photoperiod T/2): {folds[0]:.6f} h to {folds[1]:.6f} h")
        data = open(os.path.join(run, "Data.txt")).read().split()
        start = [float(v) for v in data[:19]]  # the 12:12 orbit at lights-on
        print("      T (h)   where          mean period (h)  phase drift, 20 days (h)  verdict")
        failures = 0
        d = os.path.join(scratch, "forward")
        for edge, inward in ((folds[0], 1), (folds[1], -1)):
            inside = edge + inward * MARGIN
            state = sweep(kesmor, d, start, 24.0, inside)
            for T, where, expect in ((inside, "inside", True),
                                     (edge - inward * MARGIN, "outside", False)):
                times, _ = forward(kesmor, d, state, T, DAYS)
                period, drift = verdict(times, T)
                entrained = abs(drift) <= ENTRAINED_DRIFT and abs(period - T) < 0.01 * T
                failures += entrained != expect
                print(f"  {T:9.4f}   {where:7}  {period:15.4f}  {drift:24.3f}  "
                      f"{'entrains' if entrained else 'drifts'}"
                      f"{'' if entrained == expect else '   <-- against the folds'}")
        shutil.rmtree(d, ignore_errors=True)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
