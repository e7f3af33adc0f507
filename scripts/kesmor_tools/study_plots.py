"""The pictures of a study's results, drawn with the panels and maps of `plots`."""

import numpy as np

from . import plots
from .outputs import label

_UNITS = {"period": "period (h)", "phase": "phase (h after\nlights on)",
          "shift": "phase shift\n(h, + advance)", "entrained": "entrained (1)\nor not (0)",
          "amplitude": "amplitude (peak\nto trough)", "floquet_max": "largest Floquet\nmodulus"}


def draw(study, rows, size=None):
    """The figure of `rows` ({point: row}) of `study`: the measured numbers against the one
    varied quantity in stacked panels, or, for two, one map per number."""
    if not rows:
        raise plots.PlotError("the study has no results yet")
    # A point can be placed only where its varied quantities are finite numbers.
    ordered = [rows[k] for k in sorted(rows)
               if all(np.isfinite(float(rows[k][c])) for c in study.varied)]
    measured = [c for c in ("period", "phase", *study.extra, "amplitude", "floquet_max")
                if any(r[c] for r in ordered)]
    if not measured:
        raise plots.PlotError("no point has a measured value to draw")
    varied = [c for c in study.varied if len({r[c] for r in ordered}) > 1] or study.varied[:1]
    logs = [_log(study, c) for c in varied]
    names = [_UNITS[c] for c in measured]
    if len(varied) == 1:
        x = _axis_values(study, varied[0], _numbers(ordered, varied[0]))
        order = np.argsort(x, kind="stable")  # a line joins the points from left to right
        ordered, x = [ordered[k] for k in order], x[order]
        fig = plots.new_figure(size or (800, 150 + 160 * len(measured)))
        axes = plots.panels(fig, x, [(n, _numbers(ordered, c)) for n, c in zip(names, measured)],
                            _axis_name(study, varied[0], x), logx=logs[0])
        for ax, column in zip(axes, measured):
            _finish_panel(ax, column, _numbers(ordered, column))
        if study.kind == "prc":
            axes[-1].set_xticks(np.arange(0, 25, 3))
        fig.subplots_adjust(left=0.2, right=0.97, top=1 - 40 / fig.bbox.height,
                            bottom=60 / fig.bbox.height)
        fig.suptitle(_title(study), fontsize=10)
        return fig
    xs, ys = (sorted(set(_numbers(ordered, c))) for c in varied)
    fig = plots.new_figure(size or (560 * min(2, len(measured)),
                                    460 * ((len(measured) + 1) // 2)))
    grid = fig.subplots((len(measured) + 1) // 2, min(2, len(measured)), squeeze=False).ravel()
    for ax, name, column in zip(grid, names, measured):
        cells = np.full((len(ys), len(xs)), np.nan)
        for r in ordered:
            if r[column]:
                cells[ys.index(float(r[varied[1]])), xs.index(float(r[varied[0]]))] = \
                    float(r[column])
        xname = _axis_name(study, varied[0], np.array(xs))
        yname = _axis_name(study, varied[1], np.array(ys))
        if column == "entrained":
            plots.yes_no_map(fig, ax, xs, ys, cells, xname, yname,
                             ("entrained", "not entrained"), logs[0], logs[1])
        else:
            limits = _robust_limits(cells) if column == "period" else None
            plots.heat_map(fig, ax, xs, ys, cells, xname, yname, name, logs[0], logs[1],
                           limits=limits)
        _ticks_at_values(ax, xs, ys)
        if _constant(cells):
            _say_constant(ax, cells)
    for ax in grid[len(measured):]:
        ax.set_visible(False)
    fig.suptitle(_title(study), fontsize=10)
    fig.tight_layout()
    return fig


# Values that differ by less than this fraction of their size differ by the noise of the
# measurement (the search's tolerance is 1e-3).
_NOISE = 1e-3


def _constant(values):
    v = np.asarray(values, float)
    v = v[np.isfinite(v)]
    return len(v) > 1 and v.max() - v.min() <= _NOISE * max(np.abs(v).max(), 1e-300)


def _say_constant(ax, values):
    """Writes across the panel that its value is the same everywhere, and what it is."""
    v = np.asarray(values, float)
    v = v[np.isfinite(v)]
    ax.text(0.5, 0.5, f"constant (within {_NOISE:.1%}): {np.median(v):.6g}", transform=ax.transAxes, ha="center",
            va="center", fontsize=9, bbox={"facecolor": "white", "edgecolor": "#888888"})


def _finish_panel(ax, column, values):
    """A panel's own touches: noise not drawn as a curve, a robust scale for the period, the
    zero line of a phase shift."""
    if _constant(values):
        for line in ax.get_lines():
            line.set_visible(False)
        ax.set_yticks([])
        _say_constant(ax, values)
        return
    if column == "period":
        limits = _robust_limits(values)
        if limits:
            ax.set_ylim(*limits)
            _mark_off_scale(ax, values, limits)
    if column == "shift":
        ax.axhline(0, color="#888888", lw=0.8, zorder=0)


def _robust_limits(values):
    """Limits that hold the bulk of `values` and leave out outliers (beyond three
    interquartile ranges of the quartiles); None when none lies out."""
    v = np.asarray(values, float)
    v = v[np.isfinite(v)]
    if len(v) < 4:
        return None
    q1, q3 = np.percentile(v, [25, 75])
    reach = 3 * (q3 - q1)
    inside = v[(v >= q1 - reach) & (v <= q3 + reach)]
    if len(inside) == len(v):
        return None
    lo, hi = inside.min(), inside.max()
    margin = 0.05 * (hi - lo) or 0.01 * max(abs(lo), 1e-300)
    return lo - margin, hi + margin


def _mark_off_scale(ax, values, limits):
    """A triangle at the edge for each value beyond the limits, pointing its way."""
    x = ax.get_lines()[0].get_xdata()
    v = np.asarray(values, float)
    for above, edge, marker in ((v > limits[1], limits[1], "^"), (v < limits[0], limits[0], "v")):
        if above.any():
            ax.plot(x[above], np.full(above.sum(), edge), marker, color="#c0392b", ms=6,
                    clip_on=False, label="off scale")


def _ticks_at_values(ax, xs, ys):
    """Ticks at the values run, where they are few enough to read."""
    if len(ys) <= 12:
        ax.set_yticks(ys, [f"{v:g}" for v in ys])
        ax.minorticks_off()
    if len(xs) <= 12:
        ax.set_xticks(xs, [f"{v:g}" for v in xs])
        ax.minorticks_off()


def _numbers(rows, column):
    return np.array([float(r[column]) if r[column] else np.nan for r in rows])


def _axis_values(study, column, values):
    """The varied quantity as drawn: a pulse in circadian time (hours after the subjective dawn
    of the free run, which continues the last lights-on), the others as they are."""
    if study.kind == "prc":
        return np.mod(values + study.photoperiod, 24.0)
    return values


def _log(study, column):
    if study.kind == "grid":
        return study.scales[study.varied.index(column)] == "log"
    return False


def _axis_name(study, column, values):
    if study.kind == "prc":
        return "circadian time of the pulse (h after the subjective dawn)"
    named = {"T": "T (h)", "photoperiod": "photoperiod (h)"}
    if column in named:
        return named[column]
    return f"parameter {column[1:]} ({np.nanmin(values):g} to {np.nanmax(values):g})"


def _title(study):
    return f"{study.kind} study of output {study.output}: {label(study.output)}"
