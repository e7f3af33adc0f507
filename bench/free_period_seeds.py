#!/usr/bin/env python3
"""The free-running period (solver=bvp4c, period=free) from rough seeds, in any unit of the
amounts. For each parameter set, in constant darkness without a temperature schedule: the free
period by forward peaks of y(1) (ode45, RelTol 1e-10, after 10 days of settling, in the unit of
the shipped example: "%f" keeps too few digits of small amounts for peaks); then for each unit,
searches seeded by forward runs ("ode45", RelTol 1e-6, maxStep 1) of 0.9, 0.95, 1.05 and 1.1
times that period, from the settled state and from the example's initial state. Prints each
search's outcome and period, with the distance of the seed's start from the orbit (the largest
over the amounts of the distance to the nearest point of the last two settled days, in units of
each amount's range over them), and per parameter set the spread of the periods found over units,
seeds and starts, relative to their median. A start more than one range away is a transient, not
a guess of the orbit: its failures are shown but not counted.

Parameter sets: the shipped example; its first-order rate constants and maximal rates times 24/22
(free period about 22.24 h) and times 0.9 (about 26.34 h); its maximal synthesis rate of y(1),
P1, times 0.5 (about 21.40 h) and times 3 (about 27.36 h). A unit u multiplies the states, the
thresholds and the maximal rates (amount, amount/h) by u and divides the second-order rate
constants (1/(amount h)) by u, as the formulas of model/formulas.hpp carry them.

usage: free_period_seeds.py KESMOR [--units 1,1e-3,1e5,1e8] [--fractions 0.9,0.95,1.05,1.1]
exit status 1 when a search from a guess fails or the spread of a set exceeds 1e-6.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "entrained")
FIRST_ORDER = [6, 12, 18, 19, 24, 26, 27, 32, 35, 38, 43, 44, 45, 51, 52, 55, 58, 59, 64, 65, 66,
               69, 74, 77, 80, 84, 85, 86]
THRESHOLDS = [2, 5, 8, 11, 14, 17, 21, 23, 29, 31, 34, 37, 40, 42, 47, 49, 54, 57, 61, 63, 68, 71,
              73, 76, 79]
HILL_EXPONENTS = [3, 9, 15]
SECOND_ORDER = [25, 50]
MAXIMAL_RATES = [k for k in range(1, 87)
                 if k not in FIRST_ORDER + THRESHOLDS + HILL_EXPONENTS + SECOND_ORDER]
FORWARD = ["solver=ode45", "relt=1e-6", "abst=1e-9", "maxStep=1", "refine=1"]


def numbers(path):
    with open(path) as f:
        return [float(v) for v in f.read().split()]


def parameter_sets():
    p0 = numbers(os.path.join(EXAMPLE, "Params.txt"))

    def faster(factor):
        p = list(p0)
        for k in FIRST_ORDER + MAXIMAL_RATES:
            p[k - 1] *= factor
        return p
    def synthesis(factor):
        p = list(p0)
        p[0] *= factor
        return p
    return {"example": p0, "rates x 24/22": faster(24 / 22), "rates x 0.9": faster(0.9),
            "P1 x 0.5": synthesis(0.5), "P1 x 3": synthesis(3)}


def in_unit(params, states, u):
    p = list(params)
    for k in THRESHOLDS + MAXIMAL_RATES:
        p[k - 1] *= u
    for k in SECOND_ORDER:
        p[k - 1] /= u
    return p, [u * y for y in states]


def lay(d, params, states, settings, seed=None):
    shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(EXAMPLE, d)
    with open(os.path.join(d, "LD.txt"), "w") as f:
        f.write("0 0\n")
    os.remove(os.path.join(d, "Temp.txt"))
    for name, values in (("Params.txt", params), ("States.txt", states)):
        with open(os.path.join(d, name), "w") as f:
            f.write("".join("%.17g\n" % v for v in values))
    with open(os.path.join(d, "Settings.txt"), "w") as f:
        f.write("".join(s + "\n" for s in settings))
    for name, text in (seed or {}).items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)


def run(exe, d, hours):
    subprocess.run([exe, "model", repr(hours)], cwd=d, check=False)
    msg_file = os.path.join(d, "ReturnMsg.txt")
    return open(msg_file).read() if os.path.exists(msg_file) else ""


def trajectory(d):
    t = numbers(os.path.join(d, "Time.txt"))
    y = numbers(os.path.join(d, "Data.txt"))
    return t, [y[19 * j:19 * j + 19] for j in range(len(t))]


def peak_period(exe, d, params, states):
    """Mean peak-to-peak time of y(1) over 20 days, each peak at the vertex of a parabola."""
    lay(d, params, states, ["solver=ode45", "relt=1e-10", "abst=1e-13", "maxStep=0.1", "refine=1"])
    run(exe, d, 480)
    t, y = trajectory(d)
    v = [row[0] for row in y]
    peaks = []
    for k in range(1, len(t) - 1):
        if v[k] > v[k - 1] and v[k] >= v[k + 1]:
            m1, m2 = (t[k - 1] + t[k]) / 2, (t[k] + t[k + 1]) / 2
            d1 = (v[k] - v[k - 1]) / (t[k] - t[k - 1])
            d2 = (v[k + 1] - v[k]) / (t[k + 1] - t[k])
            peaks.append(m1 + d1 * (m2 - m1) / (d1 - d2))
    return (peaks[-1] - peaks[0]) / (len(peaks) - 1)


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    a.add_argument("kesmor")
    a.add_argument("--units", default="1,1e-3,1e5,1e8")
    a.add_argument("--fractions", default="0.9,0.95,1.05,1.1")
    a.add_argument("--nmax", default="1000")
    args = a.parse_args()
    exe = os.path.abspath(args.kesmor)
    units = [float(u) for u in args.units.split(",")]
    fractions = [float(f) for f in args.fractions.split(",")]
    y0 = numbers(os.path.join(EXAMPLE, "States.txt"))
    scratch = tempfile.mkdtemp(prefix="kesmor-free-")
    d = os.path.join(scratch, "run")
    bad = False
    try:
        for name, p_set in parameter_sets().items():
            periods = []
            lay(d, p_set, y0, FORWARD)
            run(exe, d, 240)
            reference = peak_period(exe, d, p_set, trajectory(d)[1][-1])
            print(f"{name}: forward peaks {reference:.7f} h")
            for u in units:
                params, states = in_unit(p_set, y0, u)
                lay(d, params, states, FORWARD)
                run(exe, d, 240)
                t, y = trajectory(d)
                settled = y[-1]
                late = [row for time, row in zip(t, y) if time >= 192]
                span = [max(r[k] for r in late) - min(r[k] for r in late) for k in range(19)]

                def away(state):  # from the settled orbit, in units of each amount's range
                    moving = [k for k in range(19) if span[k] > 0]
                    return min(max(abs(state[k] - r[k]) / span[k] for k in moving) for r in late)
                for start_name, start in (("settled", settled), ("initial", states)):
                    distance = away(start)
                    for fraction in fractions:
                        hours = round(fraction * reference, 3)
                        lay(d, params, start, FORWARD)
                        run(exe, d, hours)
                        seed = {f: open(os.path.join(d, f)).read()
                                for f in ("Time.txt", "Data.txt")}
                        lay(d, params, start,
                            ["solver=bvp4c", f"NMax={args.nmax}", "period=free", "stats=1"],
                            seed)
                        msg = run(exe, d, hours)
                        t, _ = trajectory(d)
                        found = msg == "Limit cycle found successfully!"
                        stats = open(os.path.join(d, "Stats.txt")).read().split("\n")[1].split("\t")
                        period = t[-1] - t[0]
                        if found:
                            periods.append(period)
                        guess = distance <= 1  # else the seed is a transient, not a guess
                        bad = bad or (guess and not found)
                        print(f"  unit {u:g}, {start_name} seed {hours:8.3f} h ({fraction:4.2f} T, "
                              f"{distance:.2f} ranges away): {period:10.6f} h  mesh {stats[3]:>4}"
                              f"  newton {stats[4]:>3}  {msg}")
            if periods:
                mid = statistics.median(periods)
                spread = (max(periods) - min(periods)) / mid
                bad = bad or spread > 1e-6
                print(f"{name}: {len(periods)} periods found, median {mid:.6f} h, "
                      f"spread {spread:.2e} relative")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
