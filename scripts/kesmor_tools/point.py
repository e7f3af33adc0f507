"""One point of a study: its run (and the limit-cycle search of its orbit) in a working
directory, and the numbers taken from them."""

import functools
import os
import subprocess

import numpy as np

from . import rhythm, stopping
from .rundir import Run, RunError
from .study import write_schedule

FOUND = "Limit cycle found successfully!"
UNSETTLED = "The run had not settled: its last cycles differ in length or height."
NOT_ENTRAINED = "Not entrained: the rhythm drifts through the light/dark cycle."
#: Peak-to-peak periods within this fraction of the light/dark period count as entrained.
ENTRAINED_PERIOD = 0.01
#: Peak phases spread over less than this fraction of the period count as a fixed phase.
ENTRAINED_PHASE = 0.02


def run_point(study, point, runner):
    """The result row of `point` (a dict of column texts), its runs made by `runner`
    (ProgramRunner: a kesmor process each, or inprocess.ModuleRunner: the module kesmor)."""
    row = varied_texts(study, point)
    settle = _settled(study, point)
    status, message, run = runner.forward(study, point, settle)
    values = {"status": status, "message": message}
    if run is not None:
        values.update(_measure(study, point, run, settle, runner))
        # An orbit is searched only where one is expected: not for a clock that drifts
        # through its light/dark cycle.
        if (status == 0 and study.search and values.get("period") is not None
                and values.get("entrained", 1)):
            values.update(_search(study, point, run, runner, values["period"]))
        note = values.pop("note", None)
        if values.pop("unsettled", False) and not values.pop("from_orbit", False):
            # Numbers of a transient would read as the rhythm's: leave them out, say why.
            values.update(period=None, phase=None, amplitude=None)
            note = UNSETTLED
        values["message"] = " ".join(filter(None, (values["message"], note)))
    row.update({c: _text(values.get(c)) for c in columns_after(study)})
    return row


class ProgramRunner:
    """The runs of a point as kesmor processes on input files, in subdirectories of
    `workdir` (reused point after point)."""

    def __init__(self, kesmor, workdir):
        self.kesmor, self.workdir = kesmor, workdir

    def forward(self, study, point, since):
        """(exit status, message, Run from `since` on, or None where there is none)."""
        forward = os.path.join(self.workdir, "run")
        status, message = _kesmor(self.kesmor, forward, study.model, study.inputs(point),
                                  study.run_length(point))
        try:
            run = Run(forward, study.model, since=since) if status in (0, 2) else None
        except RunError as e:
            run, message = None, message or str(e)
        return status, message, run

    def reference(self, study):
        """Peak times of the run released into darkness without a pulse."""
        return _reference(study, self.workdir, self.kesmor)

    def search(self, study, point, run, first, forced):
        """The search seeded by the rows of `run` from `first` on: (exit status, message,
        the orbit's Run or None, Floquet moduli)."""
        directory = os.path.join(self.workdir, "search")
        files = dict(study.inputs(point))
        settings = f"solver=bvp4c\nNMax={study.nmax}\nfloquet=1\n"
        files["Settings.txt"] = settings if forced else settings + "period=free\n"
        files["Time.txt"] = _lines(run.directory, "Time.txt", run.first_row + first)
        files["Data.txt"] = _lines(run.directory, "Data.txt", run.first_row + first)
        status, message = _kesmor(self.kesmor, directory, study.model, files,
                                  study.run_length(point))
        if message != FOUND:
            return status, message, None, []
        try:
            orbit = Run(directory, study.model)
        except RunError as e:
            return status, f"{message} {e}", None, []
        return status, message, orbit, _floquet(os.path.join(directory, "Floquet.txt"))


def varied_texts(study, point):
    """The varied quantities of `point` as their results.csv texts."""
    return {column: _text(point[column], 10) for column in study.varied}


def columns_after(study):
    """The result columns that follow the varied quantities."""
    return ["status", "period", "phase", *study.extra, "amplitude", "floquet_max", "message"]


def _settled(study, point):
    """The time from which a run is analysed: after half of it, or, for a response curve,
    after every pulse position."""
    return study.pulse_start + study.cycle if study.kind == "prc" else study.run_length(point) / 2


