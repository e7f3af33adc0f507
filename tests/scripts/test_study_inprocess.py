"""kesmor-study through the Python module: the rows of every kind of study, with the search, on
the local and the parallel engines, are those of the same study run through the program
(--via-program); without the module the run says how to get it."""

import os
import unittest

import support

STUDIES = os.path.join(support.ROOT, "examples", "studies")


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
        self.assertIn("--via-program", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "results.csv")))


if __name__ == "__main__":
    unittest.main()
