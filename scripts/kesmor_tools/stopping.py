"""Ending the study tool by a signal: SIGTERM and SIGINT become an exception in the main thread,
so that every `finally` runs (journals closed, scratch directories removed) and a program that
`subprocess.run` waits for is ended with it; a worker process also ends with its parent."""

import ctypes
import os
import signal

SIGNALS = (signal.SIGTERM, signal.SIGINT)
_PR_SET_PDEATHSIG = 1  # <linux/prctl.h>


class Stopped(BaseException):
    """A signal that ends the process; not an Exception, so that no handler of faults takes it.
    The process then exits with 128 + `signum`, as a shell reports a process the signal ended."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def _raise(signum, frame):
    raise Stopped(signum)


def raise_on_signals(handler=_raise):
    """From now on SIGTERM and SIGINT call `handler` (by default: raise `Stopped`)."""
    for s in SIGNALS:
        signal.signal(s, handler)


def ignore_signals():
    """From now on SIGTERM and SIGINT are ignored: while the process ends because of one, so
    that a second one does not break off its clean-up."""
    raise_on_signals(signal.SIG_IGN)


def end_with_parent(parent):
    """Asks the kernel for a SIGTERM when the parent process ends, however it ends (so that a
    killed study leaves no worker behind); `parent` is its process id, to see whether it has
    already gone."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG) failed")
    if os.getppid() != parent:
        os.kill(os.getpid(), signal.SIGTERM)
