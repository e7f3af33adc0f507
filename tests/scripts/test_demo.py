"""make demo's script: the shipped example's run, and the picture command it prints works."""
import os
import shlex
import shutil
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class Demo(unittest.TestCase):
    def test_runs_the_example_and_prints_a_plot_command_that_works(self):
        # as make demo starts it: by a path relative to the source tree
        out = subprocess.run(["scripts/demo.sh", os.environ["KESMOR"]], capture_output=True,
                             text=True, check=True, cwd=os.path.join(HERE, "..", "..")).stdout
        lines = out.splitlines()
        self.assertIn("1371", next(line for line in lines if line.startswith("Time.txt")))
        last_row = lines[lines.index(next(l for l in lines if l.startswith("Last row"))) + 1]
        self.assertTrue(last_row.startswith("0.476390 "), last_row)
        hint = next(line for line in lines if line.startswith("Draw them"))
        command = shlex.split(hint.split(": ", 1)[1])
        directory = command[command.index("--dir") + 1]
        self.addCleanup(shutil.rmtree, directory)
        subprocess.run(command, check=True, capture_output=True)
        self.assertGreater(os.path.getsize(os.path.join(directory, "timeseries.png")), 10000)


if __name__ == "__main__":
    unittest.main()
