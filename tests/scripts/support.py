"""Shared fixtures of the script tests: the program, the shipped example, scratch directories."""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
SCRIPTS = os.path.join(ROOT, "scripts")
EXAMPLE = os.path.join(ROOT, "examples", "entrained")
KESMOR = os.environ.get("KESMOR", os.path.join(ROOT, "build", "kesmor"))


def scratch(cleanup):
    """A temporary directory, removed by `cleanup` (a test's addCleanup or addClassCleanup)."""
    d = tempfile.mkdtemp(prefix="kesmor-scripts-")
    cleanup(shutil.rmtree, d, True)
    return d


def write(path, text):
    """Writes `text` to the file `path`."""
    with open(path, "w") as f:
        f.write(text)


def finished_example(directory, tmax="240"):
    """Runs the shipped example in `directory` and returns it."""
    for name in os.listdir(EXAMPLE):
        shutil.copy(os.path.join(EXAMPLE, name), directory)
    subprocess.run([KESMOR, "model", tmax], cwd=directory, check=True)
    return directory


#: Stand-ins for programs this machine may lack (sbatch), for a PATH.
STAND_INS = os.path.join(os.path.dirname(os.path.realpath(__file__)), "stand_in")


def tool(name, *args, cwd=None, env=None):
    """Runs scripts/`name` with `args` (and the variables `env` besides the usual); the completed
    process, output captured as text."""
    return subprocess.run([os.path.join(SCRIPTS, name), *args], cwd=cwd, capture_output=True,
                          text=True, env={**os.environ, "KESMOR": KESMOR, **(env or {})})


#: A grid over parameter 1 of the shipped example, without searches: `count` points.
GRID = """\
    kind = "grid"
    tmax = 240
    search = false
    [[grid.parameter]]
    number = 1
    from = 0.6
    to = 1.2
    count = {count}
    """


def study_file(directory, text, name="study.toml"):
    """A study file `name` in `directory` on the shipped example; `text` follows its base."""
    path = os.path.join(directory, name)
    write(path, f'base = "{EXAMPLE}"\n' + textwrap.dedent(text))
    return path


if __name__ == "__main__":  # support.py DIR COUNT: the file DIR/study.toml of GRID, for scripts
    print(study_file(sys.argv[1], GRID.format(count=int(sys.argv[2]))))
