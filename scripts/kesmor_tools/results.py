"""results.csv and the journals that the engines' tasks append to.

A journal (DIR/parts/NAME.csv) gets one flushed line per finished point, so a killed task loses
at most the line it was writing, which reading drops. results.csv is the merge of what was
done, in point order, and is only ever replaced whole (a temporary file, then a rename).

Every line is one row: no field holds a line break. A line that cannot be read as a row of the
study (damaged by hand or by a disk) is dropped with a warning, so that its point runs again."""

import csv
import io
import os
import sys

from .files import read_bytes

RESULTS = "results.csv"
PARTS = "parts"

_warned = set()  # (path, line number, line): each damaged line is reported once per process


class ResultsError(Exception):
    """A results file written for other columns."""


def read(path, columns, count):
    """{point: row} of the complete lines of `path` ({} when it does not exist) that hold one of
    the `count` points of the study; a later line of a point replaces an earlier one."""
    try:
        data = read_bytes(path)
    except FileNotFoundError:
        return {}
    lines = data[:data.rfind(b"\n") + 1].split(b"\n")[:-1]  # a line cut short by a kill goes
    if not lines:
        return {}
    header = lines[0].decode(errors="replace").split(",")
    if header != columns:
        raise ResultsError(f"{path} has the columns {','.join(header)}, "
                           f"not those of this study ({','.join(columns)})")
    rows = {}
    for number, line in enumerate(lines[1:], start=2):
        row = _row(line, columns, count)
        if isinstance(row, str):
            if (path, number, line) not in _warned:
                _warned.add((path, number, line))
                print(f"kesmor-study: warning: {path}, line {number}: {row}; the line is "
                      "dropped", file=sys.stderr)
        else:
            rows[int(row["point"])] = row
    return rows


def _row(line, columns, count):
    """The row of one line, or why it is none."""
    if b"\0" in line:
        return "it holds a NUL byte"
    try:
        text = line.decode()
    except UnicodeDecodeError:
        return "it is not UTF-8 text"
    try:
        fields = next(csv.reader([text], strict=True), [])
    except csv.Error as e:
        return f"it is not a line of comma-separated values ({e})"
    if len(fields) != len(columns):
        return f"it holds {len(fields)} fields, not {len(columns)}"
    point = fields[0]
    if not (point.isascii() and point.isdigit()):
        return f"its point {point!r} is not a whole number"
    if int(point) >= count:
        return f"its point {int(point)} is not one of the {count} points of the study"
    return dict(zip(columns, fields))


def read_all(directory, columns, count):
    """{point: row} of results.csv and every journal in `directory` (see `read`)."""
    rows = read(os.path.join(directory, RESULTS), columns, count)
    parts = os.path.join(directory, PARTS)
    if os.path.isdir(parts):
        for name in sorted(os.listdir(parts)):
            if name.endswith(".csv"):
                rows.update(read(os.path.join(parts, name), columns, count))
    return rows


def _fields(values):
    """`values` as the fields of one line: a line break inside a value becomes a space."""
    return [" ".join(v.splitlines()) if isinstance(v, str) else v for v in values]


def csv_line(values):
    """One CSV line of `values`; a line break inside a value becomes a space."""
    buffer = io.StringIO()
    csv.writer(buffer, lineterminator="\n").writerow(_fields(values))
    return buffer.getvalue()


def write(directory, columns, rows, lines=None):
    """Replaces results.csv in `directory` by `rows` ({point: row}) in point order; `lines`
    ({point: line}) holds the lines of rows already written as csv_line writes them."""
    path = os.path.join(directory, RESULTS)
    temporary = path + f".{os.getpid()}.tmp"
    lines = lines or {}
    try:
        with open(temporary, "w", newline="") as f:
            f.write(csv_line(columns))
            f.writelines(lines.get(point) or csv_line([rows[point][c] for c in columns])
                         for point in sorted(rows))
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:  # a full disk, or a signal that stops the tool
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


class Journal:
    """The append-only file of one task's rows: DIR/parts/`name`.csv; `rows` holds those it
    had when opened (of the `count` points of the study)."""

    def __init__(self, directory, name, columns, count):
        os.makedirs(os.path.join(directory, PARTS), exist_ok=True)
        self.columns = columns
        path = self.path = os.path.join(directory, PARTS, name + ".csv")
        self.rows = read(path, columns, count)  # raises for a journal of other columns
        if os.path.exists(path):  # a line cut short by a kill would run into the next one
            with open(path, "rb+") as f:
                f.truncate(f.read().rfind(b"\n") + 1)
        self.file = open(path, "a", newline="")
        if self.file.tell() == 0:
            self.file.write(csv_line(columns))
            self.file.flush()

    def add(self, row):
        """Appends `row` as one line, flushed; returns the line."""
        line = csv_line([row[c] for c in self.columns])
        self.file.write(line)  # one write: a kill cuts at most this line
        self.file.flush()
        return line

    def close(self):
        self.file.close()
