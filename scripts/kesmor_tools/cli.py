"""What the two tools' command lines share: one exit status for every error, and the size."""

import argparse

# Matplotlib refuses 2^16 pixels a side; far below that a picture already takes gigabytes.
LARGEST_SIDE = 10000
SMALLEST_SIDE = 100


class ArgumentParser(argparse.ArgumentParser):
    """argparse with status 1 for a wrong command line, the status of every other error."""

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
