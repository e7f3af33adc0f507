"""The module's doubles are the program's: its result files (as "%f" rounds them), its
Stats.txt counts and its Floquet.txt, PRC.txt and Sensitivity.txt (shortest round-trip digits,
so every bit), on all seven
methods with and without perturbations, and for the search of the entrained and the free orbit;
and a run (and a study's point) made on eight threads at once has the bits of the same one
alone."""

import os
import shutil
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import kesmor
from support import (EXAMPLE, KESMOR, METHODS, STATE_OUTPUTS, example_arrays, numbers_of, rounded, run_program,
                     scratch, stats_lines)

# Parameter windows of each type (one open-ended) and state jumps, the same as files and rows.
WINDOWS = [(5, 30, 60, 1.5, "f"), (12, 100, 130, 0.5, "a"), (2, 150, 140, 0.01, "s")]
JUMPS = [(3, 50, 0.2, "f"), (7, 120, 0.1, "x"), (1, 120, 0.5, "a")]
# Outputs beyond the states: output quantities, and a state twice.
OUTPUTS = [1, 14, 20, 33, 54, 43, 1]


def pmpt(rows):
    return "".join(" ".join(str(v) for v in row) + "\n" for row in rows)


class SimulateAsTheProgram(unittest.TestCase):
    def compare(self, method, perturbed, tmax=150, rtol=1e-6):
        d = scratch(self.addCleanup)
        settings = {"solver": method, "relt": rtol, "abst": 1e-9, "maxStep": 1, "refine": 2,
                    "stats": 1}
        files = {"model.pmpt": pmpt(WINDOWS), "model.stpt": pmpt(JUMPS)} if perturbed else {}
        message = run_program(d, tmax, settings, files, OUTPUTS)
        extra = {"param_windows": WINDOWS, "state_jumps": JUMPS} if perturbed else {}
        model = kesmor.Model(**example_arrays(), **extra)
        r = kesmor.simulate(model, tmax, method=method, rtol=rtol, atol=1e-9, max_step=1,
                            refine=2, outputs=OUTPUTS)
        self.assertEqual(r.message, message.strip() if message else "")
        for name, values in [("Time.txt", r.time), ("Data.txt", r.outputs),
                             ("LD.txt", r.light), ("Temp.txt", r.temperature)]:
            np.testing.assert_array_equal(rounded(values), numbers_of(os.path.join(d, name)),
                                          err_msg=f"{method} {name}")
        program = stats_lines(os.path.join(d, "Stats.txt"))
        self.assertEqual(len(program), len(r.stats))
        for line, stats in zip(program, r.stats):
            for key, text in line.items():
                value = stats[key]
                self.assertEqual(float(text) if isinstance(value, float) else text, 
                                 value if isinstance(value, float) else str(value), key)
        return r

    def test_every_method_with_and_without_perturbations(self):
        for method in METHODS:
            for perturbed in (False, True):
                with self.subTest(method=method, perturbed=perturbed):
                    r = self.compare(method, perturbed)
                    self.assertEqual(len(r.stats), 3 if perturbed else 1)

    def test_other_tolerance_and_a_longer_run(self):
        self.compare("ode45", True, tmax=240, rtol=1e-9)
        self.compare("ode15s", False, tmax=240, rtol=1e-3)


