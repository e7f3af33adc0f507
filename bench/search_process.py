#!/usr/bin/env python3
"""Whole-process time of the limit-cycle search on the shipped example against integrating 20
days forward with "ode45" at RelTol 1e-6, in interleaved rounds. The seed is a 24 h run at
RelTol 1e-9 with maxStep 0.5 recording the 19 state variables; every search starts from a copy.

usage: search_process.py KESMOR [OTHER_KESMOR ...] [--rounds N] [--dark] [--example-seed]
  --dark: constant darkness, no temperature schedule, period=free (the free-running orbit)
  --example-seed: the seed is 24 h of the shipped example as it is (RelTol 1e-6, maxStep 1)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "entrained")


def lay(directory, settings, dark):
    shutil.rmtree(directory, ignore_errors=True)
    shutil.copytree(EXAMPLE, directory)
    if dark:
        with open(os.path.join(directory, "LD.txt"), "w") as f:
            f.write("0 0\n")
        os.remove(os.path.join(directory, "Temp.txt"))
    with open(os.path.join(directory, "Settings.txt"), "w") as f:
        f.write("".join(line + "\n" for line in settings))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("kesmor", nargs="+")
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--dark", action="store_true")
    p.add_argument("--example-seed", action="store_true")
    a = p.parse_args()
    binaries = [os.path.abspath(k) for k in a.kesmor]
    scratch = tempfile.mkdtemp(prefix="kesmor-search-")
    try:
        seed = os.path.join(scratch, "seed")
        if a.example_seed:
            with open(os.path.join(EXAMPLE, "Settings.txt")) as f:
                seed_settings = f.read().split()
        else:
            seed_settings = ["solver=ode45", "relt=1e-9", "abst=1e-12", "maxStep=0.5", "refine=1"]
        lay(seed, seed_settings, a.dark)
        subprocess.run([binaries[0], "model", "24"], cwd=seed, check=True)
        search = ["solver=bvp4c", "NMax=1000"] + (["period=free"] if a.dark else [])
        jobs = {"forward 20 days": (binaries[0], ["solver=ode45", "relt=1e-6", "abst=1e-9",
                                                  "maxStep=1", "refine=1"], "480")}
        for k, b in enumerate(binaries):
            jobs[f"search {k + 1}"] = (b, search, "24")
        # The floor under both: a process that reads and writes nothing.
        jobs["kesmor --version"] = (binaries[0], None, None)
        times = {name: [] for name in jobs}
        outcome = {}
        for r in range(a.rounds):
            for name, (exe, settings, tmax) in jobs.items():
                d = os.path.join(scratch, "run")
                if settings is None:
                    start = time.perf_counter()
                    subprocess.run([exe, "--version"], cwd=scratch, check=True,
                                   stdout=subprocess.DEVNULL)
                    times[name].append(time.perf_counter() - start)
                    continue
                lay(d, settings, a.dark)
                if name.startswith("search"):
                    for f in ("Time.txt", "Data.txt"):
                        shutil.copy(os.path.join(seed, f), d)
                start = time.perf_counter()
                subprocess.run([exe, "model", tmax], cwd=d, check=True)
                times[name].append(time.perf_counter() - start)
                if name.startswith("search"):
                    rows = len(open(os.path.join(d, "Time.txt")).read().split())
                    last = open(os.path.join(d, "Time.txt")).read().split()[-1]
                    outcome[name] = (open(os.path.join(d, "ReturnMsg.txt")).read(), rows, last)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    base = statistics.median(times["forward 20 days"])
    print(f"{a.rounds} interleaved rounds, median wall time, ratio against the forward run"
          + (" (constant darkness, period=free)" if a.dark else ""))
    for name, t in times.items():
        m = statistics.median(t)
        extra = ""
        if name in outcome:
            msg, rows, last = outcome[name]
            extra = f"   {msg!r}, {rows} rows, last time {last}"
        print(f"  {name:16s} {1e3 * m:8.2f} ms  {m / base:6.3f}x{extra}")
        if name.startswith("search"):
            print(f"  {'':16s} binary {binaries[int(name.split()[1]) - 1]}")


if __name__ == "__main__":
    main()
