"""The runs of a study's points through the Python module kesmor: the program's own run and
search in this process, without input or result files, and without the interpreter while they
work, so that threads run points in parallel.

The analysis sees what it sees through the files: the module rounds the samples to the six
decimals that the program's "%f" writes and seeds the search by those, so that a point gives
the row it gives through the program (kesmor-study run --via-program)."""

import functools

from .study import StudyError


def module():
    """The module kesmor, which makes every point's numbers (on either path)."""
    try:
        import kesmor
    except ImportError as e:
        raise StudyError(f"the Python module kesmor cannot be imported ({e}): install it (make "
                         "install) or point PYTHONPATH at it; every point's numbers are taken "
                         "by it, also with --via-program") from None
    return kesmor


def one_line(error):
    """An exception's text as a row's message."""
    return " ".join(str(error).split())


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


def _numbers(text):
    return [float(x) for x in text.split()]


class _Base:
    """The base run's inputs as the module's arguments, read once per study."""

    def __init__(self, study):
        files = study.files
        self.params = _numbers(files["Params.txt"])
        self.states = _numbers(files["States.txt"])
        self.light = None
        if "LD.txt" in files:
            self.light = [_numbers(line) for line in files["LD.txt"].splitlines()
                          if line.strip()]
        self.temperature = None
        if "Temp.txt" in files:
            values = _numbers(files["Temp.txt"])
            self.temperature = [values[k:k + 2] for k in range(0, len(values), 2)]
        model = study.model
        self.windows = _rows(files.get(model + ".pmpt", ""), (int, float, float, float, str))
        self.jumps = _rows(files.get(model + ".stpt", ""), (int, float, float, str))
        self.options = _settings(files["Settings.txt"])


class ModuleRunner:
    """The runs of a point through the module, in this process; one for all threads."""

    def __init__(self):
        self.kesmor = module()
        self._bases = {}

    def _base(self, study):
        if id(study) not in self._bases:
            self._bases[id(study)] = (study, _Base(study))
        return self._bases[id(study)][1]

    def _runs(self, study, tmax, point=None, schedule=None):
        """The runs of `point` (its varied parameters and light schedule), or of the base with
        the light `schedule`."""
        base = self._base(study)
        params = base.params
        if point is not None and study.kind == "grid":
            params = list(params)
            for n, column in zip(study.numbers, study.varied):
                params[n - 1] = point[column]
        if point is not None:
            schedule = study.schedule(point)
        light = base.light if schedule is None else [list(row) for row in schedule]
        model = self.kesmor.Model(params, base.states, light=light,
                                  temperature=base.temperature, param_windows=base.windows,
                                  state_jumps=base.jumps)
        return self.kesmor.PointRuns(model, tmax, study.ops, study.output, study.nmax,
                                     **base.options)

    def run_points(self, study, indices, threads, on_values):
        """The numbers of the points `indices` (of study.points) on `threads` threads that run
        without the interpreter (kesmor.study_points): on_values(index, values, fault) gets
        each as it is done, in this thread; values None where the analysis failed, `fault`
        saying how."""
        from .point import point_study

        def points():
            for index in indices:
                point = study.points[index]
                try:
                    runs = self._runs(study, study.run_length(point), point)
                except ValueError as e:  # the point's inputs: its row says what is wrong
                    on_values(index, {"status": 1, "message": one_line(e)}, None)
                    continue
                yield (index, runs, *point_study(study, point))

        self.kesmor.study_points(points(), study.kind, self.reference(study), study.search,
                                 threads, on_values)

    @functools.lru_cache(maxsize=4)
    def reference(self, study):
        """Peak times of a response curve's run released into darkness without a pulse."""
        if study.kind != "prc":
            return None
        try:
            runs = self._runs(study, study.tmax, schedule=study.entrainment)
        except ValueError:
            return None
        peaks = self.kesmor.study_reference(runs, study.pulse_start + study.cycle)
        return None if peaks is None else tuple(peaks)