class FindOrbitAsTheProgram(unittest.TestCase):
    def search(self, light, seed_from, tmax, period):
        """The program's search seeded by a run of its own, and find_orbit from that seed."""
        d = scratch(self.addCleanup)
        ld = "".join(f"{t:g} {v:g}\n" for t, v in light)
        run_program(d, tmax, {"solver": "ode45", "relt": 1e-6, "abst": 1e-9, "maxStep": 1,
                              "refine": 1}, {"LD.txt": ld})
        # The seed: the rows from seed_from on, as the program's own files hold them.
        times = numbers_of(os.path.join(d, "Time.txt"))
        states = numbers_of(os.path.join(d, "Data.txt")).reshape(-1, 19)
        keep = times >= seed_from
        with open(os.path.join(d, "Time.txt"), "w") as f:
            f.write("".join("%f\n" % t for t in times[keep]))
        with open(os.path.join(d, "Data.txt"), "w") as f:
            f.write("".join("".join("%f\t" % v for v in row) + "\n" for row in states[keep]))
        settings = {"solver": "bvp4c", "NMax": 1000, "floquet": 1, "stats": 1, "sensitivity": 1}
        if period == "free":
            settings.update(period="free", prc=1)
        files = {"LD.txt": ld, "Time.txt": open(os.path.join(d, "Time.txt")).read(),
                 "Data.txt": open(os.path.join(d, "Data.txt")).read()}
        message = run_program(d, 0, settings, files)
        model = kesmor.Model(**{**example_arrays(), "light": np.array(light, dtype=float)})
        orbit = kesmor.find_orbit(model, (times[keep], states[keep]), period=period, nmax=1000)
        self.assertEqual(orbit.outcome, message)
        self.assertTrue(orbit.found)
        np.testing.assert_array_equal(rounded(orbit.time), numbers_of(os.path.join(d, "Time.txt")))
        np.testing.assert_array_equal(rounded(orbit.states),
                                      numbers_of(os.path.join(d, "Data.txt")))
        floquet = np.loadtxt(os.path.join(d, "Floquet.txt"), ndmin=2)
        np.testing.assert_array_equal(floquet[:, 0], orbit.floquet.real)
        np.testing.assert_array_equal(floquet[:, 1], orbit.floquet.imag)
        responses = [("Sensitivity.txt", orbit.sensitivities)]
        if period == "free":
            responses.append(("PRC.txt", orbit.phase_response))
        else:
            self.assertIsNone(orbit.phase_response)
        for name, (columns, values) in responses:  # PRC.txt has no header line
            with open(os.path.join(d, name)) as f:
                header = f.readline().rstrip("\n").split("\t") if columns else []
            self.assertEqual(header, columns, name)
            program = np.loadtxt(os.path.join(d, name), skiprows=1 if columns else 0, ndmin=2)
            np.testing.assert_array_equal(program, values, err_msg=name)
        (program,) = stats_lines(os.path.join(d, "Stats.txt"))
        self.assertEqual(float(program["maxResidual"]), orbit.stats["maxResidual"])
        for key in ("meshPoints", "newtonIterations", "jacobians", "fEvals"):
            self.assertEqual(program[key], str(orbit.stats[key]), key)
        return orbit

    def test_the_entrained_orbit(self):
        light = [(t, 1 - (t // 12) % 2) for t in range(0, 241, 12)]
        orbit = self.search(light, 216, 240, "forced")
        self.assertEqual(orbit.period, 24)

    def test_the_free_orbit_in_constant_darkness(self):
        orbit = self.search([(0, 0)], 214, 240, "free")
        self.assertAlmostEqual(orbit.period, 24.0018, places=3)


class BranchAsTheProgram(unittest.TestCase):
    def test_a_parameter_branch_of_the_free_orbit(self):
        d = scratch(self.addCleanup)
        dark = "0 0\n"
        run_program(d, 240, {"solver": "ode45", "relt": 1e-6, "abst": 1e-9, "maxStep": 1,
                             "refine": 1}, {"LD.txt": dark})
        times = numbers_of(os.path.join(d, "Time.txt"))
        keep = times >= 215
        for name, rows in (("Time.txt", times[keep][:, None]), ("Data.txt", numbers_of(
                os.path.join(d, "Data.txt")).reshape(-1, 19)[keep])):
            with open(os.path.join(d, name), "w") as f:
                f.write("".join("".join("%f\t" % v for v in row) + "\n" for row in rows))
        files = {"LD.txt": dark, **{n: open(os.path.join(d, n)).read()
                                    for n in ("Time.txt", "Data.txt")}}
        self.assertEqual(run_program(d, 0, {"solver": "bvp4c", "NMax": 1000, "period": "free"},
                                     files), "Limit cycle found successfully!")
        seed = (numbers_of(os.path.join(d, "Time.txt")),
                numbers_of(os.path.join(d, "Data.txt")).reshape(-1, 19))
        # The runs deleted the inputs and wrote their temperatures over Temp.txt.
        for name in ("Params.txt", "States.txt", "Settings.txt", "Temp.txt"):
            shutil.copy(os.path.join(EXAMPLE, name), d)
        with open(os.path.join(d, "LD.txt"), "w") as f:
            f.write(dark)
        done = subprocess.run([KESMOR + "-branch", d, "--parameter", "1", "--to", "0.95"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        model = kesmor.Model(**{**example_arrays(), "light": [[0, 0]]})
        b = kesmor.branch(model, seed, parameter=1, to=0.95)
        with open(os.path.join(d, "Branch.txt")) as f:
            header, *lines = [line.rstrip("\n").split("\t") for line in f]
        self.assertEqual(header, b.columns)
        self.assertEqual([line[-1] for line in lines], b.labels)
        program = np.array([[float("nan") if v == "-" else float(v) for v in line[:-1]]
                            for line in lines])
        np.testing.assert_array_equal(program, b.values)
        self.assertGreater(len(lines), 2)
        self.assertEqual(b.message, "")


class ThreadsShareNothing(unittest.TestCase):
    def test_eight_threads_at_once_give_the_bits_of_one_alone(self):
        # Parameter 2 is the base of a power of parameters: each model has powers of its own.
        models = [kesmor.Model(**example_arrays(), param_windows=[(2, 10, 40, f, "f")],
                               state_jumps=JUMPS) for f in np.linspace(0.8, 1.2, 8)]
        def point(model):
            r = kesmor.simulate(model, 96, method="ode15s", outputs=STATE_OUTPUTS)
            k = r.time >= 72
            return r, kesmor.find_orbit(model, (r.time[k], r.outputs[k]))
        alone = [point(m) for m in models]
        with ThreadPoolExecutor(8) as pool:
            together = list(pool.map(point, models))
        for (r1, o1), (r2, o2) in zip(alone, together):
            self.assertEqual(r1.outputs.tobytes(), r2.outputs.tobytes())
            self.assertEqual(r1.time.tobytes(), r2.time.tobytes())
            self.assertEqual(o1.states.tobytes(), o2.states.tobytes())
            self.assertEqual(o1.outcome, o2.outcome)

    def test_study_points_on_eight_threads_give_the_numbers_of_one_alone(self):
        base = example_arrays()
        schedule = [tuple(row) for row in base["light"]]
        models = [kesmor.Model(np.where(np.arange(86) == 0, p1, base["params"]), base["states"],
                               light=base["light"], temperature=base["temperature"])
                  for p1 in np.linspace(0.8, 1.2, 8)]
        runs = lambda model: kesmor.PointRuns(model, 240, STATE_OUTPUTS, 1, 1000)
        def point(model):
            return numbers(kesmor.study_point(runs(model), "grid", 120, schedule, search=True))
        alone = [point(m) for m in models]
        with ThreadPoolExecutor(8) as pool:
            together = list(pool.map(point, models))
        self.assertEqual(alone, together)
        self.assertTrue(all(values["floquet_max"] is not None for values in alone), alone)
        # The same on the module's own pool, which takes no interpreter lock.
        pooled = {}
        kesmor.study_points(((k, runs(m), 120, schedule, 0.0) for k, m in enumerate(models)),
                            "grid", search=True, threads=8,
                            on_values=lambda k, values, fault: pooled.update({k: values}))
        self.assertEqual([numbers(pooled[k]) for k in range(len(models))], alone)


def numbers(values):
    """A point's numbers without the time its integration took."""
    return {k: v for k, v in values.items() if not k.startswith("integration_")}


if __name__ == "__main__":
    unittest.main()
