"""The runs of a study's points as kesmor processes on input files, as a front end makes them,
in subdirectories of a working directory (reused point after point)."""

import functools
import os
import subprocess

from . import stopping
from .inprocess import module
from .point import FOUND, analyse
from .rundir import Run, RunError
from .study import write_schedule


class ProgramRunner:
    """The runs of a point by the program `kesmor`, in subdirectories of `workdir`."""

    def __init__(self, kesmor, workdir):
        self.kesmor, self.workdir = kesmor, workdir
        self.module = module()

    def point_values(self, study, point):
        """The numbers of `point` (kesmor.study_point)."""
        return analyse(self.module, _PointRuns(self, study, point), study, point,
                       self.reference(study))

    def run_points(self, study, indices, threads, on_values):
        """The numbers of the points `indices`, one after another (`threads` is for the
        module's runner: here the processes are the parallel part): on_values(index, values,
        fault) as ModuleRunner.run_points calls it."""
        for index in indices:
            try:
                values, fault = self.point_values(study, study.points[index]), None
            except Exception as e:  # noqa: BLE001  (one bad point must not end the study)
                values, fault = None, f"{type(e).__name__}: {e}"
            on_values(index, values, fault)

    def reference(self, study):
        """Peak times of a response curve's run released into darkness without a pulse."""
        return _reference(study, self.workdir, self.kesmor) if study.kind == "prc" else None


class _PointRuns:
    """The runs of one point, as kesmor.study_point asks for them."""

    def __init__(self, runner, study, point, files=None, tmax=None, directory="run"):
        self.runner, self.study, self.point = runner, study, point
        self.files = files if files is not None else study.inputs(point)
        self.tmax = study.run_length(point) if tmax is None else tmax
        self.directory = os.path.join(runner.workdir, directory)
        self.run = None

    def forward(self, since):
        """(exit status, message, times and values of the study's output from `since` on, or
        None, None where there are none)."""
        study = self.study
        status, message = _kesmor(self.runner.kesmor, self.directory, study.model, self.files,
                                  self.tmax)
        try:
            self.run = Run(self.directory, study.model, since=since) if status in (0, 2) else None
        except RunError as e:
            message = message or str(e)
        if self.run is None:
            return status, message, None, None
        return status, message, self.run.time, self.run.column(study.output)

    def search(self, first, forced):
        """The search seeded by the forward run's samples from `first` on: (exit status,
        message, times and values of the orbit or None, None, Floquet moduli)."""
        study, run = self.study, self.run
        directory = os.path.join(self.runner.workdir, "search")
        files = dict(self.files)
        settings = f"solver=bvp4c\nNMax={study.nmax}\nfloquet=1\n"
        files["Settings.txt"] = settings if forced else settings + "period=free\n"
        files["Time.txt"] = _lines(run.directory, "Time.txt", run.first_row + first)
        files["Data.txt"] = _lines(run.directory, "Data.txt", run.first_row + first)
        status, message = _kesmor(self.runner.kesmor, directory, study.model, files, self.tmax)
        if message != FOUND:
            return status, message, None, None, []
        try:
            orbit = Run(directory, study.model)
        except RunError as e:
            return status, f"{message} {e}", None, None, []
        return (status, message, orbit.time, orbit.column(study.output),
                _floquet(os.path.join(directory, "Floquet.txt")))


@functools.lru_cache(maxsize=4)
def _reference(study, workdir, kesmor):
    """Peak times of the run released into darkness without a pulse, made in `workdir`: the
    same for every point, so made once per process; None where it failed."""
    runner = ProgramRunner(kesmor, workdir)
    files = {**study.files, "LD.txt": write_schedule(study.entrainment)}
    runs = _PointRuns(runner, study, None, files, study.tmax, "reference")
    peaks = runner.module.study_reference(runs, study.pulse_start + study.cycle)
    return None if peaks is None else tuple(peaks)


def _floquet(path):
    """The moduli of Floquet.txt ("real<TAB>imag<TAB>modulus" per line); [] without it."""
    try:
        with open(path) as f:
            return [float(line.split("\t")[2]) for line in f if line.strip()]
    except (OSError, IndexError, ValueError):
        return []


def _lines(directory, name, first):
    with open(os.path.join(directory, name)) as f:
        return "".join(f.readlines()[first:])


def _kesmor(kesmor, directory, model, files, tmax):
    """Runs `kesmor model tmax` on `files` in `directory`, emptied first or made:
    (exit status, ReturnMsg)."""
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    for name, text in files.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    status = stopping.run([kesmor, model, repr(float(tmax))], cwd=directory,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    try:
        with open(os.path.join(directory, "ReturnMsg.txt")) as f:
            message = " ".join(f.read().split())
    except FileNotFoundError:
        message = ""
    return status, message
