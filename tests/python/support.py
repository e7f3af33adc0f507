"""Shared fixtures of the module's tests: the shipped example as arguments and as a working
directory, and runs of the program to compare with."""

import os
import shutil
import subprocess
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
EXAMPLE = os.path.join(ROOT, "examples", "entrained")
KESMOR = os.environ.get("KESMOR", os.path.join(ROOT, "build", "kesmor"))
STATE_OUTPUTS = [*range(1, 17), 43, 47, 51]
METHODS = ["ode45", "ode23", "ode113", "ode23s", "ode23t", "ode23tb", "ode15s"]


def example_arrays():
    """The shipped example's inputs as the module takes them."""
    def numbers(name):
        with open(os.path.join(EXAMPLE, name)) as f:
            return np.array(f.read().split(), dtype=float)
    return {"params": numbers("Params.txt"), "states": numbers("States.txt"),
            "light": numbers("LD.txt").reshape(-1, 2),
            "temperature": numbers("Temp.txt").reshape(-1, 2)}


def scratch(cleanup):
    """A temporary directory, removed by `cleanup` (a test's addCleanup)."""
    d = tempfile.mkdtemp(prefix="kesmor-python-")
    cleanup(shutil.rmtree, d, True)
    return d


def numbers_of(path):
    """Every number of a result file, in file order."""
    with open(path) as f:
        return np.array(f.read().split(), dtype=float)


def rounded(values):
    """The values as the program's "%f" writes them, read back."""
    return np.array(["%f" % v for v in np.ravel(values)], dtype=float)


def run_program(directory, tmax, settings, files=None, outputs=STATE_OUTPUTS):
    """Runs the program on the shipped example in `directory` (created with its input files,
    `settings` as Settings.txt lines and `files` a name -> text map of more input files);
    returns the text of ReturnMsg.txt, empty when there is none."""
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(EXAMPLE):
        shutil.copy(os.path.join(EXAMPLE, name), directory)
    with open(os.path.join(directory, "Settings.txt"), "w") as f:
        f.write("".join(f"{key}={value}\n" for key, value in settings.items()))
    with open(os.path.join(directory, "model.ops"), "w") as f:
        f.write("".join(f"{n}\n" for n in outputs))
    for name, text in (files or {}).items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    done = subprocess.run([KESMOR, "model", str(tmax)], cwd=directory, capture_output=True,
                          text=True)
    if done.returncode not in (0, 2):
        raise AssertionError(f"kesmor failed ({done.returncode}): {done.stderr}")
    msg = os.path.join(directory, "ReturnMsg.txt")
    return open(msg).read() if os.path.exists(msg) else ""


def stats_lines(path):
    """Stats.txt as a list of dictionaries keyed by its header, every field as text."""
    with open(path) as f:
        header, *lines = [line.rstrip("\n").split("\t") for line in f]
    return [dict(zip(header, line)) for line in lines]
