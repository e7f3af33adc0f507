"""What the two tools' command lines share: one exit status for every error, and the size."""

import argparse
import os
import sys

# Matplotlib refuses 2^16 pixels a side; far below that a picture already takes gigabytes.
LARGEST_SIDE = 10000
SMALLEST_SIDE = 100


def _columns():
    """The terminal's width as shutil.get_terminal_size gives it: $COLUMNS, else the width of
    the terminal on standard output, else 80."""
    try:
        columns = int(os.environ["COLUMNS"])
    except (KeyError, ValueError):
        columns = 0
    if columns <= 0:
        try:
            columns = os.get_terminal_size(sys.__stdout__.fileno()).columns
        except (AttributeError, ValueError, OSError):
            columns = 0
    return columns or 80


class _HelpFormatter(argparse.HelpFormatter):
    """argparse's layout, the terminal's width taken without importing shutil (and its bz2 and
    lzma), which argparse's own formatter does at the first add_argument: a tenth of the start
    of a short study."""

    def __init__(self, prog, indent_increment=2, max_help_position=24, width=None):
        super().__init__(prog, indent_increment, max_help_position,
                         _columns() - 2 if width is None else width)


class ArgumentParser(argparse.ArgumentParser):
    """argparse with status 1 for a wrong command line, the status of every other error."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("formatter_class", _HelpFormatter)
        super().__init__(*args, **kwargs)

    def error(self, message):
        self.print_usage()
        self.exit(1, f"{self.prog}: error: {message}\n")


def size(text):
    """"WIDTHxHEIGHT" in pixels as a pair of ints, for an argument's type."""
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT in pixels") from None
    if not (SMALLEST_SIDE <= w <= LARGEST_SIDE and SMALLEST_SIDE <= h <= LARGEST_SIDE):
        raise argparse.ArgumentTypeError(
            f"{text!r}: each side must be {SMALLEST_SIDE} to {LARGEST_SIDE} pixels")
    return w, h
