"""A wrong command line of either tool: one message, no traceback, exit status 1."""
import os
import subprocess
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")

# (tool, arguments, a text the message holds)
CASES = [
    ("kesmor-plot", ["--size", "900"], "'900' is not WIDTHxHEIGHT"),
    ("kesmor-plot", ["--size", "0x0"], "100 to 10000 pixels"),
    ("kesmor-plot", ["--size", "100000x100000"], "100 to 10000 pixels"),
    ("kesmor-plot", ["histogram"], "invalid choice"),
    ("kesmor-plot", ["--outputs", "1,x"], "not a comma-separated list"),
    ("kesmor-study", ["plot", "--size", "900", "dir"], "'900' is not WIDTHxHEIGHT"),
    ("kesmor-study", ["plot", "--size", "100000x100000", "dir"], "100 to 10000 pixels"),
    ("kesmor-study", ["run", "study.toml"], "--out"),
    ("kesmor-study", ["launch"], "invalid choice"),
]


class WrongCommandLine(unittest.TestCase):
    def test_each_case_is_one_message_and_status_1(self):
        for tool, args, text in CASES:
            with self.subTest(tool=tool, args=args):
                r = subprocess.run([os.path.join(SCRIPTS, tool), *args], capture_output=True,
                                   text=True)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertNotIn("Traceback", r.stderr)


if __name__ == "__main__":
    unittest.main()
