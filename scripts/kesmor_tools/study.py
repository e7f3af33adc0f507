"""A study file (TOML): the base run, the kind of study and its points.

Every point is a dict of the varied quantities (the study's `varied` columns) and becomes one
run's input files through `inputs`; points are numbered by their place in `points`."""

import functools
import itertools
import math
import os
import tomllib

from .files import read_text
from .outputs import STATE_OUTPUTS

KINDS = ("grid", "prc", "tcycle")
# The keys each table of a study file takes: any other is a misspelling, not a default.
_TOP_KEYS = ("kind", "base", "output", "search", "nmax", "settings")
_KEYS = {
    "grid": ("tmax",),
    "grid table": ("parameter",),
    "grid.parameter": ("number", "values", "from", "to", "count", "scale"),
    "prc": ("duration", "light", "count", "cycle", "photoperiod", "day_light", "entrain_days",
            "free_days", "dark_days", "infinitesimal"),
    "tcycle": ("periods", "photoperiods", "light", "cycles"),
    "range": ("values", "from", "to", "count", "scale"),
}
_INPUTS = ("Settings.txt", "Params.txt", "States.txt", "LD.txt", "Temp.txt", "Vern.txt")


class StudyError(Exception):
    """A study file that cannot be carried out; the message says why."""


class Study:
    """A loaded study: its kind, the base run's input files, the varied columns and the points."""

    def __init__(self, text, base_dir, base=None):
        """Reads the study `text`; a relative `base` is taken from `base_dir`; `base` given
        replaces the file's."""
        try:
            doc = tomllib.loads(text)
        except tomllib.TOMLDecodeError as e:
            raise StudyError(f"the study file is not TOML: {e}") from None
        self.text = text
        self.kind = _choice(doc, "kind", KINDS)
        _known(doc, _TOP_KEYS + (self.kind,) + _KEYS.get(self.kind, ()),
               f"a {self.kind} study file")
        self.base = base or os.path.join(base_dir, _get(doc, "base", str))
        if not os.path.isdir(self.base):
            raise StudyError(f"the base run directory {self.base} "
                             + ("is not a directory" if os.path.exists(self.base)
                                else "does not exist"))
        self.model = _model(self.base)
        self.files = _read_base(self.base, self.model)
        self.ops = [int(w) for w in self.files[self.model + ".ops"].split()]
        self.output = _get(doc, "output", int, STATE_OUTPUTS[0])
        if self.output not in self.ops:
            raise StudyError(f"output {self.output} is not recorded by {self.model}.ops")
        self.search = _get(doc, "search", bool, True) and self.ops == STATE_OUTPUTS
        self.nmax = _get(doc, "nmax", int, 2000)
        for key, value in _get(doc, "settings", dict, {}).items():
            if any(c in str(text) for text in (key, value) for c in "\r\n"):
                raise StudyError(f"the setting {key!r} holds a line break: a line of "
                                 "Settings.txt is one setting")
            self.files["Settings.txt"] = _set(self.files["Settings.txt"], key, value)
        section = _get(doc, self.kind, dict)
        if self.kind == "grid":
            self.tmax = _number(doc, "tmax")
            self._grid(section)
        elif self.kind == "prc":
            self._prc(section)
        else:
            self._tcycle(section)
        self.extra = {"prc": ["shift"], "tcycle": ["entrained"]}.get(self.kind, [])

    def _grid(self, section):
        _known(section, _KEYS["grid table"], "[grid]")
        axes = _get(section, "parameter", list)
        if not 1 <= len(axes) <= 2:
            raise StudyError("a grid varies one or two parameters ([[grid.parameter]] tables)")
        for a in axes:
            _known(a, _KEYS["grid.parameter"], "[[grid.parameter]]")
        numbers = [_get(a, "number", int) for a in axes]
        count = len(self.files["Params.txt"].split())
        for n in numbers:
            if not 1 <= n <= count:
                raise StudyError(f"parameter {n} is not one of the {count} of Params.txt")
        self.varied = [f"P{n}" for n in numbers]
        self.numbers = numbers
        self.scales = [a.get("scale", "linear") for a in axes]
        values = [_values(a, name=f"parameter {n}") for a, n in zip(axes, numbers)]
        self.points = [dict(zip(self.varied, v)) for v in itertools.product(*values)]

    def _prc(self, s):
        _known(s, _KEYS["prc"], "[prc]")
        self.duration = _number(s, "duration")
        # Weak pulses: also the free orbit's infinitesimal curve, and each shift it predicts.
        self.infinitesimal = _get(s, "infinitesimal", bool, False)
        self.pulse_light = _number(s, "light")
        count = _at_least(_get(s, "count", int), 1, "count")
        self.cycle = _number(s, "cycle", 24.0)
        self.photoperiod = _number(s, "photoperiod", 12.0)
        self.day_light = _number(s, "day_light", 1.0)
        days = _get(s, "entrain_days", int, 10)
        self.release = 24.0 * (days - 1) + self.photoperiod  # the last lights-off
        # Days of darkness before the pulse window: pulses on the free-running orbit rather than
        # on the way to it from the entrained one.
        self.pulse_start = self.release + 24.0 * _at_least(_get(s, "dark_days", int, 0), 0,
                                                           "dark_days")
        self.entrainment = [row for d in range(days)
                            for row in ((24.0 * d, self.day_light),
                                        (24.0 * d + self.photoperiod, 0.0))]
        # The shift and the period take the last three cycles of the free run.
        free_days = _at_least(_number(s, "free_days", 7.0), 4, "free_days")
        self.tmax = self.pulse_start + self.cycle + 24.0 * free_days
        self.varied = ["pulse_time"]
        self.points = [{"pulse_time": k * self.cycle / count} for k in range(count)]

    def _tcycle(self, s):
        _known(s, _KEYS["tcycle"], "[tcycle]")
        periods = _values(s, "periods")
        photoperiods = _values(s, "photoperiods")
        self.light = _number(s, "light", 1.0)
        # Entrainment is judged on four cycles of the second half of the run.
        self.cycles = _at_least(_get(s, "cycles", int, 20), 8, "cycles")
        for T, pp in itertools.product(periods, photoperiods):
            if not 0 < pp < T:
                raise StudyError(f"photoperiod {pp:g} does not lie inside the period {T:g}")
        self.varied = ["T", "photoperiod"]
        self.points = [{"T": T, "photoperiod": float(pp)}
                       for T, pp in itertools.product(periods, photoperiods)]

    def schedule(self, point):
        """The light schedule [(time, light), ...] of `point`; None keeps the base's LD.txt."""
        if self.kind == "prc":
            on = self.pulse_start + point["pulse_time"]
            pulse = [(on, self.pulse_light), (on + self.duration, 0.0)]
            return [r for r in self.entrainment if r[0] < on] + pulse
        if self.kind == "tcycle":
            T, pp = point["T"], point["photoperiod"]
            return [row for k in range(self.cycles + 1)
                    for row in ((k * T, self.light), (k * T + pp, 0.0))]
        return None

    def run_length(self, point):
        """`tmax` of the run of `point`, hours."""
        return self.cycles * point["T"] if self.kind == "tcycle" else self.tmax

    def inputs(self, point):
        """The input files of the run of `point`, as {name: text}."""
        files = dict(self.files)
        if self.kind == "grid":
            params = files["Params.txt"].split()
            for n, column in zip(self.numbers, self.varied):
                params[n - 1] = repr(point[column])
            files["Params.txt"] = "\n".join(params) + "\n"
        schedule = self.schedule(point)
        if schedule is not None:
            files["LD.txt"] = write_schedule(schedule)
        return files

    @functools.cached_property
    def base_schedule(self):
        """The base's light schedule [(time, first light value), ...], empty without one."""
        rows = [line.split() for line in self.files.get("LD.txt", "").splitlines()]
        return [(float(r[0]), float(r[1])) for r in rows if len(r) >= 2]


