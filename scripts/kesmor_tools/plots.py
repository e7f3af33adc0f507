"""The pictures: time series under light/dark bars, actogram, phase portrait, and the stacked
panels and maps that the study pictures are made of. Headless (Agg); sizes in pixels."""

import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.collections  # noqa: E402  (the backend is chosen first)
import matplotlib.colors  # noqa: E402
import matplotlib.patches  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402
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


def new_figure(size):
    """A figure of `size` (width, height) pixels."""
    return plt.figure(figsize=(size[0] / DPI, size[1] / DPI), dpi=DPI)


def note(fig, text):
    """`text` in red across the top of `fig`, cut to one line."""
    line = " ".join(text.split())
    fig.text(0.01, 0.998, line if len(line) <= 150 else line[:149] + "…", ha="left", va="top",
             fontsize=7, color="#c0392b")


def save(fig, path):
    """Writes `fig` to `path`, PNG or SVG by its extension, at exactly the figure's size."""
    ext = os.path.splitext(path)[1].lower()
    if ext not in FORMATS:
        raise PlotError(f"{path}: the picture's name must end in .png or .svg")
    fig.savefig(path, dpi=DPI, format=ext[1:])
    plt.close(fig)


def _mix(dark, lit, fraction):
    """The colour `fraction` of the way from `dark` to `lit`."""
    a, b = np.array(matplotlib.colors.to_rgb(dark)), np.array(matplotlib.colors.to_rgb(lit))
    return tuple(a + (b - a) * fraction)


def _brightness(intervals):
    """Each interval's light as a fraction of the run's brightest light (0 without light)."""
    top = max((level for _, _, level in intervals), default=0.0)
    return [max(level, 0.0) / top if top > 0 else 0.0 for _, _, level in intervals]


def _blocks(ax, intervals, colours, **style):
    """The intervals as blocks over the axes' full height, each in its colour (None: none)."""
    spans = [((start, end - start), c) for (start, end, _), c in zip(intervals, colours) if c]
    if spans:
        ax.broken_barh([s for s, _ in spans], (0, 1), transform=ax.get_xaxis_transform(),
                       facecolors=[c for _, c in spans], lw=0, **style)


def _bar(ax, intervals, t0, t1):
    """A light/dark bar: each interval a block spanning the axes' full height, shaded from dark
    (no light) to yellow (the run's brightest light)."""
    _blocks(ax, intervals, [_mix(DARK, LIT, f) for f in _brightness(intervals)])
    ax.set_xlim(t0, t1)
    ax.set_yticks([])
    ax.tick_params(axis="x", labelbottom=False)


