"""Carrying out a study in an output directory, by one of three engines.

DIR/kesmor-study.toml and DIR/base/ keep the study and its base run's input files, so that
every task (on this machine or on a cluster node) reads the study from DIR alone. Each process
runs its points in one working directory under the node's own scratch space ($TMPDIR, else
/tmp) and appends a line per finished point to its journal in DIR/parts/; `collect` merges the
journals into DIR/results.csv. Points already in results.csv or a journal are not run again."""

import contextlib
import fcntl
import math
import os
import sys
import time

from . import results, stopping
from .files import read_text
from .inprocess import module
from .point import columns_after, values_row, varied_texts
from .study import Study, StudyError

# subprocess, tempfile, multiprocessing, shutil and shlex are imported where they are used: a
# study in-process on this machine needs none of them, and importing them would be a good part
# of its start.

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


@contextlib.contextmanager
def lock(out):
    """Holds the output directory `out` (made if new) for one `run`; a second one meanwhile is
    refused. The lock is on the directory itself, as the program locks its working directory,
    and the kernel drops it however the process ends."""
    if os.path.exists(out) and not os.path.isdir(out):
        raise StudyError(f"the study's directory {out} (--out) is not a directory")
    os.makedirs(out, exist_ok=True)
    fd = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise StudyError(f"another kesmor-study run is in progress in {out}") from None
        except OSError as e:  # a shared file system may not lock directories (NFS: EBADF)
            print(f"kesmor-study: warning: {out} cannot be locked ({e.strerror}); no other run "
                  "may use it meanwhile", file=sys.stderr)
        yield
    finally:
        os.close(fd)


def prepare(study, out):
    """`study` (as `load` gave it) kept in the directory `out`, which must not hold another;
    the study as every task reads it from there."""
    kept = os.path.join(out, _STUDY)
    if os.path.exists(kept):
        if read_text(kept) != study.text:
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
        text = read_text(os.path.join(out, _STUDY))
    except FileNotFoundError:
        raise StudyError(f"{out} holds no study (no {_STUDY}); start it with "
                         "kesmor-study run") from None
    return Study(text, out, base=os.path.join(out, _BASE))


def merged_rows(study, out):
    """{point: row} of the study's results.csv in `out`, as the last collect left it."""
    return results.read(os.path.join(out, results.RESULTS), columns(study), len(study.points))


def done_rows(study, out):
    """{point: row} of the points that have a result already (in results.csv or a journal)."""
    return results.read_all(out, columns(study), len(study.points))


def collect(study, out, rows=None, lines=None):
    """Merges results.csv and the journals into results.csv (`rows`, where the caller knows
    what they hold: every row read before and those its engine wrote since, and `lines` the
    lines it wrote of them); the merged rows. The journals go once every point has its row."""
    if rows is None:
        rows = results.read_all(out, columns(study), len(study.points))
    results.write(out, columns(study), rows, lines)
    if len(rows) == len(study.points):
        _remove_journals(os.path.join(out, results.PARTS))
    return rows


def _remove_journals(parts):
    """Removes the directory `parts` of the journals and .todo lists, as far as it can. It holds
    files only: shutil, whose import is a good part of a short study's start, is needed only
    for something else found there."""
    try:
        names = os.listdir(parts)
    except OSError:
        return
    for name in names:
        path = os.path.join(parts, name)
        try:
            os.remove(path)
        except IsADirectoryError:
            import shutil
            shutil.rmtree(path, ignore_errors=True)
        except OSError:
            pass
    with contextlib.suppress(OSError):
        os.rmdir(parts)


def find_kesmor(option=None):
    """The program: `option`, else $KESMOR, else kesmor on PATH; an absolute path."""
    import shutil
    path = option or os.environ.get("KESMOR") or shutil.which("kesmor")
    if not path or not os.access(path, os.X_OK):
        raise StudyError("kesmor not found: give --kesmor PATH, set KESMOR or put it on PATH"
                         if not path else f"{path} is not an executable program")
    return os.path.abspath(path)


def check_module():
    """StudyError, before any point, where the module kesmor cannot be imported."""
    module()


def make_runner(kesmor, scratch):
    """What runs the points: the program `kesmor` in the directory `scratch`, which one
    process reuses point after point (making and removing directories costs more than a short
    run), or, without a program (kesmor None), the module kesmor in this process."""
    if kesmor:
        from .program_runs import ProgramRunner
        return ProgramRunner(kesmor, scratch)
    from .inprocess import ModuleRunner
    return ModuleRunner()


def point_row(study, index, values, fault=None):
    """The row of point `index` from its numbers (`values`, as kesmor.study_point gives them),
    or, where there are none, with the `fault` of its analysis in the message, as a failed run
    records it."""
    point = study.points[index]
    row = None
    try:
        if values is not None:
            row = values_row(study, point, values)
    except Exception as e:  # noqa: BLE001  (one bad point must not end the study)
        fault = f"{type(e).__name__}: {e}"
    if row is None:
        row = {c: "" for c in columns(study)}
        row.update(varied_texts(study, point))
        row["message"] = f"kesmor-study: {fault}"
    row["point"] = str(index)
    return row


