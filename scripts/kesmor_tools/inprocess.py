"""The runs of a study's points through the Python module kesmor: the program's own run and
search in this process, without input or result files.

The analysis sees what it sees through the files: the module's samples rounded to the six
decimals that the program's "%f" writes, and the search seeded by those, so that a point gives
the row it gives through the program (kesmor-study run --via-program)."""

import functools

import numpy as np

from .outputs import STATE_OUTPUTS
from .point import FOUND
from .study import StudyError

_DECIMALS = 6  # the program's "%f"


def _module():
    try:
        import kesmor
    except ImportError as e:
        raise StudyError(f"the Python module kesmor cannot be imported ({e}): install it (make "
                         "install), point PYTHONPATH at it, or run the points through the "
                         "program with --via-program") from None
    return kesmor


class ArrayRun:
    """Samples held in memory, read as rundir.Run reads a run directory: `time` from `since`
    on and `column(number)` of the recorded outputs; `rows(first)` the rows of all of them from
    `first` on (each rounded only when it is read, as a study reads one column)."""

    def __init__(self, time, outputs, numbers, since=None):
        time = np.round(time, _DECIMALS)
        first = int(np.searchsorted(time, since)) if since is not None else 0
        self.time = time[first:]
        self._outputs = outputs[first:]
        self.numbers = list(numbers)
        self._columns = {}

    def column(self, number):
        k = self.numbers.index(number)
        if k not in self._columns:
            self._columns[k] = np.round(self._outputs[:, k], _DECIMALS)
        return self._columns[k]

    def rows(self, first):
        return np.round(self._outputs[first:], _DECIMALS)


def _settings(text):
    """The options of simulate from Settings.txt text (key=value lines; the last one counts)."""
    values = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key] = value.strip()
    names = {"solver": "method", "relt": "rtol", "abst": "atol", "maxStep": "max_step",
             "refine": "refine"}
    missing = [key for key in names if key not in values]
    if missing:
        raise ValueError(f'Settings.txt has no "{missing[0]}" line.')
    options = {"method": values["solver"]}
    for key in ("relt", "abst", "maxStep"):
        options[names[key]] = float(values[key])
    refine = float(values["refine"])
    options["refine"] = int(refine) if refine == int(refine) else refine
    return options


def _rows(text, kinds):
    """The records of a .pmpt or .stpt text: one per line of len(kinds) fields."""
    rows = []
    for line in text.splitlines():
        fields = line.split()
        if fields:
            if len(fields) != len(kinds):
                raise ValueError(f"the line {line!r} does not hold {len(kinds)} fields")
            rows.append(tuple(kind(f) for kind, f in zip(kinds, fields)))
    return rows


class _Base:
    """The base run's inputs as the module's arguments, read once per study."""

    def __init__(self, study):
        files = study.files
        numbers = lambda name: np.array(files[name].split(), dtype=float)
        self.params = numbers("Params.txt")
        self.states = numbers("States.txt")
        self.light = None
        if "LD.txt" in files:
            self.light = [[float(x) for x in line.split()] for line in
                          files["LD.txt"].splitlines() if line.strip()]
        self.temperature = numbers("Temp.txt").reshape(-1, 2) if "Temp.txt" in files else None
        model = study.model
        self.windows = _rows(files.get(model + ".pmpt", ""), (int, float, float, float, str))
        self.jumps = _rows(files.get(model + ".stpt", ""), (int, float, float, str))
        self.options = _settings(files["Settings.txt"])


class ModuleRunner:
    """The runs of a point through the module, in this process."""

    def __init__(self):
        self.kesmor = _module()
        self._bases = {}

    def _base(self, study):
        if id(study) not in self._bases:
            self._bases[id(study)] = (study, _Base(study))
        return self._bases[id(study)][1]

    def _model(self, study, point=None, schedule=None):
        """The model of `point` (the varied parameters and light schedule), or the base's with
        the light `schedule`."""
        base = self._base(study)
        params = base.params
        if point is not None and study.kind == "grid":
            params = params.copy()
            for n, column in zip(study.numbers, study.varied):
                params[n - 1] = point[column]
        if point is not None:
            schedule = study.schedule(point)
        light = base.light if schedule is None else [list(row) for row in schedule]
        return self.kesmor.Model(params, base.states, light=light,
                                 temperature=base.temperature, param_windows=base.windows,
                                 state_jumps=base.jumps)

    def _simulate(self, study, model, tmax, outputs, since):
        """(status, message, ArrayRun or None) as the program's exit status and ReturnMsg.txt
        would give them."""
        try:
            r = self.kesmor.simulate(model, tmax, outputs=outputs, **self._base(study).options)
        except ValueError as e:
            return 1, " ".join(str(e).split()), None
        run = ArrayRun(r.time, r.outputs, outputs, since)
        message = " ".join(r.message.split())
        if len(run.time) == 0:
            return 2 if message else 0, message or "no sample from the analysis' start on", None
        return 2 if message else 0, message, run

    def forward(self, study, point, since):
        try:
            model = self._model(study, point)
        except ValueError as e:
            return 1, " ".join(str(e).split()), None
        return self._simulate(study, model, study.run_length(point), study.ops, since)

    @functools.lru_cache(maxsize=4)
    def reference(self, study):
        from . import rhythm
        try:
            model = self._model(study, schedule=study.entrainment)
        except ValueError:
            return None
        status, _, ref = self._simulate(study, model, study.tmax, study.ops,
                                        study.release + study.cycle)
        if status != 0 or ref is None:
            return None
        return tuple(rhythm.peaks(ref.time, ref.column(study.output)))

    def search(self, study, point, run, first, forced):
        seed = (run.time[first:], run.rows(first))
        try:
            orbit = self.kesmor.find_orbit(self._model(study, point), seed,
                                           period="forced" if forced else "free",
                                           nmax=study.nmax, prc=False, sensitivity=False)
        except ValueError as e:
            return 1, " ".join(str(e).split()), None, []
        if orbit.outcome != FOUND:
            return 0, orbit.outcome, None, []
        return (0, orbit.outcome, ArrayRun(orbit.time, orbit.states, STATE_OUTPUTS),
                [float(m) for m in np.abs(orbit.floquet)])
