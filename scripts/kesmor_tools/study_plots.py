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
        x = _numbers(ordered, varied[0])
        fig = plots.new_figure(size or (800, 150 + 160 * len(measured)))
        plots.panels(fig, x, [(n, _numbers(ordered, c)) for n, c in zip(names, measured)],
                     _axis_name(study, varied[0]), logx=logs[0])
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
        plots.heat_map(fig, ax, xs, ys, cells, _axis_name(study, varied[0]),
                       _axis_name(study, varied[1]), name, logs[0], logs[1])
    for ax in grid[len(measured):]:
        ax.set_visible(False)
    fig.suptitle(_title(study), fontsize=10)
    fig.tight_layout()
    return fig


def _numbers(rows, column):
    return np.array([float(r[column]) if r[column] else np.nan for r in rows])


def _log(study, column):
    if study.kind == "grid":
        return study.scales[study.varied.index(column)] == "log"
    return False


def _axis_name(study, column):
    return {"pulse_time": "pulse (h after release into darkness)", "T": "T (h)",
            "photoperiod": "photoperiod (h)"}.get(column, f"parameter {column[1:]}")


def _title(study):
    return f"{study.kind} study of output {study.output}: {label(study.output)}"
