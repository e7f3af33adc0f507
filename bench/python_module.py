#!/usr/bin/python3
"""The cost of a run of the shipped example (240 h, "ode45", RelTol 1e-6) from Python through the
module kesmor, against the same integration in-process in C++ (bench_inprocess_run: a run
context copied, then integrateRun) and against one whole kesmor process (hyperfine, its inputs
copied in before each run). Interleaved rounds; each round gives the ratios of its own medians,
and the medians of those ratios are printed.

usage: python_module.py BENCH_BUILD_DIR [--rounds N] [--calls N]
  (BENCH_BUILD_DIR holds kesmor, python/kesmor*.so and bench/bench_inprocess_run)
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "entrained")


def example_model(kesmor):
    def numbers(name):
        return [float(x) for x in open(os.path.join(EXAMPLE, name)).read().split()]
    pairs = lambda v: [v[k:k + 2] for k in range(0, len(v), 2)]
    return kesmor.Model(numbers("Params.txt"), numbers("States.txt"),
                        light=pairs(numbers("LD.txt")), temperature=pairs(numbers("Temp.txt")))


def python_median(kesmor, model, calls):
    seconds = []
    for _ in range(calls):
        start = time.perf_counter()
        kesmor.simulate(model, 240)
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def process_median(kesmor_program, work, runs):
    out = os.path.join(work, "hyperfine.json")
    run_dir = os.path.join(work, "run")
    subprocess.run(["hyperfine", "-N", "--runs", str(runs), "--warmup", "1", "--export-json", out,
                    "--prepare", f"cp -r {EXAMPLE}/. {run_dir}/",
                    f"{kesmor_program} model 240"], cwd=run_dir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return json.load(open(out))["results"][0]["median"]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("build")
    p.add_argument("--rounds", type=int, default=10)
    p.add_argument("--calls", type=int, default=30, help="runs per round and path")
    a = p.parse_args()
    sys.path.insert(0, os.path.join(a.build, "python"))
    import kesmor
    model = example_model(kesmor)
    inprocess = os.path.join(a.build, "bench", "bench_inprocess_run")
    work = tempfile.mkdtemp(prefix="kesmor-bench-")
    os.makedirs(os.path.join(work, "run"))
    try:
        to_cpp, to_process, rows = [], [], []
        for _ in range(a.rounds):
            cpp_seconds, cpp_rows = subprocess.run([inprocess, str(a.calls)], check=True,
                                                   capture_output=True, text=True).stdout.split()
            py = python_median(kesmor, model, a.calls)
            proc = process_median(os.path.abspath(os.path.join(a.build, "kesmor")), work, a.calls)
            to_cpp.append(py / float(cpp_seconds))
            to_process.append(py / proc)
            rows.append((py, float(cpp_seconds), proc))
        print(f"rows per run {cpp_rows}, {a.rounds} rounds of {a.calls} runs per path")
        print("round  python_ms  cpp_inprocess_ms  process_ms")
        for k, (py, cpp, proc) in enumerate(rows):
            print(f"{k:5d}  {py * 1e3:9.3f}  {cpp * 1e3:16.3f}  {proc * 1e3:10.3f}")
        print(f"python / C++ in-process: median {statistics.median(to_cpp):.3f} "
              f"(range {min(to_cpp):.3f} to {max(to_cpp):.3f})")
        print(f"python / whole process:  median {statistics.median(to_process):.3f} "
              f"(range {min(to_process):.3f} to {max(to_process):.3f})")
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
