"""kesmor-plot: pictures of one finished run."""

import argparse
import sys

from . import branch_plots, cli, plots
from .results import ResultsError
from .rundir import Run, RunError
from .study import StudyError

_DEFAULT_NAMES = {"timeseries": "timeseries.png", "actogram": "actogram.png",
                  "phase": "phase.png", "prc": "prc.png", "sensitivity": "sensitivity.png",
                  "branch": "branch.png", "tongue": "tongue.png"}
# Pictures of the files of a found orbit, which need no time series.
_ORBIT_PICTURES = ("prc", "sensitivity")


def _numbers(text):
    try:
        return [int(v) for v in text.split(",") if v]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a comma-separated list of output "
                                         "numbers") from None


def parser():
    p = cli.ArgumentParser(
        prog="kesmor-plot",
        description="Draws the results of a finished kesmor run (Time.txt, Data.txt, LD.txt and "
                    "the model's .ops file). Without arguments, in a run directory: the time "
                    "series of every recorded output into timeseries.png.",
        epilog="Outputs are named by their output numbers (the numbers of the .ops file). "
               "examples: kesmor-plot timeseries --outputs 1,14 -o clock.svg; "
               "kesmor-plot actogram --output 1; kesmor-plot phase --x 1 --y 14 --from 216; "
               "kesmor-plot prc --dir STUDY/infinitesimal --study STUDY; "
               "kesmor-plot sensitivity --state 14")
    p.add_argument("picture", nargs="?", default="timeseries", choices=sorted(_DEFAULT_NAMES),
                   help="timeseries (default): outputs under light/dark bars; actogram: one "
                        "output double-plotted over the days; phase: one output against another; "
                        "prc: the light response of PRC.txt over one cycle; sensitivity: the 20 "
                        "largest relative period (or peak-time) sensitivities of Sensitivity.txt; "
                        "branch: the bifurcation diagram of kesmor-branch's Branch.txt; tongue: "
                        "the entrainment region of kesmor-branch --follow-fold")
    p.add_argument("--dir", default=".", help="the run directory (default: the current one)")
    p.add_argument("--model", help="the model name, when the directory holds several .ops files")
    p.add_argument("-o", "--out", help="the picture's file, .png or .svg (default: "
                                       "timeseries.png, actogram.png or phase.png in --dir)")
    p.add_argument("--size", type=cli.size, help="WIDTHxHEIGHT in pixels")
    p.add_argument("--outputs", type=_numbers, help="timeseries: output numbers (default: all)")
    p.add_argument("--output", type=int, help="actogram: the output number (default: the first); "
                                              "branch: the state number (default: 1)")
    p.add_argument("--branch", type=lambda text: [f for f in text.split(",") if f],
                   help="branch, tongue: the branch file, or several separated by commas, "
                        "drawn together (default: Branch.txt in --dir)")
    p.add_argument("--x", type=int, help="phase: output on the x axis (default: the first)")
    p.add_argument("--y", type=int, help="phase: output on the y axis (default: the second)")
    p.add_argument("--from", dest="t_from", type=float, help="phase: first time, hours")
    p.add_argument("--to", dest="t_to", type=float, help="phase: last time, hours")
    p.add_argument("--study", help="prc: a prc study's directory, whose direct shifts per unit of "
                                   "light are drawn beside the curve (PRC.txt of its "
                                   "infinitesimal search, in the clock of its runs)")
    p.add_argument("--state", type=int, default=1,
                   help="sensitivity of an entrained orbit: the state whose peak time is drawn "
                        "(default 1)")
    return p


def draw_orbit(args):
    """The picture of a found orbit's PRC.txt or Sensitivity.txt that `args` ask for."""
    from . import engines, orbit_plots
    size = {"size": args.size} if args.size else {}
    if args.picture == "sensitivity":
        return orbit_plots.sensitivity(args.dir, args.state, **size)
    study = rows = None
    if args.study:
        study = engines.reopen(args.study)
        if study.kind != "prc":
            raise plots.PlotError(f"{args.study} holds a {study.kind} study, not a prc study")
        rows = engines.merged_rows(study, args.study)
    return orbit_plots.prc(args.dir, study, rows, **size)


def draw(args, run):
    """The figure of `run` that `args` ask for."""
    if args.picture == "timeseries":
        return plots.timeseries(run, args.outputs or run.numbers, args.size)
    size = {"size": args.size} if args.size else {}
    if args.picture == "actogram":
        return plots.actogram(run, args.output or run.numbers[0], **size)
    if len(run.numbers) < 2 and not (args.x and args.y):
        raise plots.PlotError("a phase portrait needs two outputs")
    return plots.phase_portrait(run, args.x or run.numbers[0], args.y or run.numbers[1],
                                args.t_from, args.t_to, **size)


def main(argv=None):
    args = parser().parse_args(argv)
    out = args.out or f"{args.dir}/{_DEFAULT_NAMES[args.picture]}"
    if args.picture in ("branch", "tongue"):
        try:
            size = {"size": args.size} if args.size else {}
            files = args.branch or f"{args.dir}/Branch.txt"
            fig = (branch_plots.branch_diagram(files, args.output or 1, **size)
                   if args.picture == "branch" else branch_plots.tongue(files, **size))
            plots.save(fig, out)
        except (plots.PlotError, OSError) as e:
            print(f"kesmor-plot: {e}", file=sys.stderr)
            return 1
        return 0
    try:
        if args.picture in _ORBIT_PICTURES:
            plots.save(draw_orbit(args), out)
            return 0
        run = Run(args.dir, args.model)
        fig = draw(args, run)
        if run.message:
            # A run cut short, or a search's outcome: the picture is of what the run left.
            print(f"kesmor-plot: the run's ReturnMsg.txt says: {run.message}", file=sys.stderr)
            plots.note(fig, run.message)
        plots.save(fig, out)
    except (RunError, plots.PlotError, OSError, StudyError, ResultsError) as e:
        print(f"kesmor-plot: {e}", file=sys.stderr)
        return 1
    return 0
