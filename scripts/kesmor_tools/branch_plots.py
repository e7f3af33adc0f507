"""kesmor-plot branch: the bifurcation diagram of a Branch.txt that kesmor-branch wrote."""

import os

import numpy as np

from . import files, plots

#: The labels of special points, as Branch.txt writes them, and what they mean.
LABELS = {"LP": "fold", "H": "Hopf", "PD": "period doubling", "NS": "torus", "EP": "end"}


def read_branch(path):
    """The columns of a Branch.txt as arrays (NaN where it writes "-"), and its labels."""
    try:
        lines = files.read_text(path).splitlines()
    except files.UnreadableFile as e:
        raise plots.PlotError(str(e)) from None
    except OSError as e:
        raise plots.PlotError(f"{path}: {e.strerror}") from None
    if not lines or not lines[0].startswith("parameter\tperiod"):
        raise plots.PlotError(f"{path} is no Branch.txt of kesmor-branch (its header is missing)")
    names = lines[0].split("\t")
    rows = [line.split("\t") for line in lines[1:] if line]
    if not rows or any(len(r) != len(names) for r in rows):
        raise plots.PlotError(f"{path} holds no branch points, or lines of another length")
    columns = {}
    for k, name in enumerate(names):
        values = [r[k] for r in rows]
        try:
            columns[name] = values if name == "label" else np.array(
                [np.nan if v == "-" else float(v) for v in values])
        except ValueError:
            raise plots.PlotError(f"{path}: the column {name} holds text that is not a "
                                  "number") from None
    return columns


def _runs(stable):
    """(start, end) index ranges, end included, over which stability does not change; the
    last point of each range starts the next, so that the curve has no gap."""
    runs, start = [], 0
    for k in range(1, len(stable)):
        if stable[k] != stable[k - 1]:
            runs.append((start, k - 1))
            start = k - 1
    runs.append((start, len(stable) - 1))
    return runs


def branch_diagram(paths, state=1, size=(800, 700)):
    """Amplitude (max - min) of `state` over the parameter, stable solid and unstable dashed,
    the special points marked and labelled; the period over the parameter beneath. `paths`
    names one Branch.txt or several (say the two directions from one start), drawn together."""
    paths = [paths] if isinstance(paths, str) else list(paths)
    if not 1 <= state <= 19:
        raise plots.PlotError(f"state {state} does not exist: the states are 1 to 19")
    fig = plots.new_figure(size)
    top, bottom = fig.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [3, 2]})
    for path in paths:
        _draw(top, bottom, read_branch(path), state)
    top.set_ylabel(f"amplitude of y({state})")
    bottom.set_ylabel("period (h)")
    bottom.set_xlabel("parameter")
    for ax in (top, bottom):
        ax.grid(alpha=0.3)
    top.set_title(", ".join(os.path.basename(p) for p in paths) + ": solid stable, dashed "
                  "unstable; " + ", ".join(f"{k} {v}" for k, v in LABELS.items()), fontsize=8)
    fig.tight_layout()
    return fig


def _draw(top, bottom, b, state):
    p = b["parameter"]
    amplitude = b[f"max_{state}"] - b[f"min_{state}"]
    stable = b["stable"] == 1
    for ax, y in ((top, amplitude), (bottom, b["period"])):
        for start, end in _runs(stable):
            ax.plot(p[start:end + 1], y[start:end + 1], color="#1f4e79", lw=1.6,
                    ls="-" if stable[end] else "--")
    for k, label in enumerate(b["label"]):
        if label not in LABELS:
            continue
        for ax, y in ((top, amplitude), (bottom, b["period"])):
            if np.isnan(y[k]):
                continue
            ax.plot(p[k], y[k], "o", color="#c0392b" if label != "EP" else "#7f7f7f", ms=5)
            ax.annotate(label, (p[k], y[k]), textcoords="offset points", xytext=(4, 4),
                        fontsize=8)


def tongue(paths, size=(700, 560)):
    """The region of 1:1 entrainment in the plane of the cycle's period and its light (or its
    photoperiod), from the folds that kesmor-branch --follow-fold wrote (the lower edge along the
    light, then the upper one back): shaded inside, the edges drawn, the start's value marked."""
    paths = [paths] if isinstance(paths, str) else list(paths)
    fig = plots.new_figure(size)
    ax = fig.subplots()
    for path in paths:
        b = read_branch(path)
        folds = [k for k, label in enumerate(b["label"]) if label == "LP"]
        if len(folds) < 2:
            raise plots.PlotError(f"{path} holds no edges of entrainment (lines labelled LP of "
                                  "kesmor-branch --follow-fold)")
        period, light = b["period"][folds], b["parameter"][folds]
        ax.fill(period, light, color="#9ecae1", alpha=0.6, lw=0)
        half = len(folds) // 2  # the lower edge, then the upper one back
        for edge in (slice(0, half), slice(half, None)):
            ax.plot(period[edge], light[edge], color="#1f4e79", lw=1.6)
        ax.plot(period[[0, -1]], light[[0, -1]], "o", color="#c0392b", ms=5)
    ax.set_xlabel("period of the light/dark cycle T (h)")
    ax.set_ylabel("light (or photoperiod, h)")  # Branch.txt does not say which was followed
    ax.grid(alpha=0.3)
    ax.set_title(", ".join(os.path.basename(p) for p in paths)
                 + ": 1:1 entrainment inside, folds of cycles on the edges", fontsize=8)
    fig.tight_layout()
    return fig
