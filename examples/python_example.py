#!/usr/bin/python3
"""The shipped example through the Python module kesmor: a simulation of 240 h under 12:12
light/dark, its entrained orbit, the free-running orbit in constant darkness, pictures drawn
with kesmor-plot's functions, and the five parameters to which the free period is most
sensitive.

usage: python_example.py [OUTDIR]   (the pictures go to OUTDIR, default the current directory;
                                     the module must be importable: see README.md)"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))  # kesmor-plot's package

import kesmor  # noqa: E402
from kesmor_tools import plots  # noqa: E402


class Samples:
    """Rows of times and outputs as kesmor-plot's functions read a run: time, light, column."""

    def __init__(self, time, outputs, numbers, light=None):
        self.time, self.light = time, light
        self._columns = dict(zip(numbers, np.asarray(outputs).T))

    def column(self, number):
        return self._columns[number]


def numbers(name):
    return np.loadtxt(os.path.join(HERE, "entrained", name)).ravel()


def last_day(r):
    """The seed of a search: the last 24 h of a simulation that recorded the 19 states."""
    keep = r.time >= r.time[-1] - 24
    return r.time[keep], r.outputs[keep]


def main(outdir="."):
    params, states = numbers("Params.txt"), numbers("States.txt")
    light = numbers("LD.txt").reshape(-1, 2)
    temperature = numbers("Temp.txt").reshape(-1, 2)

    # 1. The run of the shipped example: 240 h with "ode45", the 19 states recorded.
    model = kesmor.Model(params, states, light=light, temperature=temperature)
    r = kesmor.simulate(model, 240, method="ode45", rtol=1e-6, atol=1e-9)
    print(f"simulated {len(r.time)} rows to t = {r.time[-1]:g} h, "
          f"{r.stats[0]['steps']} steps{': ' + r.message if r.message else ''}")
    run = Samples(r.time, r.outputs, r.output_numbers, r.light[:, 0])
    plots.save(plots.timeseries(run, [1, 5, 14], size=(900, 420)),
               os.path.join(outdir, "timeseries.png"))

    # 2. Its orbit entrained by the light/dark cycle, seeded by the last day.
    entrained = kesmor.find_orbit(model, last_day(r), period="forced")
    print(f"entrained orbit: {entrained.outcome} period {entrained.period:g} h, largest "
          f"Floquet modulus {abs(entrained.floquet[0]):.6f}")

    # 3. The free-running orbit in constant darkness, seeded by the last day of a dark run.
    dark = kesmor.Model(params, states, light=[[0, 0]], temperature=temperature)
    d = kesmor.simulate(dark, 240)
    free = kesmor.find_orbit(dark, last_day(d), period="free")
    print(f"free-running orbit: {free.outcome} period {free.period:.6f} h")
    for name, orbit in (("entrained", entrained), ("free", free)):
        samples = Samples(orbit.time, orbit.states, r.output_numbers)
        plots.save(plots.phase_portrait(samples, 1, 14),
                   os.path.join(outdir, f"orbit_{name}.png"))

    # 4. The free period's five largest relative sensitivities (p/T) dT/dp.
    columns, table = free.sensitivities
    relative = table[:, columns.index("relative")]
    print("largest relative sensitivities of the free period, (p/T) dT/dp:")
    for k in np.argsort(-np.abs(relative))[:5]:
        print(f"  parameter {int(table[k, 0]):2d}: {relative[k]:+.4f}")


if __name__ == "__main__":
    main(*sys.argv[1:2])
