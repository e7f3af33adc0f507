"""The infinitesimal phase response beside a prc study's pulses: PRC.txt of the free-running
orbit, found by a search seeded by the last cycle of the study's run without a pulse, and the
shift it predicts for each pulse, light times the light response integrated over the pulse
(weak pulses only: the prediction is the first order in the pulse's light)."""

import csv
import os

import numpy as np

from .inprocess import module
from .point import FOUND
from .program_runs import _kesmor, _lines
from .rundir import Run
from .study import StudyError, write_schedule

DIRECTORY = "infinitesimal"   # in the study's directory: the search, with PRC.txt
TABLE = "infinitesimal.csv"   # point, pulse_time, shift (direct), predicted
STATES = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 43 47 51"


def light_response(directory):
    """(times, light response) of PRC.txt in `directory`: one cycle of the free orbit."""
    table = np.loadtxt(os.path.join(directory, "PRC.txt"), ndmin=2)
    return table[:, 0], table[:, 1]


def predicted_shift(times, response, on, duration, light):
    """The advance, hours, of a pulse of `light` over [on, on + duration] by the light response
    (times: one cycle of the orbit, in the clock of the study's runs)."""
    period = times[-1] - times[0]
    s = np.linspace(on, on + duration, 201)
    values = np.interp((s - times[0]) % period, times - times[0], response)
    return float(light * np.trapz(values, s))


def orbit(study, directory, kesmor):
    """Runs the study's reference (released into darkness, no pulse) and the search seeded by its
    last peak-to-peak cycle with period=free and prc=1; returns the search's directory."""
    if " ".join(study.files[study.model + ".ops"].split()) != STATES:
        raise StudyError("the infinitesimal curve needs a base that records the 19 state "
                         f"variables ({STATES})")
    ref_dir = os.path.join(directory, DIRECTORY + "-reference")
    files = {**study.files, "LD.txt": write_schedule(study.entrainment)}
    status, message = _kesmor(kesmor, ref_dir, study.model, files, study.tmax)
    if status != 0:
        raise StudyError(f"the run without a pulse ended with status {status}: {message}")
    ref = Run(ref_dir, study.model, since=study.pulse_start + study.cycle)
    rhythm = module().rhythm
    period = rhythm.period(rhythm.peaks(ref.time, ref.column(study.output)))
    if period is None:
        raise StudyError("the run without a pulse does not oscillate in darkness")
    first = int(np.searchsorted(ref.time, ref.time[-1] - period - 1e-9))
    files = dict(files)
    files["Settings.txt"] = f"solver=bvp4c\nNMax={study.nmax}\nperiod=free\nprc=1\n"
    files["Time.txt"] = _lines(ref_dir, "Time.txt", ref.first_row + first)
    files["Data.txt"] = _lines(ref_dir, "Data.txt", ref.first_row + first)
    search = os.path.join(directory, DIRECTORY)
    status, message = _kesmor(kesmor, search, study.model, files, study.tmax)
    if message != FOUND:
        raise StudyError(f"the search of the free-running orbit says: {message}")
    return search


def check(study, rows, directory, kesmor):
    """Writes DIR/infinitesimal.csv, each point's direct and predicted shift, and returns a line
    saying how far they lie apart."""
    times, response = light_response(orbit(study, directory, kesmor))
    table, differences, predictions = [], [], []
    for key, point in enumerate(study.points):
        on = study.pulse_start + point["pulse_time"]
        predicted = predicted_shift(times, response, on, study.duration, study.pulse_light)
        row = rows.get(key, {})
        shift = float(row["shift"]) if row.get("shift") else None
        table.append([key, point["pulse_time"], "" if shift is None else shift, predicted])
        predictions.append(predicted)
        if shift is not None:
            differences.append(abs(shift - predicted))
    with open(os.path.join(directory, TABLE), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["point", "pulse_time", "shift", "predicted"])
        out.writerows(table)
    span = max(predictions) - min(predictions)
    if not differences:
        return f"{TABLE}: no point has a shift to compare"
    worst = max(differences)
    share = f" ({100 * worst / span:.3g} % of the predicted curve's peak-to-peak)" if span else ""
    return (f"{os.path.join(directory, TABLE)}: largest |shift - infinitesimal prediction| "
            f"{worst:.4g} h{share}")
