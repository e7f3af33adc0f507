"""Ending the study tool by a signal: SIGTERM and SIGINT become an exception in the main thread,
so that every `finally` runs (journals closed, scratch directories removed) and a program that
`run` waits for is ended with it; a worker process also ends with its parent."""

import contextlib
import os
import signal

SIGNALS = (signal.SIGTERM, signal.SIGINT)
_PR_SET_PDEATHSIG = 1  # <linux/prctl.h>
_held = [None]  # the last entry: inside a `held` block, the signals that came meanwhile


class Stopped(BaseException):
    """A signal that ends the process; not an Exception, so that no handler of faults takes it.
    The process then exits with 128 + `signum`, as a shell reports a process the signal ended."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def stop(signum):
    """Raises `Stopped` for the signal `signum`, or at the end of a `held` block. Later signals
    are ignored, so that a second one does not break off the clean-up."""
    ignore_signals()
    if _held[-1] is not None:
        _held[-1].append(signum)
        return
    raise Stopped(signum)


def _stop(signum, frame):
    stop(signum)


def raise_on_signals(handler=_stop):
    """From now on SIGTERM and SIGINT call `handler` (by default `stop`)."""
    for s in SIGNALS:
        signal.signal(s, handler)


def ignore_signals():
    """From now on SIGTERM and SIGINT are ignored (while the process ends because of one)."""
    raise_on_signals(signal.SIG_IGN)


@contextlib.contextmanager
def held():
    """Holds back `Stopped` while the block runs, to raise it after the block: for work that a
    signal must not break off (starting a program, which raised inside subprocess.Popen would
    run on unknown; removing a scratch directory)."""
    _held.append([])
    try:
        yield
    finally:
        came = _held.pop()
        if came:
            raise Stopped(came[0])


def run(command, end="kill", **options):
    """The exit status of `command` (with subprocess.Popen's `options`), run to its end. On
    `Stopped`, also for a signal that came while it started, the program is ended (`end`: "kill"
    or "terminate", which lets it end what it runs) and waited for before `Stopped` goes on."""
    import subprocess  # here: a study in-process starts no program
    process = None
    try:
        with held():
            process = subprocess.Popen(command, **options)
        return process.wait()
    except BaseException:
        if process is not None and process.poll() is None:
            getattr(process, end)()
            process.wait()
        raise


def end_with_parent(parent):
    """Asks the kernel for a SIGTERM when the parent process ends, however it ends (so that a
    killed study leaves no worker behind); `parent` is its process id, to see whether it has
    already gone."""
    import ctypes  # here: only a worker process needs it
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG) failed")
    if os.getppid() != parent:
        os.kill(os.getpid(), signal.SIGTERM)
