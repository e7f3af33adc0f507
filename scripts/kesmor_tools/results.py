"""results.csv and the journals that the engines' tasks append to.

A journal (DIR/parts/NAME.csv) gets one flushed line per finished point, so a killed task loses
at most the line it was writing, which reading drops. results.csv is the merge of what was
done, in point order, and is only ever replaced whole (a temporary file, then a rename)."""

import csv
import io
import os

RESULTS = "results.csv"
PARTS = "parts"


class ResultsError(Exception):
    """A results file written for other columns."""


def read(path, columns):
    """{point: row} of the complete lines of `path` ({} when it does not exist)."""
    try:
        with open(path, newline="") as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    if not text.endswith("\n"):
        text = text[:text.rfind("\n") + 1]  # a line cut short by a kill
    lines = list(csv.reader(io.StringIO(text)))
    if not lines:
        return {}
    if lines[0] != columns:
        raise ResultsError(f"{path} has the columns {','.join(lines[0])}, "
                           f"not those of this study ({','.join(columns)})")
    return {int(r[0]): dict(zip(columns, r)) for r in lines[1:] if len(r) == len(columns)}


def read_all(directory, columns):
    """{point: row} of results.csv and every journal in `directory`."""
    rows = read(os.path.join(directory, RESULTS), columns)
    parts = os.path.join(directory, PARTS)
    if os.path.isdir(parts):
        for name in sorted(os.listdir(parts)):
            if name.endswith(".csv"):
                rows.update(read(os.path.join(parts, name), columns))
    return rows


def write(directory, columns, rows):
    """Replaces results.csv in `directory` by `rows` ({point: row}) in point order."""
    path = os.path.join(directory, RESULTS)
    temporary = path + f".{os.getpid()}.tmp"
    with open(temporary, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(columns)
        for point in sorted(rows):
            out.writerow([rows[point][c] for c in columns])
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


class Journal:
    """The append-only file of one task's rows: DIR/parts/`name`.csv."""

    def __init__(self, directory, name, columns):
        os.makedirs(os.path.join(directory, PARTS), exist_ok=True)
        self.columns = columns
        path = self.path = os.path.join(directory, PARTS, name + ".csv")
        read(path, columns)  # raises for a journal of other columns
        if os.path.exists(path):  # a line cut short by a kill would run into the next one
            with open(path, "rb+") as f:
                f.truncate(f.read().rfind(b"\n") + 1)
        self.file = open(path, "a", newline="")
        if self.file.tell() == 0:
            self._line(columns)

    def add(self, row):
        """Appends `row` as one line, flushed."""
        self._line([row[c] for c in self.columns])

    def _line(self, values):
        buffer = io.StringIO()
        csv.writer(buffer, lineterminator="\n").writerow(values)
        self.file.write(buffer.getvalue())  # one write per line: a kill cuts at most this one
        self.file.flush()

    def close(self):
        self.file.close()
