"""Pictures of what a found orbit tells beyond itself: the light response of PRC.txt over one
cycle (with a prc study's direct shifts per unit of light beside it) and the largest relative
sensitivities of Sensitivity.txt as bars."""

import os

import numpy as np

from . import plots

PULSES = "#c0392b"


def _table(path):
    """(header, rows) of a tab-separated file of numbers; PlotError when it is missing."""
    if not os.path.isfile(path):
        raise plots.PlotError(f"{path} is missing: it is written by a search with "
                              + ("prc=1" if path.endswith("PRC.txt") else "sensitivity=1"))
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t") if lines and not lines[0][:1].isdigit() else None
    rows = np.array([[float(v) for v in line.split("\t")] for line in lines[1 if header else 0:]
                     if line.strip()], ndmin=2)
    return header, rows


def study_shifts(study, rows, t0, period):
    """(phase in the orbit's clock, shift per unit of light and hour) of every point of a prc
    study with a shift: each pulse at its midpoint, hours after the orbit's first time."""
    phases, scaled = [], []
    for key, point in enumerate(study.points):
        row = rows.get(key, {})
        if not row.get("shift"):
            continue
        middle = study.pulse_start + point["pulse_time"] + study.duration / 2
        phases.append((middle - t0) % period)
        scaled.append(float(row["shift"]) / (study.pulse_light * study.duration))
    return np.array(phases), np.array(scaled)


def prc(directory, study=None, rows=None, size=(800, 450)):
    """The light response of `directory`/PRC.txt against the hours after the orbit's start; with
    a prc study, its direct shifts scaled by each pulse's light amount (light times hours)."""
    _, table = _table(os.path.join(directory, "PRC.txt"))
    t = table[:, 0]
    t0, period = t[0], t[-1] - t[0]
    fig = plots.new_figure(size)
    ax = fig.add_subplot(1, 1, 1)
    ax.plot(t - t0, table[:, 1], color="k", label="infinitesimal (PRC.txt)")
    if study is not None:
        x, y = study_shifts(study, rows, t0, period)
        ax.plot(x, y, "o", color=PULSES, label=f"direct pulses of light {study.pulse_light:g} "
                                                  f"for {study.duration:g} h, per light-hour")
        ax.legend(fontsize=8, loc="best")
    ax.axhline(0, color="#888888", linewidth=0.6)
    ax.set_xlim(0, period)
    ax.set_xlabel(f"hours after the orbit's start (period {period:.6g} h)")
    ax.set_ylabel("light response (h advance\nper unit light per hour)")
    fig.subplots_adjust(left=0.16, right=0.98, top=0.96, bottom=0.13)
    return fig


def sensitivity(directory, state=1, count=20, size=(900, 420)):
    """The `count` largest |relative sensitivities| of Sensitivity.txt as bars by parameter
    number: (p/T) dT/dp of a free orbit, p dt_peak/dp of state `state` of an entrained one."""
    header, table = _table(os.path.join(directory, "Sensitivity.txt"))
    if header is None:
        raise plots.PlotError(f"{directory}/Sensitivity.txt has no header line")
    free = "relative" in header
    column = "relative" if free else f"peak_{state}"
    if column not in header:
        raise plots.PlotError(f"Sensitivity.txt has no column {column}")
    values = table[:, header.index(column)]
    numbers = table[:, 0].astype(int)
    finite = np.isfinite(values)
    if not finite.any():
        raise plots.PlotError(f"state {state} does not oscillate on the orbit: no peak to shift")
    chosen = np.argsort(-np.abs(np.where(finite, values, 0)))[:count]
    chosen = chosen[np.argsort(numbers[chosen])]
    fig = plots.new_figure(size)
    ax = fig.add_subplot(1, 1, 1)
    colours = ["#2471a3" if v >= 0 else PULSES for v in values[chosen]]
    ax.bar(range(len(chosen)), values[chosen], color=colours)
    ax.set_xticks(range(len(chosen)), [f"P{n}" for n in numbers[chosen]], fontsize=8)
    ax.axhline(0, color="#888888", linewidth=0.6)
    ax.set_xlabel("parameter")
    ax.set_ylabel("(p/T) dT/dp" if free else f"p dt_peak/dp of y({state}) (h, + later)")
    ax.set_title(f"the {len(chosen)} largest relative "
                 + ("period sensitivities" if free else f"peak-time sensitivities of state {state}"),
                 fontsize=10)
    fig.subplots_adjust(left=0.1, right=0.98, top=0.9, bottom=0.13)
    return fig
