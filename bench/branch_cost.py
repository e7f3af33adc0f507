#!/usr/bin/python3
"""The cost of a branch against one limit-cycle search from the same start, whole processes
timed by hyperfine in interleaved rounds: kesmor-branch follows the shipped example's free
orbit in constant darkness along parameter 44 far enough for 200 points or more, and kesmor
searches the free orbit (bvp4c, period=free) seeded by the same found orbit, which each run
gets afresh (the search deletes its seed).

usage: branch_cost.py KESMOR KESMOR_BRANCH [--rounds N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

from branch_common import found_orbit, lay, read_branch

PARAMETER, TARGET = "44", "3000"


def hyperfine(command, prepare, runs, export):
    subprocess.run(["hyperfine", "-N", "--style", "none", "--runs", str(runs), "--prepare",
                    prepare, "--export-json", export, command], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return json.load(open(export))["results"][0]["times"]


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kesmor")
    p.add_argument("branch")
    p.add_argument("--rounds", type=int, default=10)
    a = p.parse_args()
    kesmor, branch = os.path.abspath(a.kesmor), os.path.abspath(a.branch)
    with tempfile.TemporaryDirectory(prefix="kesmor-cost-") as scratch:
        start = os.path.join(scratch, "start")
        found_orbit(kesmor, start, dark=True)
        out = os.path.join(scratch, "Branch.txt")
        branch_cmd = f"{branch} {start} --parameter {PARAMETER} --to {TARGET} --out {out}"
        search = os.path.join(scratch, "search")
        lay(search, ["solver=bvp4c", "NMax=1000", "period=free"], True)
        # The search's inputs as a run reads and deletes them, laid out again before each run.
        prepare = (f"sh -c 'cp {start}/Time.txt {start}/Data.txt {start}/Params.txt "
                   f"{start}/States.txt {start}/LD.txt {search}/ && "
                   f"printf \"solver=bvp4c\\nNMax=1000\\nperiod=free\\n\" > {search}/Settings.txt'")
        search_cmd = f"sh -c 'cd {search} && exec {kesmor} model 24'"
        times = {"branch": [], "search": []}
        export = os.path.join(scratch, "times.json")
        for _ in range(a.rounds):
            times["branch"] += hyperfine(branch_cmd, "true", 3, export)
            times["search"] += hyperfine(search_cmd, prepare, 3, export)
        points = len(read_branch(out))
        message = open(os.path.join(search, "ReturnMsg.txt")).read()
    b, s = statistics.median(times["branch"]), statistics.median(times["search"])
    print(f"{a.rounds} interleaved rounds of 3 runs each, median wall time (hyperfine)")
    print(f"  branch (parameter {PARAMETER} to {TARGET}): {points} points, {b * 1e3:.1f} ms")
    print(f"  search (period=free, seeded by the found orbit): {s * 1e3:.1f} ms ({message})")
    print(f"  branch / search: {b / s:.1f}; per 200 points: {b / s * 200 / points:.1f} "
          f"(bound 40)")
    return 0 if points >= 200 and b / s <= 40 else 1


if __name__ == "__main__":
    sys.exit(main())
