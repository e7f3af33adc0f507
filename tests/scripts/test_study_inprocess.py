"""kesmor-study through the Python module: the rows of every kind of study, with the search, on
the local and the parallel engines, are those of the same study run through the program
(--via-program); without the module the run says how to get it; a study in-process needs no
NumPy; a signal ends the local engine's threads and leaves a study that resumes."""

import csv
import os
import signal
import subprocess
import time
import unittest

import support

STUDIES = os.path.join(support.ROOT, "examples", "studies")


def read_text(path):
    with open(path) as f:
        return f.read()


class InProcessRows(unittest.TestCase):
    def setUp(self):
        self.dir = support.scratch(self.addCleanup)

    def rows(self, study, *args, env=None):
        out = os.path.join(self.dir, f"{study}-{len(os.listdir(self.dir))}")
        done = support.tool("kesmor-study", "run", os.path.join(STUDIES, study + ".toml"),
                            "--out", out, "--jobs", "4", *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, "results.csv")) as f:
            return f.read()

    def test_every_kind_gives_the_rows_of_the_program(self):
        for study in ("grid", "prc", "tcycle"):
            with self.subTest(study):
                via_program = self.rows(study, "--via-program")
                self.assertIn("Limit cycle found successfully!", via_program)
                self.assertEqual(self.rows(study), via_program)
                self.assertEqual(self.rows(study, "--engine", "parallel", "--chunk", "7"),
                                 via_program)

    def test_without_the_module_the_run_says_how_to_get_it(self):
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        out = os.path.join(self.dir, "none")
        done = support.subprocess.run(
            [os.path.join(support.SCRIPTS, "kesmor-study"), "run",
             os.path.join(STUDIES, "grid.toml"), "--out", out],
            capture_output=True, text=True, env={**env, "PYTHONPATH": self.dir})
        self.assertEqual(done.returncode, 1)
        self.assertIn("PYTHONPATH", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "results.csv")))

    def test_a_study_in_process_imports_no_numpy(self):
        # NumPy alone takes longer to import than a short study's points take to run.
        blocked = os.path.join(self.dir, "blocked")
        os.makedirs(os.path.join(blocked, "numpy"))
        support.write(os.path.join(blocked, "numpy", "__init__.py"),
                      'raise ImportError("NumPy imported by a study in-process")\n')
        path = os.pathsep.join([blocked, os.environ.get("PYTHONPATH", "")])
        for study in ("grid", "prc", "tcycle"):
            with self.subTest(study):
                out = os.path.join(self.dir, study)
                done = support.tool("kesmor-study", "run", os.path.join(STUDIES, study + ".toml"),
                                    "--out", out, "--jobs", "4", env={"PYTHONPATH": path})
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(os.path.join(out, "results.csv")) as f:
                    self.assertNotIn("ImportError", f.read())

    def test_a_signal_ends_the_threads_and_leaves_a_study_that_resumes(self):
        count = 400
        path = support.study_file(self.dir, support.GRID.format(count=count).replace(
            "tmax = 240", "tmax = 2400"))
        whole = os.path.join(self.dir, "whole")
        self.assertEqual(support.tool("kesmor-study", "run", path, "--out", whole, "--jobs",
                                      "4").returncode, 0)
        for name, signum, status in (("SIGTERM", signal.SIGTERM, 143),
                                     ("SIGINT", signal.SIGINT, 130)):
            with self.subTest(name):
                out = os.path.join(self.dir, name)
                journal = os.path.join(out, "parts", "local.csv")
                started = subprocess.Popen(
                    [os.path.join(support.SCRIPTS, "kesmor-study"), "run", path, "--out", out,
                     "--jobs", "2"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    text=True)
                while not os.path.exists(journal) or read_text(journal).count("\n") < 5:
                    self.assertIsNone(started.poll(), "the study ended before the signal")
                    time.sleep(0.01)
                started.send_signal(signum)
                _, errors = started.communicate()
                self.assertEqual(started.returncode, status)
                self.assertIn(f"stopped by {name}; the points done are kept", errors)
                with open(journal) as f:
                    self.assertLess(len(list(csv.reader(f))) - 1, count)
                done = support.tool("kesmor-study", "run", path, "--out", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(read_text(os.path.join(out, "results.csv")),
                                 read_text(os.path.join(whole, "results.csv")))


if __name__ == "__main__":
    unittest.main()
