#!/usr/bin/python3
"""A study through the Python module against the integrations it is made of: a grid of POINTS
values of parameter 1 of the shipped example (240 h, or --tmax, with "ode45" at RelTol 1e-6, no
search) by `kesmor-study run --engine local --jobs N` (in-process, the default). Measured in
turns, REPEAT times each, medians and the rounds' range:

  (a) the study's wall time over the sum of the same points' integrations made one after
      another in this process (kesmor.simulate) divided by N;
  (b) the study's wall time over the sum of its points' integration times as they ran inside
      the study, beside each other (timed in C++ around each integration, handed back with the
      point's numbers) divided by N: what the study adds to its integrations;

beside them, in the same rounds: the same integrations on N threads of one process (what the
machine gives N parallel integrations: its cores, their shared caches, other load), the points
on the module's pool in this process (the study without the tool around it) and the fixed
cost, the wall of a study of one point less that point's integration. The study runs as
installed tools do, with their compiled bytecode (kept in a scratch directory). --baseline DIR
runs another copy of the tool (a scripts/ folder) in the same rounds, measured the same way.
--instructions counts instructions instead (callgrind, all threads, --jobs 1): the study's
fixed cost and its cost per point against that of one integration.

usage: study_inprocess.py BUILD_DIR [--points N] [--jobs N] [--repeat N] [--search]
                          [--baseline SCRIPTS_DIR] [--instructions]
  (BUILD_DIR holds python/kesmor*.so)"""

import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "entrained")

# The tool's script, with the integration times of its points summed on their way back from
# the module's pool (or from study_point, for a tool that calls it per point) and written to
# TIMES when the pool is done (or at exit).
TIMED_TOOL = """\
import atexit, sys
sys.path.insert(0, {module_dir!r})
import kesmor
times = [0.0, 0.0]
def add(values):
    if values is not None and "integration_seconds" in values:
        times[0] += values["integration_seconds"]
        times[1] += values["integration_cpu_seconds"]
    return values
def write():
    with open({times!r}, "w") as f:
        f.write(repr(times))
pool, single = getattr(kesmor, "study_points", None), kesmor.study_point
def study_points(points, kind, reference, search, threads, on_values):
    pool(points, kind, reference, search, threads,
         lambda key, values, fault: on_values(key, add(values), fault))
    write()
kesmor.study_points = study_points
kesmor.study_point = lambda *args, **kwargs: add(single(*args, **kwargs))
atexit.register(write)
script = {script!r}
sys.argv[0] = script
with open(script) as f:
    exec(compile(f.read(), script, "exec"), {{"__name__": "__main__", "__file__": script}})
"""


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


def on_pool(kesmor, points, tmax, jobs, search):
    """(wall seconds, the integrations' wall seconds summed) of the points on the module's pool
    (kesmor.study_points) in this process: the study without the tool around it."""
    ops = [int(n) for n in open(os.path.join(EXAMPLE, "model.ops")).read().split()]
    light = [float(x) for x in open(os.path.join(EXAMPLE, "LD.txt")).read().split()]
    schedule = [(light[k], light[k + 1]) for k in range(0, len(light), 2)]
    inside = [0.0]

    def done(key, values, fault):
        inside[0] += values["integration_seconds"]
    entries = ((k, kesmor.PointRuns(model, tmax, ops, 1), tmax / 2, schedule, 0.0)
               for k, model in enumerate(points))
    start = time.perf_counter()
    kesmor.study_points(entries, "grid", None, search, jobs, done)
    return time.perf_counter() - start, inside[0]


def study_file(scratch, points, search, tmax):
    path = os.path.join(scratch, f"grid-{points}.toml")
    with open(path, "w") as f:
        f.write(f'kind = "grid"\nbase = "{EXAMPLE}"\ntmax = {tmax}\nsearch = {search}\n'
                f"[[grid.parameter]]\nnumber = 1\nfrom = 0.6\nto = 1.2\ncount = {points}\n")
    return path


def study(scripts, points, jobs, scratch, search, env, tmax):
    """(wall seconds, its points' integrations' wall seconds summed, and their processor
    seconds) of the whole study made by the tool in `scripts`."""
    times = os.path.join(scratch, "times")
    script = os.path.join(scripts, "kesmor-study")
    code = TIMED_TOOL.format(module_dir=env["PYTHONPATH"], script=script, times=times)
    command = [sys.executable, "-c", code, "run",
               study_file(scratch, points, search, tmax), "--out",
               tempfile.mkdtemp(dir=scratch), "--jobs", str(jobs)]
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    with open(times) as f:
        inside, cpu = eval(f.read())
    return wall, inside, cpu


