#!/usr/bin/python3
"""The cost of a study against the runs it is made of: a grid of POINTS values of parameter 1
of the shipped example (240 h with "ode45" at RelTol 1e-6) by `kesmor-study run --engine local
--jobs N`, against the same POINTS runs made one after another (fresh directory, input files,
the program) divided by N. The two are measured in turns, REPEAT times each; the ratio of the
medians is printed (1 means no overhead beyond the runs themselves), for the wall time and for
the processor time of all processes involved, which other load on the machine does not change."""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "entrained")


def _cpu():
    """Processor seconds of this process and its finished children."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def timed(work, *args):
    """(wall seconds, processor seconds) of `work(*args)`."""
    wall, cpu = time.perf_counter(), _cpu()
    work(*args)
    return time.perf_counter() - wall, _cpu() - cpu


def single_runs(kesmor, values, scratch):
    params = open(os.path.join(EXAMPLE, "Params.txt")).read().split()
    for k, value in enumerate(values):
        work = os.path.join(scratch, f"single-{k}")
        shutil.copytree(EXAMPLE, work)
        with open(os.path.join(work, "Params.txt"), "w") as f:
            f.write("\n".join([repr(value)] + params[1:]) + "\n")
        subprocess.run([kesmor, "model", "240"], cwd=work, check=True)


def study(kesmor, points, jobs, scratch, search):
    path = os.path.join(scratch, "grid.toml")
    with open(path, "w") as f:
        f.write(f'kind = "grid"\nbase = "{EXAMPLE}"\ntmax = 240\nsearch = {search}\n'
                f"[[grid.parameter]]\nnumber = 1\nfrom = 0.6\nto = 1.2\ncount = {points}\n")
    out = tempfile.mkdtemp(dir=scratch)
    subprocess.run([os.path.join(ROOT, "scripts", "kesmor-study"), "run", path, "--out", out,
                    "--jobs", str(jobs), "--kesmor", kesmor], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--kesmor", default=os.path.join(ROOT, "build", "kesmor"))
    p.add_argument("--points", type=int, default=1000)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--search", action="store_true", help="with the limit-cycle search")
    args = p.parse_args()
    values = [0.6 + 0.6 * k / (args.points - 1) for k in range(args.points)]
    singles, studies = [], []
    for _ in range(args.repeat):
        with tempfile.TemporaryDirectory() as scratch:
            singles.append(timed(single_runs, args.kesmor, values, scratch))
        with tempfile.TemporaryDirectory() as scratch:
            studies.append(timed(study, args.kesmor, args.points, args.jobs, scratch,
                                 "true" if args.search else "false"))
    single, whole = (statistics.median(w for w, _ in m) for m in (singles, studies))
    single_cpu, whole_cpu = (statistics.median(c for _, c in m) for m in (singles, studies))
    print(f"{args.points} single runs one after another: {single:.2f} s, {single_cpu:.2f} s "
          f"of processor (medians of {args.repeat}); / {args.jobs} = {single / args.jobs:.2f} s")
    print(f"kesmor-study --engine local --jobs {args.jobs}"
          f"{' (with the search)' if args.search else ''}: {whole:.2f} s, {whole_cpu:.2f} s "
          f"of processor; ratio {whole / (single / args.jobs):.2f} (processor "
          f"{whole_cpu / single_cpu:.2f}); {3600 * args.points / whole:.0f} points an hour")


if __name__ == "__main__":
    main()
