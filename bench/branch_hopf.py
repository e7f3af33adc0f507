#!/usr/bin/python3
"""The oscillating range of the shipped example in constant darkness along parameters 1, 6 and
44: kesmor-branch continues the free orbit down and up; each end it finds as a Hopf point (H) is
compared with an independent computation from the model's right-hand side alone
(bench/branch_model): the steady state by Newton's method on central differences in numpy
(SciPy's root finder where it stalls), its Jacobian by the same differences, its eigenvalues by numpy, and the parameter where the complex pair's real
part vanishes by Brent's method. Also how continuous each branch is: the largest step in the
parameter (relative) and in the period (hours) between neighbouring points.

usage: branch_hopf.py KESMOR KESMOR_BRANCH BRANCH_MODEL
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import optimize

from branch_common import found_orbit, read_branch

CASES = {1: (0.05, 30.0), 6: (0.001, 3.0), 44: (0.001, 10.0)}  # parameter: (down to, up to)


class Model:
    """f(x, p) of the example in darkness with parameter k at p, through branch_model."""

    def __init__(self, exe, params, k):
        self.process = subprocess.Popen([exe, params, str(k)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def f(self, x, p):
        self.process.stdin.write(" ".join(repr(v) for v in [p, *x]) + "\n")
        self.process.stdin.flush()
        return np.array([float(v) for v in self.process.stdout.readline().split()])

    def jacobian(self, x, p):
        J = np.empty((len(x), len(x)))
        for j in range(len(x)):
            h = 1e-6 * max(abs(x[j]), 1e-6)
            up, down = x.copy(), x.copy()
            up[j] += h
            down[j] -= h
            J[:, j] = (self.f(up, p) - self.f(down, p)) / (2 * h)
        return J

    def steady_state(self, x, p):
        """Newton's method on f(x, p) = 0 from x, SciPy's root finder where it stalls."""
        x = np.array(x, dtype=float)
        for _ in range(30):
            step = np.linalg.solve(self.jacobian(x, p), self.f(x, p))
            x -= step
            if np.max(np.abs(step) / np.maximum(np.abs(x), 1e-12)) < 1e-13:
                return x
        r = optimize.root(lambda v: self.f(v, p), x, jac=lambda v: self.jacobian(v, p))
        if not r.success:
            raise RuntimeError(f"no steady state at {p}: {r.message}")
        return r.x

    def hopf_measure(self, x, p):
        """The largest real part of a complex pair of the steady state's eigenvalues at p."""
        lam = np.linalg.eigvals(self.jacobian(self.steady_state(x, p), p))
        return max(l.real for l in lam if abs(l.imag) > 1e-9)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    kesmor, branch, model_exe = (os.path.abspath(a) for a in sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="kesmor-hopf-") as scratch:
        run = os.path.join(scratch, "dark")
        found_orbit(kesmor, run, dark=True)
        print("parameter  direction  points  end  located          independent       relative"
              "   largest step: parameter  period (h)")
        worst = 0.0
        for k, targets in CASES.items():
            model = Model(model_exe, os.path.join(run, "Params.txt"), k)
            for direction, target in zip(("down", "up"), targets):
                out = os.path.join(scratch, f"p{k}_{direction}.txt")
                status = subprocess.run([branch, run, "--parameter", str(k), "--to", str(target),
                                         "--out", out]).returncode
                rows = read_branch(out)
                last = rows[-1]
                p = [r["parameter"] for r in rows]
                steps = max(abs(b - a) / abs(a) for a, b in zip(p, p[1:]))
                periods = [r["period"] for r in rows]
                jump = max(abs(b - a) for a, b in zip(periods, periods[1:]))
                if last["label"] != "H":
                    print(f"{k:9}  {direction:9}  {len(rows):6}  {last['label']:3}  "
                          f"(status {status}, no Hopf point before {target})"
                          f"   {steps:22.3g}  {jump:10.3g}")
                    continue
                x = np.array([last[f"min_{i}"] for i in range(1, 20)])
                p_h = last["parameter"]
                a, b = p_h * (1 - 1e-3), p_h * (1 + 1e-3)
                independent = optimize.brentq(lambda q: model.hopf_measure(x, q), a, b,
                                              xtol=1e-14, rtol=1e-13)
                relative = abs(p_h - independent) / abs(independent)
                worst = max(worst, relative)
                print(f"{k:9}  {direction:9}  {len(rows):6}  H    {p_h:.12g}  {independent:.12g}"
                      f"  {relative:9.2e}  {steps:22.3g}  {jump:10.3g}")
        print(f"largest relative difference of a Hopf point: {worst:.2e} (bound 1e-4)")
        return 0 if worst < 1e-4 else 1


if __name__ == "__main__":
    sys.exit(main())
