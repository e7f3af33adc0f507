#!/usr/bin/python3
"""Recomputes rows of the example studies from long forward runs of their own, independently of
the study tool's measurements: peaks of y(1) over the last days of a run of 100 days at RelTol
1e-9 (8 output points a step), the phase from lights-on, the peak-to-trough swing, and for a
pulse of the response curve the shift of the peaks 20 days after it against the run without it.

Usage: bench/study_rows_check.py STUDY_DIR KIND POINT [POINT ...]
(KIND grid, tcycle or prc; STUDY_DIR a finished `kesmor-study run` of examples/studies/KIND.toml)
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from kesmor_tools.study import load  # noqa: E402

KESMOR = os.environ.get("KESMOR", os.path.join(ROOT, "build", "kesmor"))
DAYS = 100


def run(files, tmax):
    """Time and y(1) of a forward run of `files` (the study's inputs of a point) to `tmax`."""
    d = tempfile.mkdtemp()
    try:
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        settings = [line for line in files["Settings.txt"].splitlines()
                    if not line.startswith(("relt=", "abst=", "refine="))]
        with open(os.path.join(d, "Settings.txt"), "w") as f:
            f.write("\n".join(settings + ["relt=1e-9", "abst=1e-12", "refine=8"]) + "\n")
        subprocess.run([KESMOR, "model", repr(float(tmax))], cwd=d, check=True)
        return np.loadtxt(os.path.join(d, "Time.txt")), np.loadtxt(os.path.join(d, "Data.txt"))[:, 0]
    finally:
        shutil.rmtree(d)


def peaks(t, y):
    k = 1 + np.nonzero((y[1:-1] > y[:-2]) & (y[1:-1] >= y[2:]) & (y[1:-1] > (y.min() + y.max()) / 2))[0]
    t0, t1, t2 = t[k - 1], t[k], t[k + 1]
    d1, d2 = (y[k] - y[k - 1]) / (t1 - t0), (y[k + 1] - y[k]) / (t2 - t1)
    c = (d2 - d1) / (t2 - t0)
    return (t0 + t1) / 2 - d1 / (2 * c)


def main():
    out, kind, points = sys.argv[1], sys.argv[2], [int(p) for p in sys.argv[3:]]
    study = load(os.path.join(ROOT, "examples", "studies", kind + ".toml"))
    with open(os.path.join(out, "results.csv"), newline="") as f:
        rows = {int(r["point"]): r for r in csv.DictReader(f)}
    for k in points:
        point, row = study.points[k], rows[k]
        files = study.inputs(point)
        if kind == "prc":
            # The same pulse, then 20 free days; the shift of the last peak against no pulse.
            tmax = study.release + study.cycle + 24 * 20
            t, y = run(files, tmax)
            ref_files = dict(files)
            from kesmor_tools.study import write_schedule
            ref_files["LD.txt"] = write_schedule(study.entrainment)
            tr, yr = run(ref_files, tmax)
            late = t > tmax - 72
            p, pr = peaks(t[late], y[late]), peaks(tr[tr > tmax - 72], yr[tr > tmax - 72])
            shift = pr[-1] - p[-1]
            print(f"prc point {k} (pulse {point['pulse_time']:g} h): shift {shift:.4f} h "
                  f"(row {row['shift']}), free period {np.diff(p).mean():.5f} h "
                  f"(row {row['period']}), amplitude {y[late].max() - y[late].min():.4f} "
                  f"(row {row['amplitude']})")
            continue
        if kind == "tcycle":
            T, pp = point["T"], point["photoperiod"]
            cycles = int(24 * DAYS / T)
            files["LD.txt"] = "".join(f"{c * T!r} {study.light!r}\n{c * T + pp!r} 0\n"
                                      for c in range(cycles + 1))
            tmax, day = cycles * T, T
        else:
            tmax, day = 24.0 * DAYS, 24.0
            files["LD.txt"] = "".join(f"{24 * d} 1\n{24 * d + 12} 0\n" for d in range(DAYS + 1))
        t, y = run(files, tmax)
        late = t >= tmax - 3 * day
        p = peaks(t[late], y[late])
        print(f"{kind} point {k} {point}: period {np.diff(p).mean():.5f} h (row {row['period']}), "
              f"phase {p[-1] % day:.4f} h (row {row['phase']}), "
              f"amplitude {y[late].max() - y[late].min():.5f} (row {row['amplitude']})")


if __name__ == "__main__":
    main()