def write_schedule(schedule):
    """LD.txt text for [(time, light), ...]."""
    return "".join(f"{t!r} {light!r}\n" for t, light in schedule)


def load(path):
    """The study of the file `path`."""
    try:
        text = read_text(path)
    except OSError as e:
        raise StudyError(f"{path}: {e.strerror}" if e.strerror else str(e)) from None
    return Study(text, os.path.dirname(os.path.abspath(path)))


def _model(base):
    # Not glob, whose import (with fnmatch) costs more than the rest of this.
    ops = [name for name in os.listdir(base) if name.endswith(".ops") and not
           name.startswith(".")]
    if len(ops) != 1:
        raise StudyError(f"the base run {base} must hold one .ops file, not {len(ops)}")
    return ops[0][:-4]


def _read_base(base, model):
    files = {}
    for name in os.listdir(base):
        if name in _INPUTS or name.startswith(model + "."):
            files[name] = read_text(os.path.join(base, name))
    for name in ("Settings.txt", "Params.txt", "States.txt"):
        if name not in files:
            raise StudyError(f"the base run {base} has no {name}")
    return files


def _set(settings, key, value):
    """Settings.txt text with `key` set to `value` (replaced where it stood, else appended)."""
    lines = [line for line in settings.splitlines() if line.split("=", 1)[0] != key]
    return "\n".join(lines + [f"{key}={value}"]) + "\n"


