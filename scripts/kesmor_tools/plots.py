"""The pictures: time series under light/dark bars, actogram, phase portrait, and the stacked
panels and maps that the study pictures are made of. Headless (Agg); sizes in pixels."""

import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend is chosen first)
import matplotlib.ticker  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402
import numpy as np  # noqa: E402

from .outputs import label  # noqa: E402
from .rundir import light_intervals  # noqa: E402

DPI = 100
LIT = "#ffd84d"
DARK = "#262626"
_SHADE = "#d6d6d6"  # dark intervals behind the curves
FORMATS = (".png", ".svg")
_DAY_LABELS = 40  # at most this many rows of an actogram are labelled with their day


class PlotError(Exception):
    """A picture that cannot be drawn as asked."""


def parse_size(text):
    """"WIDTHxHEIGHT" in pixels as a pair of ints."""
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise PlotError(f"size {text!r} is not WIDTHxHEIGHT in pixels") from None
    if w < 100 or h < 100:
        raise PlotError(f"size {text!r} is too small (100x100 pixels at least)")
    return w, h


def new_figure(size):
    """A figure of `size` (width, height) pixels."""
    return plt.figure(figsize=(size[0] / DPI, size[1] / DPI), dpi=DPI)


def save(fig, path):
    """Writes `fig` to `path`, PNG or SVG by its extension, at exactly the figure's size."""
    ext = os.path.splitext(path)[1].lower()
    if ext not in FORMATS:
        raise PlotError(f"{path}: the picture's name must end in .png or .svg")
    fig.savefig(path, dpi=DPI, format=ext[1:])
    plt.close(fig)


def _blocks(ax, intervals, lit, colour, **style):
    """The `lit` (or dark) intervals as blocks over the axes' full height, one artist."""
    spans = [(start, end - start) for start, end, on in intervals if on == lit]
    ax.broken_barh(spans, (0, 1), transform=ax.get_xaxis_transform(), color=colour, lw=0,
                   **style)


def _bar(ax, intervals, t0, t1):
    """A light/dark bar: each interval a block spanning the axes' full height."""
    _blocks(ax, intervals, True, LIT)
    _blocks(ax, intervals, False, DARK)
    ax.set_xlim(t0, t1)
    ax.set_yticks([])
    ax.tick_params(axis="x", labelbottom=False)


def _shade_dark(ax, intervals):
    _blocks(ax, intervals, False, _SHADE, zorder=0)


def panels(fig, x, series, xlabel, logx=False, top=None):
    """Stacked axes sharing `x`, one per (label, values) of `series`; `top` reserves a thin
    first row (returned first) for a bar. Returns the list of axes."""
    rows = len(series) + (top is not None)
    ratios = ([0.25] if top is not None else []) + [1] * len(series)
    axes = fig.subplots(rows, 1, sharex=True, squeeze=False,
                        gridspec_kw={"height_ratios": ratios, "hspace": 0.08})[:, 0]
    for ax, (name, values) in zip(axes[rows - len(series):], series):
        ax.plot(x, values, lw=1, color="#1f4e9c", marker="." if len(x) < 60 else None)
        ax.set_ylabel(name, rotation=0, ha="right", va="center", fontsize=8)
        ax.tick_params(labelsize=8)
        ax.ticklabel_format(axis="y", useOffset=False)
        if logx:
            ax.set_xscale("log")
    axes[-1].set_xlabel(xlabel)
    return list(axes)


def timeseries(run, numbers, size=None):
    """The outputs `numbers` of `run` over time, one panel each, under a light/dark bar."""
    size = size or (1000, 120 + 90 * len(numbers))
    fig = new_figure(size)
    intervals = light_intervals(run.time, run.light) if run.light is not None else None
    series = [(f"{n}: {label(n)}", run.column(n)) for n in numbers]
    axes = panels(fig, run.time, series, "time (h)", top=intervals)
    t0, t1 = run.time[0], run.time[-1]
    if intervals is not None:
        _bar(axes[0], intervals, t0, t1)
        for ax in axes[1:]:
            _shade_dark(ax, intervals)
    axes[-1].set_xlim(t0, t1)
    if t1 - t0 <= 24 * 30:
        axes[-1].xaxis.set_major_locator(matplotlib.ticker.MultipleLocator(24))
    fig.subplots_adjust(left=0.2, right=0.98, top=0.98, bottom=60 / size[1])
    return fig


