"""Carrying out a study in an output directory, by one of three engines.

DIR/kesmor-study.toml and DIR/base/ keep the study and its base run's input files, so that
every task (on this machine or on a cluster node) reads the study from DIR alone. Each process
runs its points in one working directory under the node's own scratch space ($TMPDIR, else
/tmp) and appends a line per finished point to its journal in DIR/parts/; `collect` merges the
journals into DIR/results.csv. Points already in results.csv or a journal are not run again."""

import concurrent.futures
import itertools
import math
import multiprocessing.util
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from . import results
from .inprocess import ModuleRunner
from .point import ProgramRunner, columns_after, run_point, varied_texts
from .study import Study, StudyError, load

ENGINES = ("local", "parallel", "slurm")
_STUDY = "kesmor-study.toml"
_BASE = "base"
_SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                       "kesmor-study")
#: How often the local engine brings results.csv up to date while it runs, seconds.
_REFRESH = 5.0


def columns(study):
    """The header of the study's results.csv."""
    return ["point", *study.varied, *columns_after(study)]


def prepare(study_file, out):
    """The study of `study_file`, kept in `out` (made if new); `out` must not hold another."""
    study = load(study_file)
    if os.path.exists(out) and not os.path.isdir(out):
        raise StudyError(f"the study's directory {out} (--out) is not a directory")
    kept = os.path.join(out, _STUDY)
    if os.path.exists(kept):
        with open(kept) as f:
            if f.read() != study.text:
                raise StudyError(f"{out} holds the results of another study file")
        return reopen(out)
    os.makedirs(os.path.join(out, _BASE), exist_ok=True)
    for name, text in study.files.items():
        with open(os.path.join(out, _BASE, name), "w") as f:
            f.write(text)
    with open(kept + ".tmp", "w") as f:
        f.write(study.text)
    os.replace(kept + ".tmp", kept)  # last, so that a kept study always has its base
    return reopen(out)


def reopen(out):
    """The study kept in the output directory `out`."""
    try:
        with open(os.path.join(out, _STUDY)) as f:
            text = f.read()
    except FileNotFoundError:
        raise StudyError(f"{out} holds no study (no {_STUDY}); start it with "
                         "kesmor-study run") from None
    return Study(text, out, base=os.path.join(out, _BASE))


def pending(study, out):
    """Numbers of the points that have no result yet, ascending."""
    done = results.read_all(out, columns(study))
    return [k for k in range(len(study.points)) if k not in done]


def collect(study, out):
    """Merges results.csv and the journals into results.csv; the merged rows. The journals go
    once every point has its row."""
    rows = {k: r for k, r in results.read_all(out, columns(study)).items()
            if k < len(study.points)}
    results.write(out, columns(study), rows)
    if len(rows) == len(study.points):
        shutil.rmtree(os.path.join(out, results.PARTS), ignore_errors=True)
    return rows


def find_kesmor(option=None):
    """The program: `option`, else $KESMOR, else kesmor on PATH; an absolute path."""
    path = option or os.environ.get("KESMOR") or shutil.which("kesmor")
    if not path or not os.access(path, os.X_OK):
        raise StudyError("kesmor not found: give --kesmor PATH, set KESMOR or put it on PATH"
                         if not path else f"{path} is not an executable program")
    return os.path.abspath(path)


def check_module():
    """StudyError, before any point, where the module kesmor cannot be imported."""
    ModuleRunner()


def make_runner(kesmor, scratch):
    """What runs the points: the program `kesmor` in the directory `scratch`, which one
    process reuses point after point (making and removing directories costs more than a short
    run), or, without a program (kesmor None), the module kesmor in this process."""
    return ProgramRunner(kesmor, scratch) if kesmor else ModuleRunner()


def point_row(study, index, runner):
    """The row of point `index`, its runs made by `runner` (make_runner). A fault of the
    analysis is recorded in the row, like a failed run."""
    try:
        row = run_point(study, study.points[index], runner)
    except Exception as e:  # noqa: BLE001  (one bad point must not end the study)
        row = {c: "" for c in columns(study)}
        row.update(varied_texts(study, study.points[index]))
        row["message"] = f"kesmor-study: {type(e).__name__}: {e}"
    row["point"] = str(index)
    return row


def _chunk_range(study, chunk_size, chunk):
    return range(chunk * chunk_size, min((chunk + 1) * chunk_size, len(study.points)))


def _chunk_name(points):
    return f"points-{points.start}-{points.stop - 1}"


