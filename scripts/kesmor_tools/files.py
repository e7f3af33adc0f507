"""Reading the tools' files (a study's, a run's results): regular files only, so that a FIFO, a device or a link to
one of a file's name is refused instead of blocking or being read without end."""

import os
import stat


class UnreadableFile(OSError):
    """A file of the tool that is not a regular file (or a link to one), or not UTF-8 text."""


def read_bytes(path):
    """The whole content of the regular file `path`. FileNotFoundError when there is none."""
    # Non-blocking, so that opening a FIFO returns at once and can be refused.
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise UnreadableFile(f"{path} is not a regular file")
    with os.fdopen(fd, "rb") as f:
        return f.read()


def read_text(path):
    """The text of the regular file `path` (UTF-8)."""
    try:
        return read_bytes(path).decode()
    except UnicodeDecodeError as e:
        raise UnreadableFile(f"{path} is not UTF-8 text (byte {e.start})") from None
