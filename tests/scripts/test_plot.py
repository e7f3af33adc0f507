"""kesmor-plot on the shipped example: the pictures, their sizes, the light/dark bar, errors."""

import os
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import matplotlib.image as mpimg
import numpy as np

import support

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools import plots  # noqa: E402
from kesmor_tools.rundir import Run  # noqa: E402


def _rgb(hex_colour):
    return np.array([int(hex_colour[k:k + 2], 16) / 255 for k in (1, 3, 5)])


class PlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_dir = support.finished_example(support.scratch(cls.addClassCleanup))

    def picture(self, extension, *args):
        out = os.path.join(support.scratch(self.addCleanup), "picture" + extension)
        done = support.tool("kesmor-plot", "--dir", self.run_dir, "-o", out, *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return out

    def assert_not_blank(self, path):
        pixels = mpimg.imread(path)[:, :, :3].reshape(-1, 3)
        self.assertGreater(len(np.unique(np.round(pixels, 2), axis=0)), 20)
        self.assertGreater((pixels.sum(axis=1) < 1.5).mean(), 0.01)  # dark ink, not only frame

    def test_each_picture_has_the_asked_size_and_is_not_blank(self):
        cases = [("timeseries", "--outputs", "1,14"), ("actogram", "--output", "2"),
                 ("phase", "--x", "1", "--y", "14", "--from", "216")]
        for picture, *options in cases:
            with self.subTest(picture=picture):
                png = self.picture(".png", picture, *options, "--size", "640x480")
                self.assertEqual(mpimg.imread(png).shape[:2], (480, 640))
                self.assert_not_blank(png)
                svg = ET.parse(self.picture(".svg", picture, *options, "--size", "640x480"))
                self.assertEqual((svg.getroot().get("width"), svg.getroot().get("height")),
                                 ("460.8pt", "345.6pt"))  # 72 points per 100 pixels

    def test_without_arguments_draws_every_output_into_timeseries_png(self):
        run_dir = support.finished_example(support.scratch(self.addCleanup))
        done = support.tool("kesmor-plot", cwd=run_dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        image = mpimg.imread(os.path.join(run_dir, "timeseries.png"))
        self.assertEqual(image.shape[:2], (120 + 90 * 19, 1000))
        self.assert_not_blank(os.path.join(run_dir, "timeseries.png"))

    def test_light_dark_bar_switches_at_the_schedule_times(self):
        # 12:12 from time 0: lit in [24k, 24k + 12), dark in [24k + 12, 24k + 24).
        fig = plots.timeseries(Run(self.run_dir), [1], (1200, 300))
        bar = fig.axes[0]
        fig.canvas.draw()
        box = bar.get_window_extent()
        to_time = bar.transData.inverted()
        path = os.path.join(support.scratch(self.addCleanup), "bar.png")
        plots.save(fig, path)
        image = mpimg.imread(path)[:, :, :3]
        row = image.shape[0] - int((box.y0 + box.y1) / 2)
        lit, dark = _rgb(plots.LIT), _rgb(plots.DARK)
        checked = 0
        for column in range(int(box.x0) + 2, int(box.x1) - 2):
            t = to_time.transform((column + 0.5, 0))[0]
            if abs(t - 12 * round(t / 12)) < 1.5 * 240 / box.width:
                continue  # within a pixel and a half of a switch
            expected = lit if int(t // 12) % 2 == 0 else dark
            np.testing.assert_allclose(image[row, column], expected, atol=0.02,
                                       err_msg=f"column {column}, t = {t:.2f} h")
            checked += 1
        self.assertGreater(checked, 800)

    def test_actogram_draws_every_day_with_two_artists_and_shades_each_night_once(self):
        # 12:12 from time 0, sampled every half hour: row d shows days d and d + 1, so every
        # row but the last has two nights; the whole picture is one collection of shades and
        # one of curves, whatever the number of days.
        days = 400
        run_dir = support.scratch(self.addCleanup)
        time = np.arange(0, 24 * days + 0.25, 0.5)
        light = np.where(time % 24 < 12, 1.0, 0.0)
        support.write(os.path.join(run_dir, "m.ops"), "1\n")
        support.write(os.path.join(run_dir, "Time.txt"), "".join(f"{t:f}\n" for t in time))
        support.write(os.path.join(run_dir, "Data.txt"),
                      "".join(f"{1 + np.sin(t / 4):f}\t\n" for t in time))
        support.write(os.path.join(run_dir, "LD.txt"), "".join(f"{v:f} 0\n" for v in light))
        ax = plots.actogram(Run(run_dir), 1).axes[0]
        shades, curves = ax.collections
        self.assertEqual(len(curves.get_paths()), days)
        nights = [tuple(p.vertices[[0, 2]].ravel()) for p in shades.get_paths()]
        self.assertEqual(len(nights), 2 * days - 1)
        self.assertEqual(nights[:2], [(12, days - 1, 24, days), (36, days - 1, 48, days)])
        self.assertEqual(nights[-1], (12, 0, 24, 1))
        labels = [t.get_text() for t in ax.get_yticklabels()]
        self.assertLessEqual(len(labels), 40)
        self.assertEqual(labels[0], "1")

    def test_bar_and_shading_follow_the_light_value(self):
        # Light 1, 0.3, 0.05 and 0 for 12 h each: the bar goes from yellow to dark by the value,
        # the grey behind the curves the other way; full light is not shaded.
        run_dir = support.scratch(self.addCleanup)
        for name in os.listdir(support.EXAMPLE):
            shutil.copy(os.path.join(support.EXAMPLE, name), run_dir)
        support.write(os.path.join(run_dir, "LD.txt"), "0 1\n12 0.3\n24 0.05\n36 0\n")
        subprocess.run([support.KESMOR, "model", "48"], cwd=run_dir, check=True)
        fig = plots.timeseries(Run(run_dir), [1], (1200, 300))
        bar, panel = fig.axes[0], fig.axes[1]
        fig.canvas.draw()
        path = os.path.join(support.scratch(self.addCleanup), "bar.png")
        plots.save(fig, path)
        image = mpimg.imread(path)[:, :, :3]

        def colour(ax, t, height):
            box = ax.get_window_extent()
            column = int(ax.transData.transform((t, 0))[0])
            return image[image.shape[0] - int(box.y0 + height * box.height), column]

        lit, dark, shade = _rgb(plots.LIT), _rgb(plots.DARK), _rgb(plots._SHADE)
        for t, level in [(6, 1), (18, 0.3), (30, 0.05), (42, 0)]:
            with self.subTest(t=t):
                np.testing.assert_allclose(colour(bar, t, 0.5), dark + (lit - dark) * level,
                                           atol=0.02)
                # near the panel's top, above the curve of y(1)
                np.testing.assert_allclose(colour(panel, t, 0.97),
                                           shade + (1 - shade) * level, atol=0.02)

    def test_phase_portrait_shows_the_way_of_travel_and_the_light(self):
        run = Run(self.run_dir)
        fig = plots.phase_portrait(run, 1, 14, 216)
        ax = fig.axes[0]
        inside = run.time >= 216
        xs, ys, light = run.column(1)[inside], run.column(14)[inside], run.light[inside]
        arrows = [a for a in ax.texts if a.arrow_patch is not None]
        self.assertGreaterEqual(len(arrows), 6)
        for a in arrows:  # each from a sample to the next one
            k = int(np.flatnonzero((xs == a.xyann[0]) & (ys == a.xyann[1]))[0])
            self.assertEqual(a.xy, (xs[k + 1], ys[k + 1]))
        band = next(c for c in ax.collections if c.get_label() == "light")
        starts = [tuple(seg[0]) for seg in band.get_segments()]
        expected = [(xs[k], ys[k]) for k in range(len(xs) - 1) if light[k] > 0]
        self.assertEqual(starts, expected)
        self.assertLess(0, len(expected), len(xs) - 1)

    def test_a_run_cut_short_is_drawn_with_its_message_and_an_old_message_is_not(self):
        run_dir = support.scratch(self.addCleanup)
        for name in os.listdir(support.EXAMPLE):
            shutil.copy(os.path.join(support.EXAMPLE, name), run_dir)
        # Steps of 1e-4 h cannot cover 1e6 h: the method gives up after 2^19 attempts.
        support.write(os.path.join(run_dir, "model.ops"), "1\n")
        with open(os.path.join(run_dir, "Settings.txt"), "a") as f:
            f.write("maxStep=0.0001\n")
        cut = subprocess.run([support.KESMOR, "model", "1000000"], cwd=run_dir)
        self.assertEqual(cut.returncode, 2)
        out = os.path.join(run_dir, "cut.png")
        done = support.tool("kesmor-plot", "--dir", run_dir, "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("ReturnMsg.txt says: ode45 did not reach the end of the span", done.stderr)
        # a later run that ends as it should leaves that ReturnMsg.txt: it is not this run's
        for name in ("Settings.txt", "Params.txt", "States.txt", "LD.txt"):
            shutil.copy(os.path.join(support.EXAMPLE, name), run_dir)
        subprocess.run([support.KESMOR, "model", "48"], cwd=run_dir, check=True)
        done = support.tool("kesmor-plot", "--dir", run_dir, "-o", out)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_errors_name_the_fault_and_exit_1(self):
        empty = support.scratch(self.addCleanup)
        no_data = support.scratch(self.addCleanup)
        support.write(os.path.join(no_data, "model.ops"), "1\n2\n")
        support.write(os.path.join(no_data, "Time.txt"), "0.000000\n")
        infinite = os.path.join(support.scratch(self.addCleanup), "run")
        shutil.copytree(self.run_dir, infinite)
        with open(os.path.join(infinite, "Time.txt")) as f:
            time = f.read()
        support.write(os.path.join(infinite, "Time.txt"), time.replace("240.000000", "inf"))
        cases = [(["--dir", empty], "no results of a run"),
                 *([["--dir", infinite, picture], "holds a time that is not a finite number"]
                   for picture in ("timeseries", "actogram", "phase")),
                 (["--dir", no_data], "Data.txt is missing"),
                 (["--dir", self.run_dir, "--outputs", "17"], "output 17 was not recorded"),
                 (["--dir", self.run_dir, "-o", os.path.join(empty, "x.jpg")], ".png or .svg"),
                 (["--dir", self.run_dir, "phase", "--from", "500"], "fewer than two samples")]
        for args, message in cases:
            with self.subTest(args=args):
                done = support.tool("kesmor-plot", *args)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertEqual(os.listdir(empty), [])

    def test_help(self):
        done = support.tool("kesmor-plot", "--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("actogram", done.stdout)


if __name__ == "__main__":
    unittest.main()