def run_rows(study, indices, runner, threads, add):
    """The rows of the points `indices`, made by `runner` (make_runner) on `threads` threads,
    each passed to add(row) as it is done."""
    runner.run_points(study, indices, threads,
                      lambda index, values, fault: add(point_row(study, index, values, fault)))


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
    import shutil
    study = reopen(out)
    points = _chunk_range(study, chunk_size, chunk)
    name = _chunk_name(points)
    try:
        points = [int(k) for k in read_text(os.path.join(out, results.PARTS, name + ".todo"))
                  .split()]
    except FileNotFoundError:
        pass
    journal = results.Journal(out, name, columns(study), len(study.points))
    try:
        import tempfile
        with stopping.held():
            scratch = tempfile.mkdtemp(prefix="kesmor-study-")
        try:
            run_rows(study, [k for k in points if k not in journal.rows],
                     make_runner(kesmor, scratch), 1, journal.add)
        finally:
            with stopping.held():
                shutil.rmtree(scratch, ignore_errors=True)
    finally:
        journal.close()


_worker = {}  # a local engine's worker: its study, its scratch directory, whether a point runs


def _start_worker(out, parent):
    import multiprocessing.util
    import shutil
    import tempfile
    # The terminal's Ctrl-C reaches the main process only, which ends the workers itself.
    os.setpgid(0, 0)
    stopping.raise_on_signals(_stop_worker)
    stopping.end_with_parent(parent)
    _worker["study"] = reopen(out)
    _worker["scratch"] = tempfile.mkdtemp(prefix="kesmor-study-")
    # Pool workers leave through multiprocessing's exit, which runs its finalizers.
    multiprocessing.util.Finalize(None, shutil.rmtree, (_worker["scratch"], True),
                                  exitpriority=1)


def _stop_worker(signum, frame):
    # Later signals are ignored: the kernel signals an orphan again when the process it was
    # handed to ends, and a second signal would break off the clean-up.
    stopping.ignore_signals()
    if _worker.get("busy"):
        stopping.stop(signum)  # the run of the point is ended on the way out
    else:
        _leave_worker(signum)


def _leave_worker(signum):
    """Ends a worker at once: its row is not wanted any more, and the pool's own exit would
    wait for work it cannot get."""
    if "scratch" in _worker:
        import shutil
        shutil.rmtree(_worker["scratch"], ignore_errors=True)
    os._exit(128 + signum)


def _work(index, kesmor):
    try:
        _worker["busy"] = True
        if "runner" not in _worker:
            _worker["runner"] = make_runner(kesmor, _worker["scratch"])
        rows = []
        run_rows(_worker["study"], [index], _worker["runner"], 1, rows.append)
        return rows[0]
    except stopping.Stopped as e:
        _leave_worker(e.signum)
    finally:
        _worker["busy"] = False


def run_local(study, out, todo, jobs, kesmor):
    """All `todo` points on `jobs` threads of this process (in-process), or on a pool of `jobs`
    processes that start the program; results.csv kept up to date meanwhile (the caller
    collects the last rows); the journal of the rows made (`_KeptJournal`). A signal
    (`stopping.Stopped`) ends the work (the workers and their runs); the journal keeps what was
    done."""
    journal = _KeptJournal(out, "local", columns(study), len(study.points))
    try:
        if kesmor:
            _run_on_processes(study, out, todo, jobs, kesmor, journal)
        else:
            _run_on_threads(study, out, todo, jobs, journal)
    finally:
        journal.close()
    return journal


class _KeptJournal(results.Journal):
    """A journal that also keeps the rows it was given and their lines (`rows` and `lines`,
    {point: ...}), so that the last merge need neither read nor write them again."""

    def __init__(self, *args):
        super().__init__(*args)
        self.added, self.lines = {}, {}

    def add(self, row):
        point = int(row["point"])
        self.lines[point] = super().add(row)
        self.added[point] = row


class _Merging:
    """Brings results.csv up to date now and then while the rows come in."""

    def __init__(self, study, out):
        self.study, self.out = study, out
        self.next = time.monotonic() + _REFRESH

    def __call__(self):
        if time.monotonic() > self.next:
            # Ten times as long as a merge takes, so that merging a large results.csv does
            # not hold up the study.
            start = time.monotonic()
            collect(self.study, self.out)
            self.next = time.monotonic() + max(_REFRESH, 10 * (time.monotonic() - start))


def _run_on_threads(study, out, todo, jobs, journal):
    """The `todo` points on `jobs` threads that the module runs without the interpreter, so
    that nothing starts or is copied per point; this thread takes the points to them and writes
    the rows. A signal lets every thread finish its point, whose row is kept."""
    merge = _Merging(study, out)

    def add(row):
        journal.add(row)
        merge()

    run_rows(study, todo, make_runner(None, None), min(jobs, len(todo)), add)


