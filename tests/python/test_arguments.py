"""Bad input to every function raises ValueError naming the argument, and nothing crashes on
NaN, wrong lengths, or non-contiguous and wrongly typed arrays; such arrays that hold the right
numbers give the same run as plain ones."""

import unittest

import numpy as np

import kesmor
from support import STATE_OUTPUTS, example_arrays

BASE = example_arrays()


def with_nan(array, index):
    array = np.array(array, dtype=float)
    array.flat[index] = np.nan
    return array


MODEL_CASES = [
    ("params", "params", {"params": BASE["params"][:85]}),
    ("params NaN", "params", {"params": with_nan(BASE["params"], 7)}),
    ("params inf", "params", {"params": np.where(np.arange(86) == 3, np.inf, BASE["params"])}),
    ("params text", "params", {"params": ["1"] * 86}),
    ("params complex", "params", {"params": BASE["params"] + 1j}),
    ("params objects", "params", {"params": [None] * 86}),
    ("params 2-D", "params", {"params": BASE["params"].reshape(2, 43)}),
    ("params ragged", "params", {"params": [[1, 2], [3]]}),
    ("states", "states", {"states": BASE["states"][:18]}),
    ("states NaN", "states", {"states": with_nan(BASE["states"], 18)}),
    ("light 1-D", "light", {"light": BASE["light"].ravel()}),
    ("light NaN", "light", {"light": with_nan(BASE["light"], 5)}),
    ("light empty", "light", {"light": np.zeros((0, 2))}),
    ("temperature columns", "temperature", {"temperature": np.zeros((2, 3))}),
    ("temperature NaN", "temperature", {"temperature": [[0, float("nan")]]}),
    ("window length", "param_windows row 0", {"param_windows": [(1, 0, 10, 2)]}),
    ("window parameter", "param_windows row 1",
     {"param_windows": [(1, 0, 10, 2, "f"), (87, 0, 10, 2, "f")]}),
    ("window parameter 0", "param_windows row 0", {"param_windows": [(0, 0, 10, 2, "f")]}),
    ("window parameter fraction", "param_windows row 0",
     {"param_windows": [(1.5, 0, 10, 2, "f")]}),
    ("window on NaN", "param_windows row 0", {"param_windows": [(1, float("nan"), 10, 2, "f")]}),
    ("window size text", "param_windows row 0", {"param_windows": [(1, 0, 10, "2", "f")]}),
    ("window type", "param_windows row 0", {"param_windows": [(1, 0, 10, 2, "fa")]}),
    ("window type number", "param_windows row 0", {"param_windows": [(1, 0, 10, 2, 1)]}),
    ("windows not rows", "param_windows", {"param_windows": "1 0 10 2 f"}),
    ("jump state", "state_jumps row 0", {"state_jumps": [(20, 5, 1, "a")]}),
    ("jump time inf", "state_jumps row 0", {"state_jumps": [(2, float("inf"), 1, "a")]}),
    ("jump huge state", "state_jumps row 0", {"state_jumps": [(2**70, 5, 1, "a")]}),
]

MODEL = kesmor.Model(**BASE)

SIMULATE_CASES = [
    ("tmax NaN", "tmax", {"tmax": float("nan")}),
    ("tmax text", "tmax", {"tmax": "24"}),
    ("method", "method", {"method": "ode78"}),
    ("bvp4c", "method", {"method": "bvp4c"}),
    ("rtol", "rtol", {"rtol": 0}),
    ("atol", "atol", {"atol": -1e-9}),
    ("max_step", "max_step", {"max_step": float("nan")}),
    ("refine", "refine", {"refine": 0}),
    ("refine fraction", "refine", {"refine": 1.5}),
    ("refine huge", "refine", {"refine": 10**7}),
    ("outputs", "outputs", {"outputs": [1, 55]}),
    ("outputs text", "outputs", {"outputs": "1,2"}),
]


