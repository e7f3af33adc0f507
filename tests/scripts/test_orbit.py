"""The orbit's pictures and the weak-pulse check of a prc study: kesmor-study's infinitesimal
curve against its direct pulses, kesmor-plot prc with the study's shifts beside the curve, and
kesmor-plot sensitivity's choice of bars."""

import csv
import os
import sys
import unittest

import numpy as np

import support

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools import engines, orbit_plots  # noqa: E402

WEAK = """kind = "prc"
base = "{base}"
[prc]
duration = 1
light = 0.05
count = 8
dark_days = 3
free_days = 5
infinitesimal = true
[settings]
relt = 1e-9
abst = 1e-12
maxStep = 0.1
"""


class WeakPulseStudy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = support.scratch(cls.addClassCleanup)
        study_file = os.path.join(root, "weak.toml")
        support.write(study_file, WEAK.format(base=support.EXAMPLE))
        cls.dir = os.path.join(root, "weak")
        cls.done = support.tool("kesmor-study", "run", study_file, "--out", cls.dir)

    def test_direct_shifts_of_weak_pulses_are_the_infinitesimal_predictions(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        self.assertIn("largest |shift - infinitesimal prediction|", self.done.stdout)
        with open(os.path.join(self.dir, "infinitesimal.csv")) as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 8)
        shift = np.array([float(r["shift"]) for r in rows])
        predicted = np.array([float(r["predicted"]) for r in rows])
        span = predicted.max() - predicted.min()
        self.assertGreater(span, 0.05)
        self.assertLess(np.max(np.abs(shift - predicted)), 0.03 * span)

    def test_prc_picture_places_the_scaled_shifts_on_the_curve(self):
        out = os.path.join(self.dir, "prc.png")
        done = support.tool("kesmor-plot", "prc", "--dir", os.path.join(self.dir, "infinitesimal"),
                            "--study", self.dir, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.getsize(out) > 0)
        # The points drawn: each shift per light-hour at its pulse's midpoint, in the orbit's
        # clock; a one-hour pulse's mean response lies close to the curve at its middle.
        table = np.loadtxt(os.path.join(self.dir, "infinitesimal", "PRC.txt"))
        t0, period = table[0, 0], table[-1, 0] - table[0, 0]
        study = engines.reopen(self.dir)
        rows = engines.merged_rows(study, self.dir)
        x, y = orbit_plots.study_shifts(study, rows, t0, period)
        curve = np.interp(x, table[:, 0] - t0, table[:, 1])
        span = table[:, 1].max() - table[:, 1].min()
        self.assertEqual(len(x), 8)
        self.assertLess(np.max(np.abs(y - curve)), 0.1 * span)

    def test_a_directory_without_prc_txt_is_an_error(self):
        done = support.tool("kesmor-plot", "prc", "--dir", self.dir, "-o",
                            os.path.join(self.dir, "none.png"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("PRC.txt is missing", done.stderr)


class SensitivityBars(unittest.TestCase):
    def table(self, header, rows):
        d = support.scratch(self.addCleanup)
        support.write(os.path.join(d, "Sensitivity.txt"),
                      "\t".join(header) + "\n" + "".join("\t".join(map(str, r)) + "\n" for r in rows))
        return d

    def bars(self, fig):
        ax = fig.axes[0]
        labels = [t.get_text() for t in ax.get_xticklabels()]
        return labels, [p.get_height() for p in ax.patches]

    def test_the_twenty_largest_magnitudes_by_parameter_number(self):
        values = [((-1) ** k) * k / 100 for k in range(1, 87)]  # |value| grows with the number
        d = self.table(["parameter", "dT_dp", "relative"], [[k, 0, v] for k, v in
                                                           zip(range(1, 87), values)])
        labels, heights = self.bars(orbit_plots.sensitivity(d))
        self.assertEqual(labels, [f"P{k}" for k in range(67, 87)])
        self.assertEqual(heights, values[66:])

    def test_an_entrained_orbit_draws_the_peak_of_the_state_asked_for(self):
        header = ["parameter"] + [f"peak_{i}" for i in range(1, 20)]
        rows = [[k] + [k if i == 5 else -k / 1000 for i in range(1, 20)] for k in range(1, 87)]
        rows[3][5] = "nan"
        labels, heights = self.bars(orbit_plots.sensitivity(self.table(header, rows), state=5))
        self.assertEqual(labels, [f"P{k}" for k in range(67, 87)])
        done = support.tool("kesmor-plot", "sensitivity", "--dir", self.table(header, [
            [k] + ["nan"] * 19 for k in range(1, 87)]), "--state", "2")
        self.assertEqual(done.returncode, 1)
        self.assertIn("does not oscillate", done.stderr)


if __name__ == "__main__":
    unittest.main()