def plan_chunks(study, out, todo, chunk_size):
    """The numbers of the chunks that hold points of `todo`. A chunk with some points done
    gets the list of the others (parts/points-A-B.todo), so that its task reads nothing of
    the study's results but its own journal."""
    chunks = sorted({k // chunk_size for k in todo})
    pending_points = set(todo)
    for chunk in chunks:
        points = _chunk_range(study, chunk_size, chunk)
        path = os.path.join(out, results.PARTS, _chunk_name(points) + ".todo")
        left = [k for k in points if k in pending_points]
        if len(left) < len(points):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path + ".tmp", "w") as f:
                f.write("".join(f"{k}\n" for k in left))
            os.replace(path + ".tmp", path)
        elif os.path.exists(path):
            os.remove(path)
    return chunks


def run_task(out, chunk_size, chunk, kesmor):
    """One task of the parallel and slurm engines: the points of chunk `chunk` (points
    chunk * chunk_size onwards; only those of its .todo list when there is one) that its
    journal parts/points-A-B.csv does not hold yet, into that journal."""
    study = reopen(out)
    points = _chunk_range(study, chunk_size, chunk)
    name = _chunk_name(points)
    try:
        with open(os.path.join(out, results.PARTS, name + ".todo")) as f:
            points = [int(k) for k in f.read().split()]
    except FileNotFoundError:
        pass
    journal = results.Journal(out, name, columns(study))
    done = results.read(journal.path, columns(study))
    try:
        with tempfile.TemporaryDirectory(prefix="kesmor-study-") as scratch:
            runner = make_runner(kesmor, scratch)
            for index in points:
                if index not in done:
                    journal.add(point_row(study, index, runner))
    finally:
        journal.close()


_worker = {}  # a local engine's worker process: its study and scratch directory
_BATCH = 8  # points per submission to a local worker, in-process


def _start_worker(out):
    _worker["study"] = reopen(out)
    _worker["scratch"] = tempfile.mkdtemp(prefix="kesmor-study-")
    # Pool workers leave through multiprocessing's exit, which runs its finalizers.
    multiprocessing.util.Finalize(None, shutil.rmtree, (_worker["scratch"], True),
                                  exitpriority=1)


def _work(indices, kesmor):
    if "runner" not in _worker:
        _worker["runner"] = make_runner(kesmor, _worker["scratch"])
    return [point_row(_worker["study"], index, _worker["runner"]) for index in indices]


def run_local(study, out, todo, jobs, kesmor):
    """All `todo` points on a pool of `jobs` processes; results.csv kept up to date."""
    journal = results.Journal(out, "local", columns(study))
    waiting = iter(todo)
    next_collect, running = time.monotonic() + _REFRESH, set()
    try:
        with concurrent.futures.ProcessPoolExecutor(jobs, initializer=_start_worker,
                                                    initargs=(out,)) as pool:
            # A few points per process in flight, not all: a large study stays small here.
            while True:
                for _ in range(4 * jobs - len(running)):
                    # A point in-process is short against a round trip to a worker: a few
                    # points at a time (one alone through the program).
                    batch = list(itertools.islice(waiting, 1 if kesmor else _BATCH))
                    if batch:
                        running.add(pool.submit(_work, batch, kesmor))
                if not running:
                    break
                finished, running = concurrent.futures.wait(
                    running, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in finished:
                    for row in future.result():
                        journal.add(row)
                if time.monotonic() > next_collect:
                    # Ten times as long as a merge takes, so that merging a large
                    # results.csv does not hold up the study.
                    start = time.monotonic()
                    collect(study, out)
                    next_collect = time.monotonic() + max(_REFRESH,
                                                          10 * (time.monotonic() - start))
    except concurrent.futures.BrokenExecutor:
        raise StudyError("a worker process died; run the study again to finish it") from None
    finally:
        journal.close()
    collect(study, out)


def _task_command(out, chunk_size, kesmor):
    """The command of one task, without the chunk number that ends it."""
    program = ["--via-program", "--kesmor", kesmor] if kesmor else []
    return [sys.executable, _SCRIPT, "task", os.path.abspath(out), "--chunk-size",
            str(chunk_size), *program, "--chunk"]


def run_parallel(study, out, todo, jobs, kesmor, chunk_size):
    """The chunks of `todo` as tasks of GNU parallel, `jobs` at a time, then `collect`."""
    if shutil.which("parallel") is None:
        raise StudyError("GNU parallel not found (Debian package parallel)")
    ids = [str(c) for c in plan_chunks(study, out, todo, chunk_size)]
    done = subprocess.run(["parallel", "--will-cite", "--halt", "never", "--jobs", str(jobs),
                           *_task_command(out, chunk_size, kesmor), "{}", ":::", *ids])
    collect(study, out)
    if done.returncode != 0:
        raise StudyError(f"{done.returncode} of the parallel tasks failed; run the study again "
                         "to finish them")


def run_slurm(study, out, todo, jobs, kesmor, chunk_size, wait):
    """The chunks of `todo` as an sbatch job array of one core per task (at most `jobs` at
    once, when given), and the collect step as a job that starts when the array has ended;
    returns the two job ids."""
    if shutil.which("sbatch") is None:
        raise StudyError("sbatch not found: the slurm engine needs a Slurm cluster")
    out = os.path.abspath(out)
    logs = os.path.join(out, "slurm")
    os.makedirs(logs, exist_ok=True)
    ids = ",".join(str(c) for c in plan_chunks(study, out, todo, chunk_size))
    task = shlex.join(_task_command(out, chunk_size, kesmor)) + ' "$SLURM_ARRAY_TASK_ID"'
    array = _sbatch([f"--array={ids}" + (f"%{jobs}" if jobs else ""),
                     f"--output={logs}/task-%A_%a.out", "--job-name=kesmor-study",
                     f"--wrap=exec {task}"])
    collector = shlex.join([sys.executable, _SCRIPT, "collect", out])
    merge = _sbatch([f"--dependency=afterany:{array}", f"--output={logs}/collect-%j.out",
                     "--job-name=kesmor-collect", *(["--wait"] if wait else []),
                     f"--wrap=exec {collector}"])
    return array, merge


def _sbatch(args):
    done = subprocess.run(["sbatch", "--parsable", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise StudyError(f"sbatch failed: {done.stderr.strip()}")
    return done.stdout.strip().split(";")[0]


def default_chunk(engine, count, jobs):
    """Points per task: four tasks per job slot for GNU parallel, so that the last ones do not
    leave slots idle; for Slurm at least 10, and few enough tasks for one job array (1000)."""
    if engine == "parallel":
        return max(1, math.ceil(count / (4 * jobs)))
    return max(10, math.ceil(count / 1000))
