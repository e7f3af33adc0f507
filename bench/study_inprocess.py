#!/usr/bin/python3
"""A study through the Python module against the integrations it is made of: a grid of POINTS
values of parameter 1 of the shipped example (240 h, or --tmax, with "ode45" at RelTol 1e-6, no search) by
`kesmor-study run --engine local --jobs N` (in-process, the default), against the sum of the
same points' in-process integration times (kesmor.simulate, one after another in this process)
divided by N. Measured in turns, REPEAT times each; the ratio of the medians is printed (1
means no overhead beyond the integrations), and the study's processor time against the sum.
Beside them, in the same rounds: the same integrations on N threads of one process (what the
machine gives N parallel integrations: its cores, their shared caches, other load) and the fixed
cost, the wall of a study of one point less that point's integration. The study runs as
installed tools do, with their compiled bytecode (kept in a scratch directory).

usage: study_inprocess.py BUILD_DIR [--points N] [--jobs N] [--repeat N] [--search]
  (BUILD_DIR holds python/kesmor*.so)"""

import argparse
import concurrent.futures
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "entrained")


def models(kesmor, values):
    """The models of the grid's points."""
    def numbers(name):
        return [float(x) for x in open(os.path.join(EXAMPLE, name)).read().split()]
    params, states = numbers("Params.txt"), numbers("States.txt")
    pairs = lambda v: [v[k:k + 2] for k in range(0, len(v), 2)]
    light, temperature = pairs(numbers("LD.txt")), pairs(numbers("Temp.txt"))
    return [kesmor.Model([value] + params[1:], states, light=light, temperature=temperature)
            for value in values]


def integrations(kesmor, points, tmax):
    """Seconds of the points' simulate calls alone, summed."""
    total = 0.0
    for model in points:
        start = time.perf_counter()
        kesmor.simulate(model, tmax)
        total += time.perf_counter() - start
    return total


def on_threads(kesmor, points, tmax, jobs):
    """(wall seconds, the calls' own seconds summed) of the points' simulate calls on `jobs`
    threads: the calls take longer side by side than alone (shared caches, other load)."""
    def call(model):
        start = time.perf_counter()
        kesmor.simulate(model, tmax)
        return time.perf_counter() - start
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        calls = sum(pool.map(call, points))
    return time.perf_counter() - start, calls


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
    bytecode = tempfile.TemporaryDirectory(prefix="study-inprocess-bytecode-")  # removed at exit
    env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
    env.update(PYTHONPATH=module_dir, PYTHONPYCACHEPREFIX=bytecode.name)
    values = [0.6 + 0.6 * k / (args.points - 1) for k in range(args.points)]
    points = models(kesmor, values)
    search = "true" if args.search else "false"
    with tempfile.TemporaryDirectory() as scratch:  # compiles the tools' bytecode
        study(1, 1, scratch, search, env, args.tmax)
    sums, threads, fixed, studies = [], [], [], []
    for _ in range(args.repeat):
        sums.append(integrations(kesmor, points, args.tmax))
        threads.append(on_threads(kesmor, points, args.tmax, args.jobs))
        with tempfile.TemporaryDirectory() as scratch:
            studies.append(study(args.points, args.jobs, scratch, search, env, args.tmax))
        with tempfile.TemporaryDirectory() as scratch:
            fixed.append(study(1, 1, scratch, search, env, args.tmax)[0]
                         - integrations(kesmor, points[:1], args.tmax))
    total = statistics.median(sums)
    whole = statistics.median(w for w, _ in studies)
    whole_cpu = statistics.median(c for _, c in studies)
    ratios = sorted(w / (s / args.jobs) for s, (w, _) in zip(sums, studies))
    print(f"{args.points} integrations of {args.tmax:g} h in-process, one after another: {total:.3f} s "
          f"(median of {args.repeat}); / {args.jobs} = {total / args.jobs:.3f} s")
    print(f"kesmor-study --engine local --jobs {args.jobs}"
          f"{' (with the search)' if args.search else ''}: {whole:.3f} s; ratio "
          f"{whole / (total / args.jobs):.2f} (rounds {ratios[0]:.2f} to {ratios[-1]:.2f}); "
          f"{3600 * args.points / whole:.0f} points an hour")
    floor = statistics.median(w for w, _ in threads)
    side_by_side = statistics.median(c for _, c in threads)
    print(f"the integrations alone on {args.jobs} threads: {floor:.3f} s, "
          f"{floor / (total / args.jobs):.2f} times the sum / {args.jobs}; the study "
          f"{whole / floor:.2f} times that")
    print(f"the integrations' own times on {args.jobs} threads, summed: {side_by_side:.3f} s "
          f"({side_by_side / total:.2f} times the sum alone); the study "
          f"{whole / (side_by_side / args.jobs):.2f} times that / {args.jobs}")
    print(f"fixed cost (a study of one point less its integration): "
          f"{1000 * statistics.median(fixed):.1f} ms (rounds {1000 * min(fixed):.1f} to "
          f"{1000 * max(fixed):.1f})")
    print(f"processor time of the study's processes: {whole_cpu:.3f} s, "
          f"{whole_cpu / total:.2f} times the integrations' sum (which other load on the "
          "machine changes less than the wall time)")
    print("rounds (sum / jobs, threads, study wall, study processor):",
          ", ".join(f"{s / args.jobs:.3f} {t:.3f} {w:.3f} {c:.3f}"
                    for s, (t, _), (w, c) in zip(sums, threads, studies)))
    print("load average (1, 5, 15 min) at the end:", " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
