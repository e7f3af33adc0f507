"""kesmor-study on the shipped example: the three kinds, failing points, the engines, resuming
after a kill, and the limit-cycle path that reads Floquet.txt."""

import contextlib
import csv
import errno
import io
import itertools
import os
import shlex
import signal
import subprocess
import sys
import textwrap
import time
import unittest
import unittest.mock

import matplotlib.image as mpimg

import support
from support import GRID, study_file

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools import engines, results, stopping  # noqa: E402
from kesmor_tools.study import load as load_study  # noqa: E402


def rows(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        return list(csv.DictReader(f))


def read_text(path):
    with open(path) as f:
        return f.read()


def logging_kesmor(directory, log, pause=0):
    """A stand-in for the program that logs parameter 1 of every run (the quantity that tells
    the points of a grid apart) to `log`, waits `pause` seconds and becomes the program: one
    process all along, as the program is."""
    path = os.path.join(directory, "logging-kesmor")
    support.write(path, textwrap.dedent(f"""\
        #!/usr/bin/python3
        import os, sys, time
        with open("Params.txt") as params, open({log!r}, "a") as log:
            log.write(params.readline())
        time.sleep({pause})
        os.execv({support.KESMOR!r}, [{support.KESMOR!r}, *sys.argv[1:]])
        """))
    os.chmod(path, 0o755)
    return path


def live_processes(text, directory):
    """Process ids of the live processes whose command line holds `text` or whose working
    directory lies in `directory`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().decode(errors="replace")
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:  # ended meanwhile, or not ours to look at
            continue
        if text in command or cwd.startswith(directory + os.sep):
            found.append(int(pid))
    return found


def run_points(out, log):
    """The points of the grid in `out` whose runs `logging_kesmor` logged to `log`."""
    point_of = {float(r["P1"]): int(r["point"]) for r in rows(out)}
    return [point_of[min(point_of, key=lambda v: abs(v - float(p)))]
            for p in read_text(log).split()]


class StudyTest(unittest.TestCase):
    def setUp(self):
        self.dir = support.scratch(self.addCleanup)

    def study(self, *args, study=None, kesmor=support.KESMOR):
        out = os.path.join(self.dir, "out")
        done = support.tool("kesmor-study", "run", study, "--out", out, "--kesmor", kesmor,
                            "--jobs", "4", *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return out

    def test_grid_rows_in_point_order_with_failing_points_recorded(self):
        # Parameter 1 at the example's value, far too large (the method gives up) and not a
        # number (the parameter file ends before it); the second parameter varies fastest.
        path = study_file(self.dir, """\
            kind = "grid"
            tmax = 240
            [[grid.parameter]]
            number = 1
            values = [0.8719, 1e300, nan]
            [[grid.parameter]]
            number = 6
            values = [0.08719, 0.1]
            """)
        out = self.study(study=path)
        table = rows(out)
        self.assertEqual(list(table[0]), ["point", "P1", "P6", "status", "period", "phase",
                                          "amplitude", "floquet_max", "message"])
        self.assertEqual([(r["point"], r["P1"], r["P6"], r["status"]) for r in table],
                         [("0", "0.8719", "0.08719", "0"), ("1", "0.8719", "0.1", "0"),
                          ("2", "1e+300", "0.08719", "2"), ("3", "1e+300", "0.1", "2"),
                          ("4", "nan", "0.08719", "1"), ("5", "nan", "0.1", "1")])
        example = table[0]  # entrained to 12:12, y(1) peaking 12.14 h after lights on
        self.assertAlmostEqual(float(example["period"]), 24.0, places=3)
        self.assertAlmostEqual(float(example["phase"]), 12.137, places=2)
        self.assertAlmostEqual(float(example["amplitude"]), 3.726, places=2)
        self.assertEqual(example["message"], "Limit cycle found successfully!")
        self.assertIn("ode45 did not reach the end", table[2]["message"])
        self.assertIn("Params.txt", table[4]["message"])
        for failed in table[4:]:
            self.assertEqual([failed[c] for c in ("period", "phase", "amplitude")], [""] * 3)
        done = support.tool("kesmor-study", "plot", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertGreater(mpimg.imread(os.path.join(out, "study.png")).shape[0], 400)

    def test_a_transient_is_not_reported_as_the_rhythm(self):
        # At P1 = 1, P6 = 0.05 the 240 h run is still settling (its peaks fall at erratic
        # times); the orbit found from its last day peaks 15.57 h after lights-on with a swing
        # of 2.754, as 2400 h forward settle. Without the search the numbers stay out.
        for search, expected in [("true", ("24", 15.569, 2.754)), ("false", ("", "", ""))]:
            with self.subTest(search=search):
                out = self.study(study=study_file(self.dir, f"""\
                    kind = "grid"
                    tmax = 240
                    search = {search}
                    [[grid.parameter]]
                    number = 1
                    values = [1.0]
                    [[grid.parameter]]
                    number = 6
                    values = [0.05]
                    """))
                row = rows(out)[0]
                os.rename(out, out + search)
                got = (row["period"], row["phase"], row["amplitude"])
                if search == "true":
                    self.assertEqual(row["message"], "Limit cycle found successfully!")
                    self.assertEqual(got[0], expected[0])
                    self.assertAlmostEqual(float(got[1]), expected[1], delta=0.01)
                    self.assertAlmostEqual(float(got[2]), expected[2], delta=0.005)
                else:
                    self.assertEqual(got, expected)
                    self.assertIn("had not settled", row["message"])

    def test_prc_delays_at_lights_off_advances_late_and_shifts_nothing_without_light(self):
        shifts = {}
        for light in (0, 1):
            path = study_file(self.dir, f"""\
                kind = "prc"
                search = false
                [prc]
                duration = 1
                light = {light}
                count = 4
                free_days = 5
                """)
            out = self.study(study=path)
            table = rows(out)
            self.assertEqual([r["pulse_time"] for r in table], ["0", "6", "12", "18"])
            self.assertEqual({r["phase"] for r in table}, {""})  # no lights-on to refer to
            shifts[light] = [float(r["shift"]) for r in table]
            self.assertEqual(support.tool("kesmor-study", "plot", out, "--size", "600x500",
                                          "-o", out + ".svg").returncode, 0)
            os.rename(out, out + f"-{light}")
        self.assertLess(max(map(abs, shifts[0])), 1e-3)
        # A pulse at lights-off delays the rhythm by about an hour; 18 h later, it advances.
        self.assertLess(shifts[1][0], -0.8)
        self.assertGreater(shifts[1][3], 0.3)

    def test_tcycle_entrains_to_24_h_but_not_to_20_h(self):
        path = study_file(self.dir, """\
            kind = "tcycle"
            search = false
            [tcycle]
            periods = [24, 20]
            photoperiods = [12]
            """)
        table = rows(self.study(study=path))
        self.assertEqual([(r["T"], r["photoperiod"], r["entrained"]) for r in table],
                         [("24", "12", "1"), ("20", "12", "0")])
        self.assertAlmostEqual(float(table[0]["phase"]), 12.137, places=2)
        # a drifting clock's peak-to-peak intervals are beats of the light: no period
        self.assertEqual((table[1]["phase"], table[1]["period"]), ("", ""))
        self.assertIn("Not entrained", table[1]["message"])

    def test_parallel_gives_the_rows_of_local_and_resumes_with_the_missing_points(self):
        path = study_file(self.dir, GRID.format(count=9))
        local = read_text(os.path.join(self.study(study=path), "results.csv"))
        os.rename(os.path.join(self.dir, "out"), os.path.join(self.dir, "local"))
        out = self.study("--engine", "parallel", "--chunk", "2", study=path)
        self.assertEqual(read_text(os.path.join(out, "results.csv")), local)
        self.assertFalse(os.path.exists(os.path.join(out, results.PARTS)))
        # Drop points 1, 4 and 5: chunk 0 to 1 is half done, chunk 4 to 5 not at all.
        lines = local.splitlines(keepends=True)
        support.write(os.path.join(out, "results.csv"),
                      "".join(l for k, l in enumerate(lines) if k - 1 not in (1, 4, 5)))
        log = os.path.join(self.dir, "runs.log")
        self.study("--engine", "parallel", "--chunk", "2", study=path,
                   kesmor=logging_kesmor(self.dir, log))
        self.assertEqual(read_text(os.path.join(out, "results.csv")), local)
        self.assertEqual(sorted(run_points(out, log)), [1, 4, 5])

    def test_resume_after_a_kill_runs_only_the_missing_points(self):
        path = study_file(self.dir, GRID.format(count=40))
        log = os.path.join(self.dir, "runs.log")
        slow = logging_kesmor(self.dir, log, pause=0.05)
        out = os.path.join(self.dir, "out")
        scratch = os.path.join(self.dir, "scratch")  # what the killed workers leave behind
        os.mkdir(scratch)
        started = subprocess.Popen(
            [os.path.join(support.SCRIPTS, "kesmor-study"), "run", path, "--out", out,
             "--kesmor", slow, "--jobs", "2"], start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={**os.environ, "TMPDIR": scratch})
        journal = os.path.join(out, results.PARTS, "local.csv")
        while not os.path.exists(journal) or read_text(journal).count("\n") < 10:
            self.assertIsNone(started.poll(), "the study ended before it could be killed")
            time.sleep(0.02)
        os.killpg(started.pid, signal.SIGKILL)
        started.wait()
        columns = read_text(journal).split("\n", 1)[0].split(",")
        done_before = set(results.read_all(out, columns, 40))
        self.assertLess(len(done_before), 40)
        os.remove(log)
        self.study(study=path, kesmor=slow)
        self.assertEqual(set(run_points(out, log)), set(range(40)) - done_before)
        resumed = read_text(os.path.join(out, "results.csv"))
        os.rename(out, out + "-resumed")
        self.assertEqual(read_text(os.path.join(self.study(study=path), "results.csv")), resumed)

    def test_no_shell_parses_the_paths_on_any_engine(self):
        # Directory names that a shell would split, unquote, expand or run commands from, and
        # a Slurm output pattern (%a, and the backslash that turns patterns off).
        names = ["x $(touch PWNED)", "x $(touch PWNED) `touch PWNED` 'q\" %a\\b\nline"]
        for name, engine in itertools.product(names, engines.ENGINES):
            # slurm through the stand-in for sbatch (slurm_study.sh runs a real cluster)
            with self.subTest(name=name, engine=engine):
                weird = os.path.join(self.dir, name)
                os.makedirs(weird, exist_ok=True)
                kesmor = os.path.join(weird, "kesmor")
                if not os.path.exists(kesmor):
                    os.symlink(support.KESMOR, kesmor)
                path = study_file(weird, GRID.format(count=3))
                out = os.path.join(weird, engine)
                done = support.tool(
                    "kesmor-study", "run", path, "--out", out, "--engine", engine, "--kesmor",
                    kesmor, "--jobs", "2", "--chunk", "2", *(["--wait"] * (engine == "slurm")),
                    cwd=weird, env={"PATH": support.STAND_INS + os.pathsep + os.environ["PATH"]})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([r["status"] for r in rows(out)], ["0"] * 3)
        self.assertEqual([f for _, _, names in os.walk(self.dir) for f in names if "PWNED" in f],
                         [])

    def test_a_second_run_on_the_directory_meanwhile_is_refused(self):
        path = study_file(self.dir, GRID.format(count=4))
        log = os.path.join(self.dir, "runs.log")
        out = os.path.join(self.dir, "out")
        first = subprocess.Popen(
            [os.path.join(support.SCRIPTS, "kesmor-study"), "run", path, "--out", out,
             "--kesmor", logging_kesmor(self.dir, log, pause=0.5), "--jobs", "1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(first.kill)
        while not os.path.exists(log):
            self.assertIsNone(first.poll(), "the first run ended before the second started")
            time.sleep(0.02)
        second = support.tool("kesmor-study", "run", path, "--out", out, "--kesmor",
                              support.KESMOR)
        self.assertEqual((second.returncode, second.stderr),
                         (1, f"kesmor-study: another kesmor-study run is in progress in {out}\n"))
        self.assertEqual(first.wait(), 0)
        self.assertEqual(sorted(run_points(out, log)), [0, 1, 2, 3])

    def test_a_signal_ends_workers_and_runs_and_leaves_a_study_that_resumes(self):
        path = study_file(self.dir, GRID.format(count=24))  # 12 in flight, more waiting
        log = os.path.join(self.dir, "runs.log")
        slow = logging_kesmor(self.dir, log, pause=0.4)
        # (what, signal, sent to the process group as a terminal's Ctrl-C is, exit status)
        cases = [("SIGTERM", signal.SIGTERM, False, 143), ("SIGINT", signal.SIGINT, False, 130),
                 ("SIGINT", signal.SIGINT, True, 130),
                 ("SIGKILL", signal.SIGKILL, False, -signal.SIGKILL)]
        cases = [(*case, "local") for case in cases] + [
            ("SIGTERM", signal.SIGTERM, False, 143, "parallel"),
            ("SIGINT", signal.SIGINT, True, 130, "parallel")]
        for name, signum, group, status, engine in cases:
            with self.subTest(name, group=group, engine=engine):
                if os.path.exists(log):
                    os.remove(log)
                out = os.path.join(self.dir, f"{name} to the {'group' if group else 'main'} "
                                             f"of {engine}")
                scratch = out + " scratch"
                os.mkdir(scratch)
                errors = out + " stderr"  # a file: a pipe would stay open in orphaned workers
                with open(errors, "w") as stderr:
                    started = subprocess.Popen(
                        [os.path.join(support.SCRIPTS, "kesmor-study"), "run", path, "--out",
                         out, "--kesmor", slow, "--jobs", "3", "--engine", engine, "--chunk",
                         "2"], start_new_session=True,
                        stdout=subprocess.DEVNULL, stderr=stderr,
                        env={**os.environ, "TMPDIR": scratch})
                while not os.path.exists(log) or read_text(log).count("\n") < 5:
                    self.assertIsNone(started.poll(), "the study ended before the signal")
                    time.sleep(0.02)
                (os.killpg if group else os.kill)(started.pid, signum)
                runs_begun = read_text(log).count("\n")
                self.assertEqual(started.wait(), status)
                if signum != signal.SIGKILL:
                    self.assertEqual(read_text(errors),
                                     f"kesmor-study: stopped by {name}; the points done are "
                                     "kept, kesmor-study run "
                                     f"{shlex.join([path, '--out', out])} resumes\n")
                # Caught, the local engine ends its workers before it exits; killed outright,
                # they end with it, not at once; parallel may leave before the last task.
                at_once = engine == "local" and signum != signal.SIGKILL
                for _ in range(0 if at_once else 500):
                    if not live_processes(out, scratch) and not os.listdir(scratch):
                        break
                    time.sleep(0.02)
                self.assertEqual(live_processes(out, scratch), [])
                self.assertEqual(os.listdir(scratch), [])
                # No run begins after the signal: only those already started can still log.
                self.assertLessEqual(read_text(log).count("\n") - runs_begun, 3)
                columns = engines.columns(load_study(path))
                done_before = set(results.read_all(out, columns, 24))
                self.assertLess(len(done_before), 24)
                os.remove(log)
                done = support.tool("kesmor-study", "run", path, "--out", out, "--kesmor",
                                    logging_kesmor(self.dir, log))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sorted(run_points(out, log)),
                                 sorted(set(range(24)) - done_before))

    def test_a_directory_that_cannot_be_locked_is_used_with_a_warning(self):
        # As on a file system that refuses flock on a directory opened for reading.
        out = os.path.join(self.dir, "out")
        refused = OSError(errno.EBADF, os.strerror(errno.EBADF))
        with unittest.mock.patch("fcntl.flock", side_effect=refused), \
                contextlib.redirect_stderr(io.StringIO()) as stderr:
            with engines.lock(out):
                entered = True
        self.assertTrue(entered)
        self.assertEqual(stderr.getvalue(), f"kesmor-study: warning: {out} cannot be locked "
                                            "(Bad file descriptor); no other run may use it "
                                            "meanwhile\n")

    def test_search_reads_floquet_txt_and_the_free_period(self):
        # A stand-in for a program whose search solves for the period and writes the moduli:
        # the real program runs, then a found free orbit of 23.5 h is reported.
        fake = os.path.join(self.dir, "floquet-kesmor")
        support.write(fake, textwrap.dedent(f"""\
            #!/usr/bin/python3
            import subprocess, sys
            settings = open("Settings.txt").read()
            status = subprocess.run(["{support.KESMOR}", *sys.argv[1:]]).returncode
            if "solver=bvp4c" in settings:
                moduli = ([1.0, 0.7] if "period=free" in settings else [0.9, 0.2]) + [0.1] * 17
                open("Floquet.txt", "w").writelines(f"{{m}}\\t0\\t{{m}}\\n" for m in moduli)
                open("ReturnMsg.txt", "w").write("Limit cycle found successfully!")
                if "period=free" in settings:
                    n = len(open("Data.txt").readlines())
                    times = [216 + 23.5 * k / (n - 1) for k in range(n)]
                    open("Time.txt", "w").writelines(f"{{t:f}}\\n" for t in times)
            sys.exit(status)
            """))
        os.chmod(fake, 0o755)
        cases = [("forced orbit under 12:12", GRID.format(count=1).replace("false", "true"),
                  "0.9", "period"),
                 ("free orbit in darkness", 'kind = "prc"\n[prc]\nduration = 1\nlight = 1\n'
                                           'count = 1\nfree_days = 5\n', "0.7", "23.5")]
        for name, text, modulus, period in cases:
            with self.subTest(name):
                out = self.study(study=study_file(self.dir, text), kesmor=fake)
                row = rows(out)[0]
                self.assertEqual(row["floquet_max"], modulus)
                self.assertEqual(row["message"], "Limit cycle found successfully!")
                if period != "period":  # the forced orbit keeps the peak-to-peak period
                    self.assertEqual(row["period"], period)
                os.rename(out, out + name.split()[0])

    def test_errors_end_with_a_message_and_status_1(self):
        good = study_file(self.dir, GRID.format(count=2), "good.toml")
        cases = [('kind = "sweep"\n', "'kind' must be one of grid, prc, tcycle"),
                 ('kind = "grid"\ntmax = 240\noutput = 17\n[[grid.parameter]]\nnumber = 1\n'
                  'values = [1]\n', "output 17 is not recorded"),
                 ('kind = "grid"\ntmax = 240\n[[grid.parameter]]\nnumber = 87\nvalues = [1]\n',
                  "parameter 87 is not one of the 86"),
                 ('kind = "tcycle"\n[tcycle]\nperiods = [12]\nphotoperiods = [12]\n',
                  "photoperiod 12 does not lie inside the period 12"),
                 ('kind = "prc"\n[prc]\nlight = 1\ncount = 4\n', "lacks the key 'duration'"),
                 ('kind = "prc"\n[prc]\nduration = 1\nlight = 1\ncount = 0\n',
                  "'count' must be at least 1"),
                 ("kind = [", "not TOML"),
                 ('kind = "grid"\ntmax = 240\n[settings]\nsolver = "ode45\\nrelt=1"\n'
                  '[[grid.parameter]]\nnumber = 1\nvalues = [1]\n',
                  "the setting 'solver' holds a line break"),
                 ('kind = "grid"\ntmax = 240\n[settings]\n"relt\\r" = 1\n'
                  '[[grid.parameter]]\nnumber = 1\nvalues = [1]\n',
                  "the setting 'relt\\r' holds a line break"),
                 # a misspelt key is refused with the keys its table takes
                 ('kind = "grid"\ntmax = 240\n[[grid.parameter]]\nnumber = 1\nvalues = [1]\n'
                  'sclae = "log"\n', "[[grid.parameter]] has no key 'sclae'; it takes number,"),
                 ('kind = "grid"\ntmax = 240\nouptut = 2\n[[grid.parameter]]\nnumber = 1\n'
                  'values = [1]\n', "a grid study file has no key 'ouptut'; it takes kind,"),
                 ('kind = "prc"\n[prc]\nduration = 1\nlight = 1\ncount = 4\nfree_day = 5\n',
                  "[prc] has no key 'free_day'; it takes duration,"),
                 ('kind = "tcycle"\n[tcycle]\nperiods = { from = 20, to = 28, cuont = 9 }\n'
                  'photoperiods = [12]\n', "'periods' has no key 'cuont'"),
                 # every empty list the same way
                 ('kind = "tcycle"\n[tcycle]\nperiods = [24]\nphotoperiods = []\n',
                  "the list of photoperiods is empty"),
                 ('kind = "tcycle"\n[tcycle]\nperiods = []\nphotoperiods = [12]\n',
                  "the list of periods is empty"),
                 ('kind = "grid"\ntmax = 240\n[[grid.parameter]]\nnumber = 1\nvalues = []\n',
                  "the list of parameter 1 is empty"),
                 ('kind = "grid"\ntmax = 240\n[[grid.parameter]]\nnumber = 1\n'
                  'values = [1, "x"]\n', "the list of parameter 1 must hold numbers, not 'x'")]
        for text, message in cases:
            with self.subTest(message):
                done = support.tool("kesmor-study", "run", study_file(self.dir, text), "--out",
                                    os.path.join(self.dir, "bad"))
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
        for base, message in [("nowhere", "nowhere does not exist"),
                              ("good.toml", "good.toml is not a directory")]:
            with self.subTest(message):
                bad = os.path.join(self.dir, "base.toml")
                support.write(bad, f'kind = "grid"\nbase = "{base}"\n')
                done = support.tool("kesmor-study", "run", bad, "--out",
                                    os.path.join(self.dir, "bad"))
                self.assertEqual(done.returncode, 1)
                self.assertIn(os.path.join(self.dir, message), done.stderr)
        self.study(study=good)
        support.write(good, read_text(good).replace("count = 2", "count = 3"))
        for args, message in [(["run", good, "--out", os.path.join(self.dir, "out")],
                               "holds the results of another study file"),
                              (["collect", support.scratch(self.addCleanup)], "holds no study"),
                              (["run", good, "--out", self.dir, "--kesmor", "/nonexistent"],
                               "is not an executable program"),
                              (["run", good, "--out", good],
                               f"the study's directory {good} (--out) is not a directory")]:
            with self.subTest(message):
                done = support.tool("kesmor-study", *args)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)

    def test_help_on_each_command(self):
        for command in ([], ["run"], ["collect"], ["plot"]):
            with self.subTest(command=command):
                done = support.tool("kesmor-study", *command, "--help")
                self.assertEqual(done.returncode, 0)
                self.assertIn("usage: kesmor-study", done.stdout)


def stub_kesmor(directory, log):
    """A stand-in for the program that only logs parameter 1 of its run to `log` and fails."""
    path = os.path.join(directory, "stub-kesmor")
    support.write(path, f'#!/bin/sh\nhead -n 1 Params.txt >> {log}\nexit 1\n')
    os.chmod(path, 0o755)
    return path


def made_row(study, point):
    """A row of `point` as a run would have left it."""
    row = {c: "" for c in engines.columns(study)}
    row.update(point=str(point), status="0", message=f"point {point}")
    return row


class StudyFilesTest(unittest.TestCase):
    """results.csv and the journals, without runs of the program: the rows are made here."""

    def setUp(self):
        self.dir = support.scratch(self.addCleanup)
        self.out = os.path.join(self.dir, "out")
        self.study_file = study_file(self.dir, GRID.format(count=4))
        self.study = engines.prepare(load_study(self.study_file), self.out)
        self.results = os.path.join(self.out, results.RESULTS)
        self.log = os.path.join(self.dir, "runs.log")

    def journal(self, name, points):
        journal = results.Journal(self.out, name, engines.columns(self.study),
                                  len(self.study.points))
        for k in points:
            journal.add(made_row(self.study, k))
        journal.close()
        return journal.path

    def test_results_csv_is_replaced_by_a_new_file_and_the_old_stays_whole_meanwhile(self):
        columns = engines.columns(self.study)
        results.write(self.out, columns, {0: made_row(self.study, 0)})
        old_text, old_inode = read_text(self.results), os.stat(self.results).st_ino
        path, seen = self.results, []

        class Watched(dict):  # looks at results.csv whenever the writer takes a row
            def __getitem__(self, point):
                seen.append(read_text(path))
                return dict.__getitem__(self, point)

        results.write(self.out, columns, Watched({k: made_row(self.study, k) for k in (0, 1)}))
        self.assertTrue(seen)
        self.assertEqual(set(seen), {old_text})
        self.assertNotEqual(os.stat(self.results).st_ino, old_inode)
        self.assertEqual([r["message"] for r in rows(self.out)], ["point 0", "point 1"])

    def test_a_write_broken_off_leaves_the_old_results_csv_and_no_temporary_file(self):
        columns = engines.columns(self.study)
        results.write(self.out, columns, {0: made_row(self.study, 0)})
        old_text = read_text(self.results)

        class Stopping(dict):  # as if a signal came while the rows are written
            def __getitem__(self, point):
                raise stopping.Stopped(signal.SIGTERM)

        with self.assertRaises(stopping.Stopped):
            results.write(self.out, columns, Stopping({1: made_row(self.study, 1)}))
        self.assertEqual(read_text(self.results), old_text)
        self.assertEqual(sorted(os.listdir(self.out)), ["base", "kesmor-study.toml",
                                                        "results.csv"])

    def test_collect_keeps_the_journals_until_every_point_has_its_row(self):
        first = self.journal("points-0-1", [0, 1])
        self.assertEqual(sorted(engines.collect(self.study, self.out)), [0, 1])
        self.assertTrue(os.path.isfile(first))
        self.journal("local", [2, 3])
        self.assertEqual(sorted(engines.collect(self.study, self.out)), [0, 1, 2, 3])
        self.assertFalse(os.path.exists(os.path.join(self.out, results.PARTS)))
        self.assertEqual([r["point"] for r in rows(self.out)], ["0", "1", "2", "3"])

    def test_a_chunk_run_again_runs_only_the_points_its_journal_lacks(self):
        self.journal("points-0-3", [1, 2])
        log = os.path.join(self.dir, "runs.log")
        engines.run_task(self.out, 4, 0, stub_kesmor(self.dir, log))
        run = [float(v) for v in read_text(log).split()]
        self.assertEqual(run, [self.study.points[k]["P1"] for k in (0, 3)])
        self.assertEqual(sorted(results.read_all(self.out, engines.columns(self.study), 4)),
                         [0, 1, 2, 3])

    def test_a_line_that_cannot_be_read_is_dropped_with_one_warning_and_its_point_runs_again(
            self):
        def line(point, **changes):
            return results.csv_line([{**made_row(self.study, point), **changes}[c]
                                     for c in engines.columns(self.study)]).encode()

        header = results.csv_line(engines.columns(self.study)).encode()
        cases = [("a point that is not a whole number", line(0).replace(b"0", b"x0", 1)),
                 ("an empty line", b"\n"),
                 ("a line that is not UTF-8", b"\xff\xfe" + line(2)),
                 ("a NUL in a field after the point's good row", line(1, message="N\0L")),
                 ("a point outside the study", line(4)),
                 ("a negative point", line(2).replace(b"2", b"-2", 1)),
                 ("a field short", line(2).replace(b",", b"", 1)),
                 ("a quote out of place", line(2).replace(b",0,", b',"0"x,', 1)),
                 ("text in place of a row", b"abc,,,,,,,\n")]
        stub = stub_kesmor(self.dir, os.path.join(self.dir, "runs.log"))
        where = [results.RESULTS, os.path.join(results.PARTS, "points-0-3.csv")]
        for (name, bad), file in itertools.product(cases, where):
            with self.subTest(name, file=file):
                out = os.path.join(self.dir, f"{file} {name}".replace("/", "-"))
                engines.prepare(load_study(self.study_file), out)
                os.makedirs(os.path.join(out, results.PARTS), exist_ok=True)
                path = os.path.join(out, file)
                with open(path, "wb") as f:  # point 2 lacks its row
                    f.write(header + line(0) + line(1) + line(3) + bad)
                done = support.tool("kesmor-study", "collect", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertIn(f"warning: {path}, line 5: ", done.stderr)
                self.assertEqual([r["point"] for r in rows(out)], ["0", "1", "3"])
                self.assertEqual(rows(out)[1]["message"], "point 1")
                if os.path.exists(self.log):
                    os.remove(self.log)
                done = support.tool("kesmor-study", "run", self.study_file, "--out", out,
                                    "--kesmor", stub, "--jobs", "1")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([float(v) for v in read_text(self.log).split()],
                                 [self.study.points[2]["P1"]])
                self.assertEqual([r["point"] for r in rows(out)], ["0", "1", "2", "3"])

    def test_only_a_regular_file_is_read_as_results(self):
        cases = [("a FIFO", lambda p: os.mkfifo(p)), ("a link to /dev/zero",
                                                       lambda p: os.symlink("/dev/zero", p)),
                 ("a directory", os.mkdir)]
        for name, make in cases:
            with self.subTest(name):
                os.makedirs(os.path.join(self.out, results.PARTS), exist_ok=True)
                for path in (self.results, os.path.join(self.out, results.PARTS, "local.csv")):
                    make(path)
                    done = subprocess.run(
                        [os.path.join(support.SCRIPTS, "kesmor-study"), "collect", self.out],
                        capture_output=True, text=True, timeout=20)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr, f"kesmor-study: {path} is not a regular "
                                                  "file\n")
                    (os.rmdir if os.path.isdir(path) and not os.path.islink(path)
                     else os.remove)(path)

    def test_a_line_cut_short_is_dropped_and_does_not_spoil_the_next(self):
        directory = self.dir
        columns = ["point", "status", "message"]
        journal = results.Journal(directory, "chunk-0", columns, 3)
        journal.add({"point": "0", "status": "0", "message": "first"})
        journal.close()
        with open(os.path.join(directory, results.PARTS, "chunk-0.csv"), "a") as f:
            f.write('1,0,"cut sho')  # a kill in the middle of a line
        self.assertEqual(list(results.read_all(directory, columns, 3)), [0])
        journal = results.Journal(directory, "chunk-0", columns, 3)
        journal.add({"point": "2", "status": "1", "message": "third"})
        journal.close()
        self.assertEqual(results.read_all(directory, columns, 3),
                         {0: {"point": "0", "status": "0", "message": "first"},
                          2: {"point": "2", "status": "1", "message": "third"}})


if __name__ == "__main__":
    unittest.main()