def _measure(study, point, run, settle, runner):
    """Period, phase, amplitude (and shift or entrainment) from the forward run, read from
    the time `settle` on."""
    values = run.column(study.output)
    schedule = study.schedule(point) or study.base_schedule()
    peaks = rhythm.peaks(run.time, values)
    period = rhythm.period(peaks)
    out = {"period": period}
    if period is None:
        out["amplitude"] = rhythm.amplitude(run.time, values, run.time[-1] - settle)
        return out
    out["amplitude"] = rhythm.amplitude(run.time, values, period)
    if study.kind != "prc" and not rhythm.settled(run.time, values, peaks):
        out["unsettled"] = True
    on = [t for t in rhythm.lights_on(schedule) if t <= peaks[-1]]
    if study.kind == "prc":
        reference = runner.reference(study)
        out["shift"] = rhythm.shift(reference, peaks, period) if reference else None
    elif study.kind == "tcycle":
        T = point["T"]
        phases = [rhythm.phase(p, on) for p in peaks[-4:]]
        entrained = abs(period - T) <= ENTRAINED_PERIOD * T and None not in phases
        if entrained:
            entrained = rhythm.spread(phases, T) <= ENTRAINED_PHASE * T
        out["entrained"] = int(entrained)
        out["phase"] = phases[-1] if entrained else None
        if not entrained:
            # Peak to peak, a drifting rhythm's cycles are artefacts of the light's beats.
            out.update(period=None, note=NOT_ENTRAINED, unsettled=False)
    elif on:
        out["phase"] = rhythm.phase(peaks[-1], on)
    return out


@functools.lru_cache(maxsize=4)
def _reference(study, workdir, kesmor):
    """Peak times of the run released into darkness without a pulse, made in `workdir`: the
    same for every point, so made once per process; None where it failed."""
    ref_dir = os.path.join(workdir, "reference")
    files = {**study.files, "LD.txt": write_schedule(study.entrainment)}
    status, _ = _kesmor(kesmor, ref_dir, study.model, files, study.tmax)
    if status != 0:
        return None
    ref = Run(ref_dir, study.model, since=study.pulse_start + study.cycle)
    return tuple(rhythm.peaks(ref.time, ref.column(study.output)))


def _search(study, point, run, runner, period):
    """Floquet modulus (and the free period) of the orbit found from the run's last cycle:
    the last light/dark period when the light still cycles at the end, else the last
    peak-to-peak period."""
    end = run.time[-1]
    on = [t for t in rhythm.lights_on(study.schedule(point) or study.base_schedule())
          if t <= end]
    forced = len(on) >= 2 and end - on[-1] <= on[-1] - on[-2]
    span = on[-1] - on[-2] if forced else period
    first = int(np.searchsorted(run.time, end - span - 1e-9))
    if forced and abs(run.time[first] - (end - span)) > 1e-6:
        return {}  # the orbit must span whole forcing periods, from a sample to a sample
    status, message, orbit, moduli = runner.search(study, point, run, first, forced)
    out = {"status": status, "message": message}
    if orbit is None:
        return out
    length = float(orbit.time[-1] - orbit.time[0])
    # A program that does not solve for the period keeps the seed's interval, which only
    # approximates a free orbit: the forward run's numbers stay then.
    if forced or abs(length - (end - run.time[first])) > 1e-6:
        out.update(_orbit_values(study, orbit, forced, on, length))
    if not forced and moduli:  # the free orbit's own direction: the multiplier nearest 1
        del moduli[int(np.argmin(np.abs(np.array(moduli) - 1)))]
    if moduli:
        out["floquet_max"] = max(moduli)
    return out


def _orbit_values(study, orbit, forced, on, length):
    """Period, amplitude and (for an orbit entrained by light/dark) phase of the found orbit,
    which replace those of the forward run."""
    values = orbit.column(study.output)
    out = {"from_orbit": True, "period": length,
           "amplitude": float(values.max() - values.min())}
    if forced and study.kind != "prc":
        out["phase"] = (rhythm.orbit_peak(orbit.time, values) - on[-1]) % length
    return out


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


def _text(value, digits=6):
    """A value as its results.csv text: texts and integers as they are, other numbers with
    `digits` significant digits, nothing for a value that does not apply."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, (bool, int, np.integer)):
        return str(int(value))
    return f"{value:.{digits}g}"