def _get(table, key, kind, default=None):
    if key not in table:
        if default is None:
            raise StudyError(f"the study file lacks the key {key!r}")
        return default
    value = table[key]
    if kind is float and isinstance(value, int) and not isinstance(value, bool):
        value = float(value)
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise StudyError(f"{key!r} must be {kind.__name__}, not {value!r}")
    return value


def _number(table, key, default=None):
    value = _get(table, key, float, default)
    if not math.isfinite(value):
        raise StudyError(f"{key!r} must be a finite number")
    return value


def _at_least(value, least, key):
    if value < least:
        raise StudyError(f"{key!r} must be at least {least}, not {value}")
    return value


def _choice(table, key, choices):
    value = _get(table, key, str)
    if value not in choices:
        raise StudyError(f"{key!r} must be one of {', '.join(choices)}, not {value!r}")
    return value


def _known(table, keys, where):
    """Refuses a key of `table` that is not one of `keys`, naming it and those it takes."""
    for key in table:
        if key not in keys:
            raise StudyError(f"{where} has no key {key!r}; it takes {', '.join(keys)}")


def _values(table, key=None, name=None):
    """A list of numbers: `values` (or `key`) as written, or `from`, `to`, `count` and `scale`
    ("linear" or "log") as a range with both ends."""
    name = name or key
    if key is not None and key not in table:
        raise StudyError(f"the study file lacks the key {key!r}")
    sub = table if key is None else table[key]
    if key is not None and isinstance(sub, dict):
        _known(sub, _KEYS["range"], repr(name))
    if isinstance(sub, list):
        values = sub
    elif not isinstance(sub, dict):
        raise StudyError(f"{name!r} must be a list of numbers or a range, not {sub!r}")
    elif "values" in sub:
        values = _get(sub, "values", list)
    else:
        a, b, n = _number(sub, "from"), _number(sub, "to"), _get(sub, "count", int)
        scale = _choice({"scale": sub.get("scale", "linear")}, "scale", ("linear", "log"))
        if n < 1 or (scale == "log" and (a <= 0 or b <= 0)):
            raise StudyError("a range needs count >= 1 and, on a log scale, positive ends")
        if scale == "log":
            a, b = math.log(a), math.log(b)
        values = [a + (b - a) * k / (n - 1) if n > 1 else a for k in range(n)]
        if scale == "log":
            values = [math.exp(v) for v in values]
    if not values:
        raise StudyError(f"the list of {name} is empty: it must hold at least one number")
    for v in values:
        if not isinstance(v, (int, float)) or isinstance(v, bool):
            raise StudyError(f"the list of {name} must hold numbers, not {v!r}")
    return [float(v) for v in values]
