"""Reading the result files of a finished run directory."""

import functools
import glob
import os
import warnings

import numpy as np

from . import files


class RunError(Exception):
    """A run directory that cannot be read; the message says why."""


class Run:
    """The results of one run: sample times, the output table with its output numbers, light.

    With `since`, only the samples from that time on are read (a study's analysis window:
    parsing is most of what reading costs)."""

    def __init__(self, directory, model=None, since=None):
        self.directory = directory
        self.model = model or _model_name(directory)
        self.numbers = [int(x) for x in _numbers(os.path.join(directory, self.model + ".ops"))]
        for name in ("Time.txt", "Data.txt"):
            if not os.path.isfile(os.path.join(directory, name)):
                raise RunError(f"{directory} holds no results of a run ({name} is missing)")
        time = _numbers(os.path.join(directory, "Time.txt"))
        if not np.isfinite(time).all():
            raise RunError(f"{os.path.join(directory, 'Time.txt')} holds a time that is not a "
                           "finite number")
        self.first_row = int(np.searchsorted(time, since)) if since is not None else 0
        self.time = time[self.first_row:]
        if len(self.time) == 0:
            raise RunError(f"{directory}: Time.txt holds no sample"
                           + (f" from {since} h on" if since is not None else ""))
        # A study reads one column of every run: the rows are split into numbers only when a
        # column is asked for, and then only up to that column.
        self._rows = _text(os.path.join(directory, "Data.txt"), self.first_row).splitlines()
        if len(self._rows) == len(self.time) + 1 and not self._rows[-1].strip():
            self._rows.pop()
        # Every row is counted; the first and the last are also checked for their width.
        if len(self._rows) != len(self.time) or any(
                len(self._rows[k].split()) != len(self.numbers) for k in (0, -1)):
            raise self._short()
        self._columns = {}

    @functools.cached_property
    def light(self):
        """The first light value of every sample; None without LD.txt."""
        path = os.path.join(self.directory, "LD.txt")
        if not os.path.isfile(path):
            return None
        light = _numbers(path, self.first_row)
        if len(light) == 0 or len(light) % len(self.time):
            return None
        return light.reshape(len(self.time), -1)[:, 0]

    @functools.cached_property
    def message(self):
        """ReturnMsg.txt's text when this run left it (it is not older than Time.txt), else "":
        a run that ends as it should leaves an earlier run's ReturnMsg.txt as it was."""
        path = os.path.join(self.directory, "ReturnMsg.txt")
        try:
            if os.stat(path).st_mtime_ns < os.stat(os.path.join(self.directory,
                                                                "Time.txt")).st_mtime_ns:
                return ""
            return files.read_bytes(path)[:4096].decode(errors="replace").strip()
        except OSError:
            return ""

    def column(self, number):
        """The samples of output `number` (its first column when listed twice)."""
        if number not in self.numbers:
            raise RunError(f"output {number} was not recorded; {self.model}.ops lists "
                           + " ".join(map(str, self.numbers)))
        k = self.numbers.index(number)
        if k not in self._columns:
            try:
                self._columns[k] = np.array([row.split(None, k + 1)[k] for row in self._rows],
                                            dtype=float)
            except IndexError:
                raise self._short() from None
            except ValueError:
                raise RunError(f"{os.path.join(self.directory, 'Data.txt')} holds text that is "
                               "not a number") from None
        return self._columns[k]

    def _short(self):
        return RunError(f"{self.directory}: Data.txt does not hold {len(self.numbers)} outputs "
                        f"for each of the {len(self.time)} times of Time.txt")


def _model_name(directory):
    if not os.path.isdir(directory):
        raise RunError(f"{directory} is not a directory")
    ops = sorted(glob.glob(os.path.join(directory, "*.ops")))
    if len(ops) != 1:
        raise RunError(f"{directory} holds {len(ops)} .ops files; name the model with --model"
                       if ops else f"{directory} holds no results of a run (no .ops file)")
    return os.path.basename(ops[0])[:-4]


def _text(path, skip=0):
    """The text of the regular file `path` after its first `skip` lines."""
    try:
        text = files.read_text(path)
    except FileNotFoundError:
        raise RunError(f"{path} is missing") from None
    except files.UnreadableFile as e:
        raise RunError(str(e)) from None
    if skip:
        lines = text.split("\n", skip)
        text = lines[skip] if len(lines) > skip else ""
    return text


def _numbers(path, skip=0):
    """The numbers of the file `path`, after its first `skip` lines."""
    text = _text(path, skip)
    # NumPy's own parser, several times faster than float() per word: a study reads every
    # run's results. It warns (a ValueError in later versions) where text is not a number.
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        try:
            return np.fromstring(text, sep=" ")
        except (DeprecationWarning, ValueError):
            raise RunError(f"{path} holds text that is not a number") from None


def light_intervals(time, light):
    """The (start, end, light value) intervals of constant light over the samples.

    A run steps onto every switch and the sample at a switch already carries the new value, so
    each interval starts at the first sample of its value."""
    light = np.asarray(light, float)
    starts = [0] + [k for k in range(1, len(light)) if light[k] != light[k - 1]]
    ends = starts[1:] + [len(light) - 1]
    return [(time[s], time[e], float(light[s])) for s, e in zip(starts, ends)]