def actogram(run, number, size=(800, 600), day=24.0):
    """Output `number` double-plotted: row d shows days d and d + 1 side by side, the curve
    filled from its minimum, dark hours shaded. Each row finds its samples and dark intervals
    by bisection and all rows share two artists, so the cost grows with the days linearly."""
    values = run.column(number)
    lo, hi = float(values.min()), float(values.max())
    height = (values - lo) / (hi - lo) if hi > lo else np.zeros_like(values)
    time = run.time
    days = max(1, math.ceil((time[-1] - time[0]) / day - 1e-9))
    intervals = light_intervals(time, run.light) if run.light is not None else []
    dark = np.array([(start, end) for start, end, lit in intervals if not lit]).reshape(-1, 2)
    shades, curves = [], []
    for d in range(days):
        base = days - 1 - d  # day 0 on top
        t0, t1 = time[0] + d * day, time[0] + (d + 2) * day
        first, last = np.searchsorted(dark[:, 1], t0, "right"), np.searchsorted(dark[:, 0], t1)
        for start, end in dark[first:last]:
            a, b = max(start, t0) - t0, min(end, t1) - t0
            if a < b:
                shades.append([(a, base), (b, base), (b, base + 1), (a, base + 1)])
        inside = slice(np.searchsorted(time, t0), np.searchsorted(time, t1, "right"))
        x = time[inside] - t0
        if len(x):
            top = np.column_stack([x, base + 0.9 * height[inside]])
            bottom = np.column_stack([x[::-1], np.full(len(x), float(base))])
            curves.append(np.concatenate([top, bottom]))
    fig = new_figure(size)
    ax = fig.add_subplot()
    ax.add_collection(PolyCollection(shades, facecolors=_SHADE, linewidths=0))
    ax.add_collection(PolyCollection(curves, facecolors="#1f4e9c", linewidths=0))
    ax.set_xlim(0, 2 * day)
    ax.set_ylim(0, days)
    ax.set_xticks(np.arange(0, 2 * day + 1, day / 4))
    labelled = np.arange(0, days, max(1, math.ceil(days / _DAY_LABELS)))  # days from the top
    ax.set_yticks(days - 0.5 - labelled, [str(k + 1) for k in labelled], fontsize=7)
    ax.set_xlabel("hours since the start of the row's first day")
    ax.set_ylabel("day")
    ax.set_title(f"{number}: {label(number)}, double-plotted", fontsize=10)
    fig.subplots_adjust(left=0.1, right=0.97, top=0.93, bottom=0.1)
    return fig


def phase_portrait(run, x, y, t_from=None, t_to=None, size=(600, 600)):
    """Output `y` against output `x` over the samples from `t_from` to `t_to` (all by default)."""
    inside = np.ones(len(run.time), bool)
    if t_from is not None:
        inside &= run.time >= t_from
    if t_to is not None:
        inside &= run.time <= t_to
    if inside.sum() < 2:
        raise PlotError("fewer than two samples lie in the chosen time window")
    xs, ys = run.column(x)[inside], run.column(y)[inside]
    fig = new_figure(size)
    ax = fig.add_subplot()
    ax.plot(xs, ys, lw=1, color="#1f4e9c")
    ax.plot(xs[:1], ys[:1], "o", color="#c0392b", label=f"t = {run.time[inside][0]:g} h")
    ax.legend(fontsize=8)
    ax.set_xlabel(f"{x}: {label(x)}")
    ax.set_ylabel(f"{y}: {label(y)}")
    fig.subplots_adjust(left=0.15, right=0.97, top=0.97, bottom=0.12)
    return fig


def heat_map(fig, ax, x, y, values, xlabel, ylabel, name, logx=False, logy=False):
    """`values` (len(y) rows by len(x) columns) as coloured cells over the grid `x` by `y`,
    drawn into `ax` of `fig`."""
    masked = np.ma.masked_invalid(np.asarray(values, float))
    mesh = ax.pcolormesh(_edges(x, logx), _edges(y, logy), masked, cmap="viridis")
    fig.colorbar(mesh, ax=ax, label=name)
    ax.set_xscale("log" if logx else "linear")
    ax.set_yscale("log" if logy else "linear")
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    return ax


def _edges(centres, log):
    c = np.log(centres) if log else np.asarray(centres, float)
    if len(c) == 1:
        e = np.array([c[0] - 0.5, c[0] + 0.5])
    else:
        mid = (c[1:] + c[:-1]) / 2
        e = np.concatenate([[2 * c[0] - mid[0]], mid, [2 * c[-1] - mid[-1]]])
    return np.exp(e) if log else e
