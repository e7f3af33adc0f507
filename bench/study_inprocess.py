#!/usr/bin/python3
"""A study through the Python module against the integrations it is made of: a grid of POINTS
values of parameter 1 of the shipped example (240 h, or --tmax, with "ode45" at RelTol 1e-6, no search) by
`kesmor-study run --engine local --jobs N` (in-process, the default), against the sum of the
same points' in-process integration times (kesmor.simulate, one after another in this process)
divided by N. Measured in turns, REPEAT times each; the ratio of the medians is printed (1
means no overhead beyond the integrations), and the study's processor time against the sum.

usage: study_inprocess.py BUILD_DIR [--points N] [--jobs N] [--repeat N] [--search]
  (BUILD_DIR holds python/kesmor*.so)"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "entrained")


def integrations(kesmor, values, tmax):
    """Seconds of the points' simulate calls alone, summed."""
    def numbers(name):
        return [float(x) for x in open(os.path.join(EXAMPLE, name)).read().split()]
    params, states = numbers("Params.txt"), numbers("States.txt")
    pairs = lambda v: [v[k:k + 2] for k in range(0, len(v), 2)]
    light, temperature = pairs(numbers("LD.txt")), pairs(numbers("Temp.txt"))
    total = 0.0
    for value in values:
        model = kesmor.Model([value] + params[1:], states, light=light, temperature=temperature)
        start = time.perf_counter()
        kesmor.simulate(model, tmax)
        total += time.perf_counter() - start
    return total


def _children_cpu():
    use = resource.getrusage(resource.RUSAGE_CHILDREN)
    return use.ru_utime + use.ru_stime


def study(points, jobs, scratch, search, env, tmax):
    """(wall seconds, processor seconds of all its processes) of the whole study."""
    path = os.path.join(scratch, "grid.toml")
    with open(path, "w") as f:
        f.write(f'kind = "grid"\nbase = "{EXAMPLE}"\ntmax = {tmax}\nsearch = {search}\n'
                f"[[grid.parameter]]\nnumber = 1\nfrom = 0.6\nto = 1.2\ncount = {points}\n")
    out = tempfile.mkdtemp(dir=scratch)
    start, cpu = time.perf_counter(), _children_cpu()
    subprocess.run([os.path.join(ROOT, "scripts", "kesmor-study"), "run", path, "--out", out,
                    "--jobs", str(jobs)], check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start, _children_cpu() - cpu


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("build")
    p.add_argument("--points", type=int, default=1000)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--search", action="store_true", help="with the limit-cycle search")
    p.add_argument("--tmax", type=float, default=240, help="hours per run (default 240)")
    args = p.parse_args()
    module_dir = os.path.abspath(os.path.join(args.build, "python"))
    sys.path.insert(0, module_dir)
    import kesmor
    env = {**os.environ, "PYTHONPATH": module_dir}
    values = [0.6 + 0.6 * k / (args.points - 1) for k in range(args.points)]
    sums, studies = [], []
    for _ in range(args.repeat):
        sums.append(integrations(kesmor, values, args.tmax))
        with tempfile.TemporaryDirectory() as scratch:
            studies.append(study(args.points, args.jobs, scratch,
                                 "true" if args.search else "false", env, args.tmax))
    total = statistics.median(sums)
    whole = statistics.median(w for w, _ in studies)
    whole_cpu = statistics.median(c for _, c in studies)
    print(f"{args.points} integrations of {args.tmax:g} h in-process, one after another: {total:.3f} s "
          f"(median of {args.repeat}); / {args.jobs} = {total / args.jobs:.3f} s")
    print(f"kesmor-study --engine local --jobs {args.jobs}"
          f"{' (with the search)' if args.search else ''}: {whole:.3f} s; ratio "
          f"{whole / (total / args.jobs):.2f}; {3600 * args.points / whole:.0f} points an hour")
    print(f"processor time of the study's processes: {whole_cpu:.3f} s, "
          f"{whole_cpu / total:.2f} times the integrations' sum (which other load on the "
          "machine changes less than the wall time)")
    print("rounds (sum / jobs, study wall, study processor):",
          ", ".join(f"{s / args.jobs:.3f} {w:.3f} {c:.3f}" for s, (w, c) in zip(sums, studies)))


if __name__ == "__main__":
    main()