class BadArguments(unittest.TestCase):
    def assert_refused(self, call, cases):
        """Each case (name, argument, keyword changes): call(**changes) raises ValueError whose
        text starts with the argument's name."""
        for name, argument, change in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    call(**change)
                self.assertTrue(str(caught.exception).startswith(argument + ":"),
                                str(caught.exception))

    def test_model(self):
        self.assert_refused(lambda **change: kesmor.Model(**{**BASE, **change}), MODEL_CASES)

    def test_simulate(self):
        self.assert_refused(lambda **change: kesmor.simulate(MODEL, **{"tmax": 24, **change}),
                            SIMULATE_CASES)

    def test_find_orbit(self):
        r = kesmor.simulate(MODEL, 48)
        k = r.time >= 24
        seed = (r.time[k], r.outputs[k])
        cases = [
            ("seed kind", "seed", {"seed": 3}),
            ("seed outputs", "seed", {"seed": kesmor.simulate(MODEL, 24, outputs=[1, 2])}),
            ("seed rows", "seed", {"seed": (r.time[k], r.outputs[k][:-1])}),
            ("seed columns", "seed", {"seed": (r.time[k], r.outputs[k][:, :18])}),
            ("seed NaN", "seed states", {"seed": (r.time[k], with_nan(r.outputs[k], 40))}),
            ("seed times text", "seed times", {"seed": (["0"] * k.sum(), r.outputs[k])}),
            ("period", "period", {"period": "fixed"}),
            ("nmax", "nmax", {"nmax": -1}),
            ("nmax text", "nmax", {"nmax": "1000"}),
            ("free period under a light schedule", "seed", {"period": "free"}),
        ]
        self.assert_refused(lambda **change: kesmor.find_orbit(MODEL, **{"seed": seed, **change}),
                            cases)

    def test_branch(self):
        cases = [
            ("neither", "parameter", {}),
            ("both", "parameter", {"parameter": 1, "cycle": "period"}),
            ("parameter", "parameter", {"parameter": 87}),
            ("cycle", "cycle", {"cycle": "length"}),
            ("to", "to", {"parameter": 1, "to": float("nan")}),
            ("nmax", "nmax", {"parameter": 1, "nmax": 1.5}),
            ("seed", "seed", {"parameter": 1, "seed": "orbit"}),
        ]
        self.assert_refused(lambda **change: kesmor.branch(MODEL, **{"to": 1.0, **change}), cases)

    def test_study_points(self):
        runs = kesmor.PointRuns(MODEL, 24, STATE_OUTPUTS, 1)
        entry = (0, runs, 12.0, [(0.0, 1.0)], 0.0)
        cases = [
            ("threads", "threads", {"threads": 0}),
            ("kind", "kind", {"kind": "sweep"}),
            ("entry length", "points", {"points": [entry[:4]]}),
            ("entry runs", "points", {"points": [(0, MODEL, 12.0, [], 0.0)]}),
            ("points", "points", {"points": 3}),
            ("on_values", "on_values", {"on_values": "print"}),
        ]
        self.assert_refused(
            lambda **change: kesmor.study_points(**{"points": [entry], "kind": "grid",
                                                    "on_values": print, **change}), cases)

    def test_a_run_error_is_a_value_error_with_the_programs_message(self):
        dark = kesmor.Model(BASE["params"], BASE["states"])
        with self.assertRaisesRegex(ValueError, "no light schedule"):
            kesmor.simulate(dark, 24)


class ArraysOfOtherLayouts(unittest.TestCase):
    def test_strided_integer_and_single_precision_arrays_give_the_same_run(self):
        plain = kesmor.simulate(MODEL, 48)
        doubled = np.repeat(BASE["params"], 2)[::2]  # a view with a stride of two
        self.assertFalse(doubled.flags["C_CONTIGUOUS"])
        light = np.asfortranarray(BASE["light"].astype(np.int64))
        model = kesmor.Model(doubled, list(BASE["states"]), light=light,
                             temperature=BASE["temperature"].astype(np.float32))
        other = kesmor.simulate(model, 48)
        self.assertEqual(plain.outputs.tobytes(), other.outputs.tobytes())
        self.assertEqual(plain.output_numbers, STATE_OUTPUTS)

    def test_results_are_arrays_of_the_rows(self):
        r = kesmor.simulate(MODEL, 24, outputs=[1, 14])
        self.assertEqual(r.outputs.shape, (len(r.time), 2))
        self.assertEqual(r.light.shape, (len(r.time), 1))
        self.assertEqual(r.temperature.shape, (len(r.time),))
        self.assertTrue(r.outputs.flags["C_CONTIGUOUS"] and r.outputs.flags["OWNDATA"])


class _Rows(list):
    """A list that the module leaves to NumPy to read (only plain lists are read without it)."""

    @classmethod
    def of(cls, value):
        return cls(cls.of(v) if isinstance(v, (list, tuple)) else v for v in value)


class PlainLists(unittest.TestCase):
    """Lists of Python numbers are read without NumPy: the checks and messages of the same lists
    read through NumPy, and the same run."""

    def message(self, **change):
        with self.assertRaises(ValueError) as caught:
            kesmor.Model(**{**BASE, **change})
        return str(caught.exception)

    def test_lists_are_refused_as_numpy_refuses_them(self):
        cases = [(name, {k: v.tolist() for k, v in change.items()})
                 for name, _, change in MODEL_CASES
                 if all(isinstance(v, np.ndarray) for v in change.values())]
        cases += [("light ragged", {"light": [[0.0, 1.0], [12.0]]}),
                  ("light rows of text", {"light": [[0.0, "1"]]}),
                  ("states with a bool", {"states": [True] + BASE["states"].tolist()[1:17]}),
                  ("params huge int", {"params": [10**400] + BASE["params"].tolist()[1:]})]
        for name, change in cases:
            with self.subTest(name):
                through_numpy = {k: _Rows.of(v) for k, v in change.items()}
                self.assertEqual(self.message(**change), self.message(**through_numpy))

    def test_lists_tuples_and_ints_give_the_run_of_the_arrays(self):
        plain = kesmor.simulate(MODEL, 48)
        model = kesmor.Model(BASE["params"].tolist(), tuple(BASE["states"].tolist()),
                             light=[tuple(int(x) for x in row) for row in BASE["light"]],
                             temperature=BASE["temperature"].tolist())
        self.assertTrue((BASE["light"] == BASE["light"].astype(int)).all())
        self.assertEqual(plain.outputs.tobytes(), kesmor.simulate(model, 48).outputs.tobytes())


if __name__ == "__main__":
    unittest.main()