def _shade_dark(ax, intervals):
    """Grey behind the curves where the light is below the brightest, the darker the less."""
    _blocks(ax, intervals, [_mix(_SHADE, "white", f) if f < 1 else None
                            for f in _brightness(intervals)], zorder=0)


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
    filled from its minimum, dark hours shaded. Each row finds its samples and shaded intervals
    by bisection and all rows share two artists, so the cost grows with the days linearly."""
    values = run.column(number)
    lo, hi = float(values.min()), float(values.max())
    height = (values - lo) / (hi - lo) if hi > lo else np.zeros_like(values)
    time = run.time
    days = max(1, math.ceil((time[-1] - time[0]) / day - 1e-9))
    intervals = light_intervals(time, run.light) if run.light is not None else []
    shaded = [(start, end, _mix(_SHADE, "white", f))
              for (start, end, _), f in zip(intervals, _brightness(intervals)) if f < 1]
    edges = np.array([(start, end) for start, end, _ in shaded]).reshape(-1, 2)
    shades, colours, curves = [], [], []
    for d in range(days):
        base = days - 1 - d  # day 0 on top
        t0, t1 = time[0] + d * day, time[0] + (d + 2) * day
        first, last = np.searchsorted(edges[:, 1], t0, "right"), np.searchsorted(edges[:, 0], t1)
        for start, end, colour in shaded[first:last]:
            a, b = max(start, t0) - t0, min(end, t1) - t0
            if a < b:
                shades.append([(a, base), (b, base), (b, base + 1), (a, base + 1)])
                colours.append(colour)
        inside = slice(np.searchsorted(time, t0), np.searchsorted(time, t1, "right"))
        x = time[inside] - t0
        if len(x):
            top = np.column_stack([x, base + 0.9 * height[inside]])
            bottom = np.column_stack([x[::-1], np.full(len(x), float(base))])
            curves.append(np.concatenate([top, bottom]))
    fig = new_figure(size)
    ax = fig.add_subplot()
    ax.add_collection(matplotlib.collections.PolyCollection(shades, facecolors=colours,
                                                            linewidths=0))
    ax.add_collection(matplotlib.collections.PolyCollection(curves, facecolors="#1f4e9c",
                                                            linewidths=0))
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
    if run.light is not None:
        _lit_segments(ax, xs, ys, np.asarray(run.light, float)[inside])
    ax.plot(xs, ys, lw=1, color="#1f4e9c", zorder=2)
    _arrows(ax, xs, ys)
    ax.plot(xs[:1], ys[:1], "o", color="#c0392b", label=f"t = {run.time[inside][0]:g} h",
            zorder=3)
    ax.legend(fontsize=8)
    ax.set_xlabel(f"{x}: {label(x)}")
    ax.set_ylabel(f"{y}: {label(y)}")
    fig.subplots_adjust(left=0.15, right=0.97, top=0.97, bottom=0.12)
    return fig


def _lit_segments(ax, xs, ys, light):
    """A broad band under the pieces of the curve that run in light (the light at a sample holds
    until the next), yellow by the light value, as in the light/dark bar."""
    top = light.max()
    lit = np.flatnonzero(light[:-1] > 0)
    if top <= 0 or not len(lit):
        return
    segments = np.stack([np.column_stack([xs[lit], ys[lit]]),
                         np.column_stack([xs[lit + 1], ys[lit + 1]])], axis=1)
    colours = [_mix("white", LIT, light[k] / top) for k in lit]
    ax.add_collection(matplotlib.collections.LineCollection(
        segments, colors=colours, linewidths=7, capstyle="butt", zorder=1, label="light"))


def _arrows(ax, xs, ys, count=8):
    """Arrow heads at `count` places along the curve, pointing the way it is travelled."""
    for k in np.linspace(0, len(xs) - 2, count).round().astype(int):
        ax.annotate("", xy=(xs[k + 1], ys[k + 1]), xytext=(xs[k], ys[k]), zorder=3,
                    arrowprops={"arrowstyle": "-|>", "color": "#1f4e9c", "lw": 0,
                                "mutation_scale": 14, "shrinkA": 0, "shrinkB": 0})


def heat_map(fig, ax, x, y, values, xlabel, ylabel, name, logx=False, logy=False,
             limits=None):
    """`values` (len(y) rows by len(x) columns) as coloured cells over the grid `x` by `y`,
    drawn into `ax` of `fig`; `limits` (low, high) clip the colour scale, cells beyond them
    take the end colours."""
    masked = np.ma.masked_invalid(np.asarray(values, float))
    lo, hi = limits or (None, None)
    mesh = ax.pcolormesh(_edges(x, logx), _edges(y, logy), masked, cmap="viridis", vmin=lo,
                         vmax=hi)
    fig.colorbar(mesh, ax=ax, label=name, extend="both" if limits else "neither")
    _grid_axes(ax, xlabel, ylabel, logx, logy)
    return ax


def yes_no_map(fig, ax, x, y, values, xlabel, ylabel, names, logx=False, logy=False):
    """Cells of 1 and 0 (`values`, as in heat_map) in two colours, with a legend of the two
    `names` (yes, no); other cells stay empty."""
    masked = np.ma.masked_invalid(np.asarray(values, float))
    yes, no = "#2e8b57", "#d9d9d9"
    ax.pcolormesh(_edges(x, logx), _edges(y, logy), masked,
                  cmap=matplotlib.colors.ListedColormap([no, yes]), vmin=0, vmax=1)
    ax.legend(handles=[matplotlib.patches.Patch(color=yes, label=names[0]),
                       matplotlib.patches.Patch(color=no, label=names[1])],
              fontsize=8, loc="upper right")
    _grid_axes(ax, xlabel, ylabel, logx, logy)
    return ax


def _grid_axes(ax, xlabel, ylabel, logx, logy):
    ax.set_xscale("log" if logx else "linear")
    ax.set_yscale("log" if logy else "linear")
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)


def _edges(centres, log):
    c = np.log(centres) if log else np.asarray(centres, float)
    if len(c) == 1:
        e = np.array([c[0] - 0.5, c[0] + 0.5])
    else:
        mid = (c[1:] + c[:-1]) / 2
        e = np.concatenate([[2 * c[0] - mid[0]], mid, [2 * c[-1] - mid[-1]]])
    return np.exp(e) if log else e
