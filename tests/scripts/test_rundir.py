"""Reading a run's results: the columns as the run wrote them, and what a damaged Data.txt gives."""

import os
import sys
import unittest

import numpy as np

import support

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools.rundir import Run, RunError  # noqa: E402

OPS = "1 5\n14\n"  # three outputs: 1, 5, 14
TIME = "0.000000\n1.000000\n2.000000\n"
DATA = "1.0\t2.0\t3.0\t\n4.0\t5.0\t6.0\t\n7.0\t8.0\t9.0\t\n"


class RunTest(unittest.TestCase):
    def lay(self, data, time=TIME):
        d = support.scratch(self.addCleanup)
        support.write(os.path.join(d, "m.ops"), OPS)
        support.write(os.path.join(d, "Time.txt"), time)
        support.write(os.path.join(d, "Data.txt"), data)
        return d

    def test_each_column_is_the_output_it_names_from_the_time_asked(self):
        run = Run(self.lay(DATA))
        np.testing.assert_array_equal(run.column(1), [1, 4, 7])
        np.testing.assert_array_equal(run.column(14), [3, 6, 9])
        later = Run(self.lay(DATA), since=1)
        np.testing.assert_array_equal(later.time, [1, 2])
        np.testing.assert_array_equal(later.column(5), [5, 8])
        # Spaces instead of tabs, and a blank line at the end, read the same.
        spaced = Run(self.lay(DATA.replace("\t", " ") + "\n"))
        np.testing.assert_array_equal(spaced.column(14), [3, 6, 9])

    def test_damaged_data_is_an_error_that_says_what_is_wrong(self):
        cases = [
            ("a row missing", "1.0\t2.0\t3.0\t\n4.0\t5.0\t6.0\t\n", "does not hold 3 outputs"),
            ("a row too many", DATA + "1.0\t2.0\t3.0\t\n", "does not hold 3 outputs"),
            ("the last row narrow", "1.0\t2.0\t3.0\t\n4.0\t5.0\t6.0\t\n7.0\t8.0\t\n",
             "does not hold 3 outputs"),
            ("a middle row narrow, read past it", "1.0\t2.0\t3.0\t\n4.0\t\n7.0\t8.0\t9.0\t\n",
             "does not hold 3 outputs"),
            ("text in the column read", "1.0\t2.0\t3.0\t\n4.0\t5.0\tx\t\n7.0\t8.0\t9.0\t\n",
             "not a number"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(RunError, message):
                    Run(self.lay(data)).column(14)

    def test_a_time_that_is_not_finite_is_an_error_that_names_the_file(self):
        for time in ("inf", "-inf", "nan"):
            with self.subTest(time):
                with self.assertRaisesRegex(RunError, "Time.txt holds a time that is not a "
                                                      "finite number"):
                    Run(self.lay(DATA, TIME.replace("2.000000", time)))

    def test_a_fifo_is_refused_or_passed_over_not_read(self):
        # A FIFO would block the reader for good.
        d = self.lay(DATA)
        os.mkfifo(os.path.join(d, "LD.txt"))
        self.assertIsNone(Run(d).light)
        os.remove(os.path.join(d, "m.ops"))
        os.mkfifo(os.path.join(d, "m.ops"))
        with self.assertRaisesRegex(RunError, "m.ops is not a regular file"):
            Run(d)

    def test_an_output_not_recorded_names_the_ones_that_were(self):
        with self.assertRaisesRegex(RunError, "output 2 was not recorded; m.ops lists 1 5 14"):
            Run(self.lay(DATA)).column(2)


if __name__ == "__main__":
    unittest.main()
