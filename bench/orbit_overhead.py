#!/usr/bin/python3
"""What prc=1 and sensitivity=1 add to the whole process of a limit-cycle search on the shipped
example, in interleaved rounds: the free-running orbit in constant darkness (period=free) with
and without both settings, and the orbit entrained by 12:12 with and without sensitivity=1.
Each search starts from a copy of the same seed, 24 h of a run at RelTol 1e-9 (maxStep 0.5);
in constant darkness without the temperature schedule.

usage: orbit_overhead.py KESMOR [OTHER_KESMOR ...] [--rounds N]
Prints the median wall time of each and the ratio with the settings to without, per binary (all
binaries' runs interleaved in the same rounds, the seeds made by the first); exits with status 1
when a search did not find its orbit.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from search_process import lay  # the example laid out with settings, dark or not


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("kesmor", nargs="+")
    p.add_argument("--rounds", type=int, default=30)
    a = p.parse_args()
    binaries = [os.path.abspath(k) for k in a.kesmor]
    scratch = tempfile.mkdtemp(prefix="kesmor-orbit-overhead-")
    search = ["solver=bvp4c", "NMax=1000"]
    cases = {
        "free": (True, search + ["period=free"]),
        "free, prc=1 sensitivity=1": (True, search + ["period=free", "prc=1", "sensitivity=1"]),
        "entrained": (False, search),
        "entrained, sensitivity=1": (False, search + ["sensitivity=1"]),
    }
    jobs = {(b, name): case for b in binaries for name, case in cases.items()}
    times = {job: [] for job in jobs}
    found = True
    try:
        seeds = {}
        for dark in (True, False):
            seed = os.path.join(scratch, f"seed-{dark}")
            lay(seed, ["solver=ode45", "relt=1e-9", "abst=1e-12", "maxStep=0.5", "refine=1"], dark)
            subprocess.run([binaries[0], "model", "24"], cwd=seed, check=True)
            seeds[dark] = seed
        for _ in range(a.rounds):
            for (kesmor, name), (dark, settings) in jobs.items():
                d = os.path.join(scratch, "run")
                lay(d, settings, dark)
                for f in ("Time.txt", "Data.txt"):
                    shutil.copy(os.path.join(seeds[dark], f), d)
                start = time.perf_counter()
                subprocess.run([kesmor, "model", "24"], cwd=d, check=True)
                times[kesmor, name].append(time.perf_counter() - start)
                with open(os.path.join(d, "ReturnMsg.txt")) as f:
                    found = found and f.read() == "Limit cycle found successfully!"
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{a.rounds} interleaved rounds, median wall time of the whole process")
    for kesmor in binaries:
        medians = {name: statistics.median(times[kesmor, name]) for name in cases}
        if len(binaries) > 1:
            print(kesmor)
        for name, m in medians.items():
            print(f"  {name:28s} {1e3 * m:8.2f} ms")
        print(f"  free: with both settings "
              f"{medians['free, prc=1 sensitivity=1'] / medians['free']:.3f}x")
        print(f"  entrained: with sensitivity=1 "
              f"{medians['entrained, sensitivity=1'] / medians['entrained']:.3f}x")
    sys.exit(0 if found else 1)


if __name__ == "__main__":
    main()
