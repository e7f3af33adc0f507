"""kesmor-plot branch on a small Branch.txt of known shape: a fold at which the orbits lose
stability, a Hopf point at the end; the picture, its lines and labels, and bad branch files."""

import os
import sys
import unittest

import matplotlib.image as mpimg

import support

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools import branch_plots  # noqa: E402


def branch_file(directory, rows):
    """Branch.txt of `rows` (parameter, period, amplitude of state 1, stable, label)."""
    header = ["parameter", "period"] + [f"min_{i}" for i in range(1, 20)] + \
        [f"max_{i}" for i in range(1, 20)] + ["modulus", "stable", "label"]
    lines = ["\t".join(header)]
    for p, period, amplitude, stable, label in rows:
        mins = ["1"] * 19
        maxs = [repr(1 + amplitude)] + ["1"] * 18
        lines.append("\t".join([repr(p), period, *mins, *maxs, "0.5" if stable else "1.5",
                                "1" if stable else "0", label]))
    path = os.path.join(directory, "Branch.txt")
    support.write(path, "\n".join(lines) + "\n")
    return path


# Stable orbits from 1 to the fold at 2, unstable ones back to the Hopf point at 1.5.
ROWS = [(1.0, "24", 2.0, True, "EP"), (1.5, "24.5", 1.8, True, "-"), (2.0, "25", 1.0, True, "LP"),
        (1.8, "24.8", 0.5, False, "-"), (1.5, "24.2", 0.0, False, "H")]


class BranchPlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = support.scratch(self.addCleanup)
        self.path = branch_file(self.dir, ROWS)

    def test_stable_solid_unstable_dashed_and_the_special_points_labelled(self):
        fig = branch_plots.branch_diagram(self.path)
        top, bottom = fig.axes
        styles = [(line.get_linestyle(), list(line.get_xdata())) for line in top.lines
                  if len(line.get_xdata()) > 1]
        self.assertEqual(styles, [("-", [1.0, 1.5, 2.0]), ("--", [2.0, 1.8, 1.5])])
        labels = sorted(t.get_text() for t in top.texts)
        self.assertEqual(labels, ["EP", "H", "LP"])
        self.assertEqual(sorted(t.get_text() for t in bottom.texts), ["EP", "H", "LP"])
        fold = [t for t in top.texts if t.get_text() == "LP"][0]
        self.assertEqual(tuple(fold.xy), (2.0, 1.0))

    def test_the_picture_from_the_command_line(self):
        out = os.path.join(self.dir, "b.png")
        done = support.tool("kesmor-plot", "branch", "--dir", self.dir, "-o", out,
                            "--size", "640x480")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(mpimg.imread(out).shape[:2], (480, 640))

    def test_several_branches_in_one_diagram(self):
        other = os.path.join(self.dir, "other")
        os.mkdir(other)
        second = branch_file(other, [(r[0] + 5, *r[1:]) for r in ROWS])
        fig = branch_plots.branch_diagram([self.path, second])
        xs = [x for line in fig.axes[0].lines for x in line.get_xdata()]
        self.assertEqual((min(xs), max(xs)), (1.0, 7.0))
        self.assertEqual(len([t for t in fig.axes[0].texts if t.get_text() == "LP"]), 2)

    def test_tongue_shades_the_region_between_the_two_edges(self):
        # The lower edge from light 1 to 0.5, then the upper one back.
        edges = [(1.0, "20", 0, True, "LP"), (0.5, "22", 0, True, "LP"),
                 (0.5, "26", 0, True, "LP"), (1.0, "30", 0, True, "LP")]
        path = branch_file(self.dir, edges)
        fig = branch_plots.tongue(path)
        ax = fig.axes[0]
        lines = [list(zip(line.get_xdata(), line.get_ydata())) for line in ax.lines
                 if len(line.get_xdata()) > 1 and line.get_linestyle() == "-"]
        self.assertEqual(lines[:2], [[(20.0, 1.0), (22.0, 0.5)], [(26.0, 0.5), (30.0, 1.0)]])
        region = ax.patches[0].get_xy()
        self.assertEqual(sorted(map(tuple, region[:4])),
                         [(20.0, 1.0), (22.0, 0.5), (26.0, 0.5), (30.0, 1.0)])
        out = os.path.join(self.dir, "t.png")
        done = support.tool("kesmor-plot", "tongue", "--branch", path, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        done = support.tool("kesmor-plot", "tongue", "--branch", branch_file(self.dir, ROWS[:1]))
        self.assertEqual(done.returncode, 1)
        self.assertIn("holds no edges of entrainment", done.stderr)

    def test_bad_branch_files_end_with_a_message(self):
        support.write(os.path.join(self.dir, "other.txt"), "time\tvalue\n1\t2\n")
        with open(branch_file(self.dir, ROWS)) as f:
            good = f.read().splitlines()
        support.write(os.path.join(self.dir, "text.txt"),
                      "\n".join([good[0], good[1].replace("\t", "\tx", 1)]) + "\n")
        os.mkfifo(os.path.join(self.dir, "fifo.txt"))  # read, it would block for good
        for args, message in (
                (["--branch", os.path.join(self.dir, "other.txt")], "no Branch.txt"),
                (["--branch", os.path.join(self.dir, "text.txt")], "text that is not a number"),
                (["--branch", os.path.join(self.dir, "fifo.txt")], "is not a regular file"),
                (["--branch", os.path.join(self.dir, "missing.txt")], "No such file"),
                (["--output", "20"], "state 20 does not exist")):
            done = support.tool("kesmor-plot", "branch", "--dir", self.dir, *args)
            self.assertEqual(done.returncode, 1, args)
            self.assertIn(message, done.stderr)
            self.assertTrue(done.stderr.startswith("kesmor-plot: "), done.stderr)


if __name__ == "__main__":
    unittest.main()
