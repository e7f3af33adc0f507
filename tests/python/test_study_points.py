"""kesmor.study_points, the pool of threads that makes a study's points without the interpreter
lock: each point's integration timed as it ran, and an error of the caller's callback ends the
pool at once, handing back nothing more."""

import time
import unittest

import numpy as np

import kesmor
from support import STATE_OUTPUTS, example_arrays

BASE = example_arrays()
SCHEDULE = [tuple(row) for row in BASE["light"]]


def entries(count, tmax=240):
    """`count` grid points over parameter 1, as study_points takes them."""
    for k, p1 in enumerate(np.linspace(0.8, 1.2, count)):
        model = kesmor.Model(np.where(np.arange(86) == 0, p1, BASE["params"]), BASE["states"],
                             light=BASE["light"], temperature=BASE["temperature"])
        yield k, kesmor.PointRuns(model, tmax, STATE_OUTPUTS, 1), tmax / 2, SCHEDULE, 0.0


class StudyPoints(unittest.TestCase):
    def test_each_point_carries_the_time_of_its_integration(self):
        start = time.thread_time()
        kesmor.simulate(kesmor.Model(**BASE), 240, outputs=STATE_OUTPUTS)
        alone = time.thread_time() - start
        got = {}
        kesmor.study_points(entries(6), "grid", threads=3,
                            on_values=lambda k, values, fault: got.update({k: values}))
        self.assertEqual(sorted(got), list(range(6)))
        for values in got.values():
            wall, cpu = values["integration_seconds"], values["integration_cpu_seconds"]
            # The processor time of the run itself, which other load hardly changes: not a
            # part of it, and no more than the wall time it took.
            self.assertGreater(cpu, 0.3 * alone, values)
            self.assertLessEqual(cpu, wall + 1e-3, values)

    def test_an_error_of_the_callback_ends_the_pool_at_once(self):
        calls = []

        def on_values(key, values, fault):
            calls.append(key)
            if len(calls) == 3:
                raise KeyError("stop here")

        with self.assertRaises(KeyError):
            kesmor.study_points(entries(40, tmax=480), "grid", threads=2, on_values=on_values)
        self.assertEqual(len(calls), 3)


if __name__ == "__main__":
    unittest.main()
