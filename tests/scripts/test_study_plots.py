"""The study pictures, read from the plotted data: order, axes, constant panels, the yes/no map,
ticks and the robust period scale."""
import os
import sys
import unittest

import numpy as np

import support

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools import study_plots  # noqa: E402
from kesmor_tools.study import Study  # noqa: E402

STUDIES = os.path.join(support.ROOT, "examples", "studies")


def study(text):
    return Study(text, STUDIES, base=support.EXAMPLE)


def example(name):
    with open(os.path.join(STUDIES, name)) as f:
        return study(f.read())


def grid(values):
    return study('kind = "grid"\ntmax = 240\nbase = "x"\n[[grid.parameter]]\nnumber = 1\n'
                 f"values = {values}\n")


def rows(s, **columns):
    """Rows of every point of `s`, the measured `columns` given as lists in point order."""
    out = {}
    for k, point in enumerate(s.points):
        row = {"point": str(k), "status": "0", "message": "", "period": "", "phase": "",
               "shift": "", "entrained": "", "amplitude": "", "floquet_max": ""}
        row.update({c: repr(v) for c, v in point.items()})
        row.update({c: ("" if v[k] is None else repr(v[k])) for c, v in columns.items()})
        out[k] = row
    return out


def visible_lines(ax):
    return [line for line in ax.get_lines() if line.get_visible()]


class StudyPictures(unittest.TestCase):
    def test_a_line_joins_the_points_from_left_to_right(self):
        s = grid("[2.0, 1.0, 1.464, 1.2, 0.8]")
        periods = [26.0, 24.0, 25.0, 24.5, 23.0]
        fig = study_plots.draw(s, rows(s, period=periods))
        line = visible_lines(fig.axes[0])[0]
        np.testing.assert_array_equal(line.get_xdata(), [0.8, 1.0, 1.2, 1.464, 2.0])
        np.testing.assert_array_equal(line.get_ydata(), [23.0, 24.0, 24.5, 25.0, 26.0])
        self.assertEqual(fig.axes[-1].get_xlabel(), "parameter 1 (0.8 to 2)")

    def test_prc_in_circadian_time_with_a_zero_line(self):
        s = example("prc.toml")
        shifts = [0.5 - k / len(s.points) for k in range(len(s.points))]
        fig = study_plots.draw(s, rows(s, shift=shifts, period=[24 + 0.1 * k for k in
                                                                range(len(s.points))]))
        ax = fig.axes[-1]
        line = visible_lines(ax)[0]
        # release at the last lights-off, 12 h after lights-on: pulse k at CT (12 + 2k) mod 24
        drawn = dict(zip(line.get_xdata(), line.get_ydata()))
        self.assertEqual(drawn, {(12 + 2 * k) % 24: shifts[k] for k in range(12)})
        self.assertIn("circadian time", ax.get_xlabel())
        zero = [line for line in ax.get_lines() if list(line.get_ydata()) == [0, 0]]
        self.assertEqual(len(zero), 1)

    def test_values_that_vary_by_noise_are_said_constant_not_drawn(self):
        s = grid("[0.8, 1.0, 1.2]")
        fig = study_plots.draw(s, rows(s, period=[23.0, 24.0, 25.0],
                                       amplitude=[2.8444, 2.8451, 2.8447]))
        period_ax, amplitude_ax = fig.axes
        self.assertEqual(len(visible_lines(period_ax)), 1)
        self.assertEqual(visible_lines(amplitude_ax), [])
        self.assertEqual([t.get_text() for t in amplitude_ax.texts],
                         ["constant (within 0.1%): 2.8447"])

    def test_tcycle_map_yes_no_with_legend_and_ticks_at_the_photoperiods(self):
        s = example("tcycle.toml")
        n = len(s.points)
        entrained = [1.0 if 22 <= p["T"] <= 26 else 0.0 for p in s.points]
        periods = [24.0 + 0.01 * k for k in range(n)]
        periods[0] = 42.2  # a drifting point's artefact must not set the scale
        fig = study_plots.draw(s, rows(s, entrained=entrained, period=periods))
        period_ax, entrained_ax = (ax for ax in fig.axes if ax.get_label() != "<colorbar>")
        self.assertEqual([t.get_text() for t in entrained_ax.get_legend().get_texts()],
                         ["entrained", "not entrained"])
        fig.canvas.draw()
        colours = {tuple(np.round(c, 3)) for c in entrained_ax.collections[0].get_facecolors()}
        self.assertEqual(len(colours), 2)
        for ax in (period_ax, entrained_ax):
            self.assertEqual(list(ax.get_yticks()), [6.0, 12.0])
        low, high = period_ax.collections[0].get_clim()
        self.assertLess(high, 25)
        self.assertGreaterEqual(low, 23.9)

    def test_an_outlier_does_not_flatten_the_period_panel(self):
        s = grid("[0.8, 0.9, 1.0, 1.1, 1.2, 1.3]")
        fig = study_plots.draw(s, rows(s, period=[23.8, 23.9, 24.0, 24.1, 24.2, 42.2]))
        low, high = fig.axes[0].get_ylim()
        self.assertLess(high, 25)
        marks = [line for line in fig.axes[0].get_lines() if line.get_label() == "off scale"]
        self.assertEqual([list(m.get_xdata()) for m in marks], [[1.3]])


if __name__ == "__main__":
    unittest.main()
