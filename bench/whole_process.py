#!/usr/bin/env python3
"""Whole-process times of the shipped example's run: kesmor against the anchors (the same run
with Boost.Odeint and SUNDIALS integrators), in interleaved rounds, as ratios against a baseline
measured in the same rounds, and against the floor estimate (bench_floor plus an empty static
process).

usage: whole_process.py BENCH_BUILD_DIR KESMOR [--rounds N] [--tmax H] [--set key=value ...]
       [--scale P=FACTOR ...] [--anchors a,b] [--baseline NAME] [--also NAME=PROGRAM ...]
       [--own NAME:key=value ...] [--reference key=value,...]

With --reference, kesmor first runs once with those settings (over --set), and every program's
last row of Data.txt (t = tmax) is compared with it: the mixed error max |y - ref| / (1 + |ref|)
over the columns, which the six decimals resolve down to about 5e-7. With --own, one program runs
with settings of its own, e.g. an anchor at another RelTol for a comparison at matched accuracy.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "entrained")


def prepare(directory, settings, scales):
    shutil.copytree(EXAMPLE, directory)
    if scales:
        path = os.path.join(directory, "Params.txt")
        values = open(path).read().split()
        for number, factor in scales:
            values[number - 1] = repr(float(values[number - 1]) * factor)
        with open(path, "w") as f:
            f.write("\n".join(values) + "\n")
    lines = [l for l in open(os.path.join(directory, "Settings.txt")).read().splitlines()]
    keys = {s.split("=", 1)[0] for s in settings}
    lines = [l for l in lines if l.split("=", 1)[0] not in keys] + list(settings)
    with open(os.path.join(directory, "Settings.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def last_row(directory):
    with open(os.path.join(directory, "Data.txt")) as f:
        rows = f.read().splitlines()
    return [float(v) for v in rows[-1].split()]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("bench_dir")
    p.add_argument("kesmor")
    p.add_argument("--rounds", type=int, default=30)
    p.add_argument("--tmax", default="240")
    p.add_argument("--set", action="append", default=[], help="a Settings.txt line")
    p.add_argument("--scale", action="append", default=[], metavar="P=FACTOR",
                   help="multiply parameter P of Params.txt (the stiff variant: 43, 44, 64, 65 by 1000)")
    p.add_argument("--anchors", default="odeint_dopri5,arkode_dp5,cvode_bdf")
    p.add_argument("--baseline", default="odeint_dopri5")
    p.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                   help="another program that runs like kesmor, e.g. an earlier build")
    p.add_argument("--own", action="append", default=[], metavar="NAME:key=value",
                   help="a Settings.txt line for program NAME only (after --set)")
    p.add_argument("--reference", metavar="key=value,...",
                   help="settings of a kesmor run whose last row the errors are measured against")
    a = p.parse_args()

    scales = [(int(x.split("=")[0]), float(x.split("=")[1])) for x in a.scale]
    programs = {"kesmor": os.path.abspath(a.kesmor)}
    for extra in a.also:
        name, path = extra.split("=", 1)
        programs[name] = os.path.abspath(path)
    for name in filter(None, a.anchors.split(",")):
        programs[name] = os.path.join(os.path.abspath(a.bench_dir), "bench", "anchor_" + name)
    empty = os.path.join(os.path.abspath(a.bench_dir), "bench", "empty_process")
    own = {name: [] for name in programs}
    for line in a.own:
        name, setting = line.split(":", 1)
        if name not in own:
            sys.exit(f"--own {line}: no program {name}")
        own[name].append(setting)
    times = {name: [] for name in programs}
    times["empty process"] = []
    errors = {}
    scratch = tempfile.mkdtemp(prefix="kesmor-whole-")
    try:
        reference = None
        if a.reference:
            d = os.path.join(scratch, "reference")
            prepare(d, a.set + a.reference.split(","), scales)
            if subprocess.run([programs["kesmor"], "model", a.tmax], cwd=d).returncode != 0:
                sys.exit(f"the reference run exited with an error in {d}")
            reference = last_row(d)
        for r in range(a.rounds):
            # Every other round backwards: a program's place in the round must not weigh on it.
            order = list(programs.items())
            for name, exe in order if r % 2 == 0 else reversed(order):
                d = os.path.join(scratch, f"{name}-{r}")
                prepare(d, a.set + own[name], scales)
                start = time.perf_counter()
                res = subprocess.run([exe, "model", a.tmax], cwd=d)
                times[name].append(time.perf_counter() - start)
                if res.returncode != 0:
                    sys.exit(f"{name} exited {res.returncode} in {d}")
                if reference is not None and r == 0:
                    errors[name] = max(abs(v - w) / (1 + abs(w))
                                       for v, w in zip(last_row(d), reference))
                shutil.rmtree(d)
            start = time.perf_counter()
            subprocess.run([empty])
            times["empty process"].append(time.perf_counter() - start)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    floor = None
    floor_exe = os.path.join(a.bench_dir, "bench", "bench_floor")
    if os.path.exists(floor_exe) and not a.set and not scales and a.tmax == "240":
        out = subprocess.run([floor_exe], capture_output=True, text=True).stdout
        print(out.rstrip())
        for line in out.splitlines():
            if line.startswith("floor without process start:"):
                floor = float(line.split(":")[1].split()[0]) / 1e3
    med = {name: statistics.median(v) for name, v in times.items()}
    base = med[a.baseline]
    print(f"{a.rounds} interleaved rounds, median wall time, ratio against {a.baseline}; then the"
          f" median of the rounds' own ratios, which a machine's changing load disturbs less")
    for name, m in med.items():
        settings = "  " + " ".join(own.get(name, [])) if own.get(name) else ""
        error = f"  error {errors[name]:.1e}" if name in errors else ""
        paired = statistics.median(t / b for t, b in zip(times[name], times[a.baseline]))
        print(f"  {name:16s} {1e3 * m:8.2f} ms  {m / base:6.3f}x  {paired:6.3f}x{error}{settings}")
    if floor is not None:
        total = floor + med["empty process"]
        print(f"  {'floor estimate':16s} {1e3 * total:8.2f} ms  {total / base:6.3f}x"
              f"   (kesmor / floor = {med['kesmor'] / total:.2f})")


if __name__ == "__main__":
    main()