def _run_on_processes(study, out, todo, jobs, kesmor, journal):
    """The `todo` points on a pool of `jobs` processes, each starting the program per point."""
    import concurrent.futures
    import multiprocessing
    try:
        with concurrent.futures.ProcessPoolExecutor(
                jobs, mp_context=multiprocessing.get_context("fork"),
                initializer=_start_worker, initargs=(out, os.getpid())) as pool:
            try:
                _run_on_pool(pool, todo, jobs, kesmor, journal, _Merging(study, out))
            except stopping.Stopped:
                _end_workers()  # else leaving the pool would wait for the points queued
                raise
    except concurrent.futures.BrokenExecutor:
        raise StudyError("a worker process died; run the study again to finish it") from None


def _run_on_pool(pool, todo, jobs, kesmor, journal, merge):
    """The `todo` points on `pool`, their rows into `journal`, results.csv merged now and then."""
    import concurrent.futures
    waiting, running = iter(todo), set()
    # A few points per process in flight, not all: a large study stays small here.
    while True:
        for _ in range(4 * jobs - len(running)):
            index = next(waiting, None)
            if index is not None:
                running.add(pool.submit(_work, index, kesmor))
        if not running:
            return
        finished, running = concurrent.futures.wait(
            running, return_when=concurrent.futures.FIRST_COMPLETED)
        for future in finished:
            journal.add(future.result())
        merge()


def _end_workers():
    """Ends the pool's workers (each ends the run it is making) and waits for them."""
    import multiprocessing
    workers = multiprocessing.active_children()
    for worker in workers:
        worker.terminate()
    for worker in workers:
        worker.join()


def _task_command(out, chunk_size, kesmor):
    """The command of one task, without the chunk number that ends it."""
    program = ["--via-program", "--kesmor", kesmor] if kesmor else []
    return [sys.executable, _SCRIPT, "task", os.path.abspath(out), "--chunk-size",
            str(chunk_size), *program, "--chunk"]


def run_parallel(study, out, todo, jobs, kesmor, chunk_size):
    """The chunks of `todo` as tasks of GNU parallel, `jobs` at a time, then `collect`."""
    import shutil
    if shutil.which("parallel") is None:
        raise StudyError("GNU parallel not found (Debian package parallel)")
    ids = [str(c) for c in plan_chunks(study, out, todo, chunk_size)]
    # parallel hands its command to a shell: -q quotes every word, paths included. Ended, it
    # gives its tasks 5 s to end their runs and remove their scratch directories. In a process
    # group of its own, as the local engine's workers: a terminal's Ctrl-C reaches this process
    # alone, which ends parallel once (a second signal makes parallel leave at once). Its own
    # files, which a signal can leave behind, go into a directory removed here.
    import tempfile
    with stopping.held():
        files = tempfile.mkdtemp(prefix="kesmor-study-parallel-")
    try:
        failed = stopping.run(["parallel", "--will-cite", "-q", "--tmpdir", files, "--halt",
                               "never", "--termseq", "TERM,5000,KILL,25", "--jobs", str(jobs),
                               *_task_command(out, chunk_size, kesmor), "{}", ":::", *ids],
                              end="terminate", process_group=0)
    finally:
        with stopping.held():
            shutil.rmtree(files, ignore_errors=True)
    collect(study, out)
    if failed != 0:
        raise StudyError(f"{failed} of the parallel tasks failed; run the study again to "
                         "finish them")


def run_slurm(study, out, todo, jobs, kesmor, chunk_size, wait):
    """The chunks of `todo` as an sbatch job array of one core per task (at most `jobs` at
    once, when given), and the collect step as a job that starts when the array has ended;
    returns the two job ids."""
    import shlex
    import shutil
    if shutil.which("sbatch") is None:
        raise StudyError("sbatch not found: the slurm engine needs a Slurm cluster")
    out = os.path.abspath(out)
    logs = os.path.join(out, "slurm")
    os.makedirs(logs, exist_ok=True)
    ids = ",".join(str(c) for c in plan_chunks(study, out, todo, chunk_size))
    # Each job writes its own output: Slurm would read % and \ in a path as its patterns.
    task = _job_script(os.path.join(logs, "task.sh"), _task_command(out, chunk_size, kesmor),
                      f'"$SLURM_ARRAY_TASK_ID" >{shlex.quote(os.path.join(logs, "task-"))}'
                      '"${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.out" 2>&1')
    array = _sbatch([f"--array={ids}" + (f"%{jobs}" if jobs else ""), "--output=/dev/null",
                     "--job-name=kesmor-study", task])
    collector = _job_script(os.path.join(logs, "collect.sh"),
                           [sys.executable, _SCRIPT, "collect", out],
                           f'>{shlex.quote(os.path.join(logs, "collect-"))}"$SLURM_JOB_ID.out"'
                           ' 2>&1')
    merge = _sbatch([f"--dependency=afterany:{array}", "--output=/dev/null",
                     "--job-name=kesmor-collect", *(["--wait"] if wait else []), collector])
    return array, merge


def _job_script(path, command, rest):
    """Writes the job script `path` that runs `command` (a list of words, each quoted for the
    shell here) followed by the shell text `rest`; returns `path`."""
    import shlex
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec {shlex.join(command)} {rest}\n")
    return path


def _sbatch(args):
    import subprocess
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
