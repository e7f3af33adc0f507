"""kesmor-study: studies over many kesmor runs."""

import os
import sys

from . import cli, engines, stopping
from .results import ResultsError
from .study import StudyError, load


def parser():
    p = cli.ArgumentParser(
        prog="kesmor-study",
        description="Runs kesmor over the points of a study (a TOML file: a grid over one or "
                    "two parameters, a phase response curve or light/dark cycles of several "
                    "periods) and gathers period, phase, amplitude, largest Floquet modulus, "
                    "exit status and ReturnMsg.txt of every point in DIR/results.csv.")
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")
    run = sub.add_parser("run", help="run the points that have no result yet",
                         description="Runs every point of STUDY.toml that DIR/results.csv does "
                                     "not hold yet (so a second run resumes an interrupted one)"
                                     ". Each point runs in-process through the Python module kesmor (--via-program: "
                                     "as a kesmor process on files); the module takes the "
                                     "numbers of every point. The engine local runs the "
                                     "points on threads here (--via-program: a pool of "
                                     "processes); parallel "
                                     "runs chunks of points as GNU parallel tasks; slurm "
                                     "submits the chunks as an sbatch job array and a "
                                     "dependent job that collects their rows.")
    run.add_argument("study", metavar="STUDY.toml")
    run.add_argument("--out", required=True, metavar="DIR", help="the study's directory")
    run.add_argument("--engine", choices=engines.ENGINES, default="local")
    run.add_argument("--jobs", type=int,
                     help="points (local), tasks (parallel) or array tasks (slurm) at once; "
                          "default: the number of cores here, for slurm no limit")
    run.add_argument("--chunk", type=int, help="points per task of parallel and slurm")
    run.add_argument("--wait", action="store_true", help="slurm: return when the study is done")
    run.add_argument("--via-program", action="store_true",
                     help="run each point as a kesmor process on input files, as a front end "
                          "does, instead of through the Python module kesmor in-process")
    run.add_argument("--kesmor", help="the program: it runs the points (as --via-program "
                                      "does) and checks an infinitesimal prc (default: "
                                      "$KESMOR, else kesmor on PATH)")
    collect = sub.add_parser("collect", help="merge the tasks' rows into DIR/results.csv",
                             description="Merges the rows that the tasks wrote into "
                                         "DIR/results.csv.")
    collect.add_argument("dir", metavar="DIR")
    plot = sub.add_parser("plot", help="draw the study's results",
                          description="Draws DIR/results.csv: the measured numbers against "
                                      "the varied quantities.")
    plot.add_argument("dir", metavar="DIR")
    plot.add_argument("-o", "--out", help="the picture, .png or .svg (default DIR/study.png)")
    plot.add_argument("--size", type=cli.size, help="WIDTHxHEIGHT in pixels")
    task = sub.add_parser("task", help="(used by the engines) run one chunk of points")
    task.add_argument("dir", metavar="DIR")
    task.add_argument("--chunk-size", type=int, required=True)
    task.add_argument("--chunk", type=int, required=True)
    task.add_argument("--via-program", action="store_true")
    task.add_argument("--kesmor")
    return p


def _run(args):
    if any(n is not None and n < 1 for n in (args.jobs, args.chunk)):
        raise StudyError("--jobs and --chunk must be positive")
    # A program named on the command line is the one to run the points with.
    via_program = args.via_program or args.kesmor is not None
    kesmor = engines.find_kesmor(args.kesmor) if via_program else None
    engines.check_module()
    study = load(args.study)  # before the directory is made: a faulty file leaves none
    with engines.lock(args.out):
        return _run_study(engines.prepare(study, args.out), args, kesmor)


def _run_study(study, args, kesmor):
    jobs = args.jobs or os.cpu_count()
    done = engines.done_rows(study, args.out)
    todo = [k for k in range(len(study.points)) if k not in done]
    total = len(study.points)
    print(f"{args.out}: {total} points, {total - len(todo)} done before, {len(todo)} to run "
          f"({args.engine})", flush=True)
    chunk = args.chunk or engines.default_chunk(args.engine, total, jobs)
    if args.engine == "slurm":
        if todo:
            array, merge = engines.run_slurm(study, args.out, todo, args.jobs, kesmor, chunk,
                                             args.wait)
            print(f"submitted job array {array} and the collect job {merge}")
        if not args.wait:
            return 0
        # What the collect job merged, as it left it.
        return _summary(study, engines.merged_rows(study, args.out), args.out)
    lines = None
    if todo and args.engine == "parallel":
        engines.run_parallel(study, args.out, todo, jobs, kesmor, chunk)
        done = None  # the tasks' rows are in their journals
    elif todo:
        journal = engines.run_local(study, args.out, todo, jobs, kesmor)
        done.update(journal.added)
        lines = journal.lines
    rows = engines.collect(study, args.out, done, lines)
    code = _summary(study, rows, args.out)
    if study.kind == "prc" and study.infinitesimal:
        from . import prc_check
        print(prc_check.check(study, rows, args.out, kesmor or engines.find_kesmor(args.kesmor)))
    return code


def _summary(study, rows, out):
    failed = sum(1 for r in rows.values() if r["status"] != "0")
    print(f"{os.path.join(out, 'results.csv')}: {len(rows)} of {len(study.points)} points, "
          f"{failed} not ending with status 0")
    return 0


def _plot(study, args):
    from . import plots, study_plots
    picture = args.out or os.path.join(args.dir, "study.png")
    try:
        plots.save(study_plots.draw(study, engines.collect(study, args.dir), args.size),
                   picture)
    except plots.PlotError as e:
        raise StudyError(str(e)) from None
    return 0


def main(argv=None):
    args = parser().parse_args(argv)
    stopping.raise_on_signals()
    try:
        if args.command == "run":
            return _run(args)
        if args.command == "task":
            engines.run_task(args.dir, args.chunk_size, args.chunk,
                             engines.find_kesmor(args.kesmor) if args.via_program else None)
            return 0
        study = engines.reopen(args.dir)
        if args.command == "collect":
            return _summary(study, engines.collect(study, args.dir), args.dir)
        return _plot(study, args)
    except (StudyError, ResultsError) as e:
        print(f"kesmor-study: {e}", file=sys.stderr)
        return 1
    except OSError as e:  # the file it concerns and why, without Python's error number
        where = f"{e.filename}: " if e.filename else ""
        print(f"kesmor-study: {where}{e.strerror or e}", file=sys.stderr)
        return 1
    except stopping.Stopped as e:
        resume = ""
        if args.command == "run":
            import shlex
            resume = (f"; the points done are kept, kesmor-study run "
                      f"{shlex.join([args.study, '--out', args.out])} resumes")
        print(f"kesmor-study: stopped by {e}{resume}", file=sys.stderr)
        return 128 + e.signum
    finally:
        stopping.ignore_signals()  # the process ends now: a signal would only break off its exit
