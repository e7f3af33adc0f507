"""examples/python_example.py runs to its end: the simulation, both orbits found, the pictures
written and the five sensitivities printed."""

import os
import subprocess
import unittest

from support import ROOT, scratch


class Example(unittest.TestCase):
    def test_the_example_script(self):
        out = scratch(self.addCleanup)
        done = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "examples",
                                                                "python_example.py"), out],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertIn("entrained orbit: Limit cycle found successfully! period 24 h", done.stdout)
        self.assertRegex(done.stdout, r"free-running orbit: Limit cycle found successfully! "
                                      r"period 24\.0017\d\d h")
        self.assertEqual(len([l for l in lines if l.startswith("  parameter")]), 5)
        for picture in ("timeseries.png", "orbit_entrained.png", "orbit_free.png"):
            self.assertGreater(os.path.getsize(os.path.join(out, picture)), 10000, picture)


if __name__ == "__main__":
    unittest.main()
