"""One point of a study: the row of the numbers taken from its runs (and the limit-cycle search of
its orbit), which the module kesmor's study_point takes on either path."""

FOUND = "Limit cycle found successfully!"


def values_row(study, point, values):
    """The result row of `point` (a dict of column texts) from its numbers (as
    kesmor.study_point gives them)."""
    row = varied_texts(study, point)
    row.update({c: _text(values.get(c)) for c in columns_after(study)})
    return row


def point_study(study, point):
    """What kesmor.study_point (and study_points) take of `point` beside its runs: the start of
    the analysis, the light schedule and the light/dark cycle's period."""
    return (settled(study, point), study.schedule(point) or study.base_schedule,
            point.get("T", 0.0))


def analyse(kesmor, runs, study, point, reference):
    """The numbers of `point` from its `runs` (kesmor.PointRuns, or an object that makes them as
    kesmor.study_point asks), and the peaks of the run without a pulse (`reference`, prc)."""
    settle, schedule, cycle = point_study(study, point)
    return kesmor.study_point(runs, study.kind, settle, schedule, cycle=cycle,
                              reference=reference, search=study.search)


def varied_texts(study, point):
    """The varied quantities of `point` as their results.csv texts."""
    return {column: _text(point[column], 10) for column in study.varied}


def columns_after(study):
    """The result columns that follow the varied quantities."""
    return ["status", "period", "phase", *study.extra, "amplitude", "floquet_max", "message"]


def settled(study, point):
    """The time from which a run is analysed: after half of it, or, for a response curve,
    after every pulse position."""
    return study.pulse_start + study.cycle if study.kind == "prc" else study.run_length(point) / 2


def _text(value, digits=6):
    """A value as its results.csv text: texts and integers as they are, other numbers with
    `digits` significant digits, nothing for a value that does not apply."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, int):
        return str(int(value))
    return f"{value:.{digits}g}"