def instructions(command, env):
    """Instructions callgrind counts over all threads of `command`."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           *command], env=env, capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def count_instructions(scripts, module_dir, env, search, tmax):
    """Prints the study's fixed instructions and those per point against an integration's."""
    few, many = 20, 60
    with tempfile.TemporaryDirectory() as scratch:
        def tool(points):
            return instructions([sys.executable, os.path.join(scripts, "kesmor-study"), "run",
                                 study_file(scratch, points, search, tmax), "--out",
                                 tempfile.mkdtemp(dir=scratch), "--jobs", "1"], env)

        def simulations(count):
            code = (f"import sys; sys.path.insert(0, {module_dir!r}); import kesmor; "
                    f"sys.path.insert(0, {os.path.dirname(__file__)!r}); "
                    "from study_inprocess import models; "
                    f"[kesmor.simulate(m, {tmax}) for m in models(kesmor, [0.6 + 0.6 * k / "
                    f"{many} for k in range({count})])]")
            return instructions([sys.executable, "-c", code], env)
        tool(1)  # compiles the bytecode
        simulations(1)
        per_point = (tool(many) - tool(few)) / (many - few)
        fixed = tool(few) - few * per_point
        integration = (simulations(many) - simulations(few)) / (many - few)
    print(f"{scripts}: instructions (callgrind, all threads, --jobs 1): {fixed / 1e6:.1f}M "
          f"fixed, {per_point / 1e6:.2f}M per point, of which an integration (simulate) takes "
          f"{integration / 1e6:.2f}M: {(per_point - integration) / 1e6:.2f}M per point added")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("build")
    p.add_argument("--points", type=int, default=1000)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--search", action="store_true", help="with the limit-cycle search")
    p.add_argument("--tmax", type=float, default=240, help="hours per run (default 240)")
    p.add_argument("--baseline", metavar="SCRIPTS_DIR",
                   help="another copy of the tool, measured in the same rounds")
    p.add_argument("--instructions", action="store_true",
                   help="count instructions (callgrind) instead of timing")
    args = p.parse_args()
    module_dir = os.path.abspath(os.path.join(args.build, "python"))
    sys.path.insert(0, module_dir)
    import kesmor
    bytecode = tempfile.TemporaryDirectory(prefix="study-inprocess-bytecode-")  # removed at exit
    env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
    env.update(PYTHONPATH=module_dir, PYTHONPYCACHEPREFIX=bytecode.name)
    tools = {"this tool": os.path.join(ROOT, "scripts")}
    if args.baseline:
        tools["baseline"] = os.path.abspath(args.baseline)
    search = "true" if args.search else "false"
    if args.instructions:
        for scripts in tools.values():
            count_instructions(scripts, module_dir, env, search, args.tmax)
        return
    values = [0.6 + 0.6 * k / (args.points - 1) for k in range(args.points)]
    points = models(kesmor, values)
    for scripts in tools.values():
        with tempfile.TemporaryDirectory() as scratch:  # compiles the tools' bytecode
            study(scripts, 1, 1, scratch, search, env, args.tmax)
    sums, threads, pools = [], [], []
    studies, fixed = {name: [] for name in tools}, {name: [] for name in tools}
    for _ in range(args.repeat):
        sums.append(integrations(kesmor, points, args.tmax))
        threads.append(on_threads(kesmor, points, args.tmax, args.jobs))
        pools.append(on_pool(kesmor, points, args.tmax, args.jobs, args.search))
        for name, scripts in tools.items():
            with tempfile.TemporaryDirectory() as scratch:
                studies[name].append(study(scripts, args.points, args.jobs, scratch, search, env,
                                           args.tmax))
            with tempfile.TemporaryDirectory() as scratch:
                wall, inside, _ = study(scripts, 1, 1, scratch, search, env, args.tmax)
                fixed[name].append(wall - inside)
    total, jobs = statistics.median(sums), args.jobs

    def spread(ratios):
        ratios = sorted(ratios)
        return (f"{statistics.median(ratios):.2f} (rounds {ratios[0]:.2f} to "
                f"{ratios[-1]:.2f})")
    print(f"{args.points} integrations of {args.tmax:g} h in-process, one after another: "
          f"{total:.3f} s (median of {args.repeat}); / {jobs} = {total / jobs:.3f} s")
    floor = statistics.median(w for w, _ in threads)
    side_by_side = statistics.median(c for _, c in threads)
    print(f"the integrations alone on {jobs} threads: {floor:.3f} s, "
          f"{floor / (total / jobs):.2f} times the sum / {jobs}; their own times summed "
          f"{side_by_side:.3f} s ({side_by_side / total:.2f} times the sum alone)")
    print(f"the module's pool alone (study_points, in this process): "
          f"{statistics.median(w for w, _ in pools):.3f} s, "
          + spread(w / (i / jobs) for w, i in pools)
          + f" times its integrations' times / {jobs}")
    for name, scripts in tools.items():
        runs = studies[name]
        whole = statistics.median(w for w, _, _ in runs)
        inside = statistics.median(i for _, i, _ in runs)
        inside_cpu = statistics.median(c for _, _, c in runs)
        print(f"{name} ({scripts}): kesmor-study --engine local --jobs {jobs}"
              f"{' (with the search)' if args.search else ''}: {whole:.3f} s, "
              f"{3600 * args.points / whole:.0f} points an hour")
        print(f"  (a) over the integrations one after another / {jobs}: "
              + spread(w / (s / jobs) for s, (w, _, _) in zip(sums, runs)))
        print(f"  (b) over its points' integrations as they ran in it / {jobs}: "
              + spread(w / (i / jobs) for w, i, _ in runs)
              + f"; they summed {inside:.3f} s ({inside / total:.2f} times the sum alone), "
              f"{inside_cpu:.3f} s of processor")
        print(f"  fixed cost (a study of one point less its integration): "
              f"{1000 * statistics.median(fixed[name]):.1f} ms (rounds "
              f"{1000 * min(fixed[name]):.1f} to {1000 * max(fixed[name]):.1f})")
        print("  rounds (sum / jobs, threads, study wall, its integrations / jobs):",
              ", ".join(f"{s / jobs:.3f} {t:.3f} {w:.3f} {i / jobs:.3f}"
                        for s, (t, _), (w, i, _) in zip(sums, threads, runs)))
    print("load average (1, 5, 15 min) at the end:", " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
