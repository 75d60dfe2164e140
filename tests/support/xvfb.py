#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The one way every test and benchmark here gets an X server: a private Xvfb, stopped by its
process id. Standard library only.

From a shell, CMake or a script:

    xvfb.py WIDTHxHEIGHT[xDEPTH] [XVFB_ARG...] -- PROGRAM [ARG...]

  runs PROGRAM on a fresh Xvfb with one screen of that size (depth 24 unless given, e.g.
  1024x768x8 for an 8-bit PseudoColor screen), with any extra Xvfb arguments placed before --
  (e.g. -fakescreenfps 50), then stops the server. PROGRAM's environment has DISPLAY,
  BRISVANE_XVFB_SCREEN (WIDTHxHEIGHTxDEPTH) and BRISVANE_XVFB_PID (the server's process id, for
  a test that kills the server under itself), and no WAYLAND_DISPLAY. BRISVANE_XVFB_FIRST
  (a display number) says where to start looking. Exit status: PROGRAM's (128+N when signal N
  ended it); 77, the skip code, saying why, when Xvfb is not installed; 1 when no server could
  be started. One line "Xvfb :N (SCREEN), pid P" goes to standard output first.

From Python (sys.path holding this folder):

    with xvfb.Xvfb(width, height, depth=24, args=(), first=None) as server:
        server.display   ":N"
        server.pid       the server's process id
        server.env       os.environ for a client of the server

  raises xvfb.Missing when Xvfb is not installed and RuntimeError when no server starts.

Display numbers: the first free one of :90 to :199 (or of the range BRISVANE_XVFB_DISPLAYS
gives, "FIRST-LAST", for a shared machine), looking from first (default the range's first, or
BRISVANE_XVFB_FIRST; a first outside the range is taken modulo its length) upwards and wrapping
around, so tests running side by side (and other
people's on the same machine) each get their own; a caller that runs many servers at once
spreads them by choosing different firsts. A number is passed over when a live process holds
its lock file (/tmp/.XN-lock) or its socket belongs to another user; a lock left by a server
that died is no obstacle. Two starters that pick the same number at once are told apart by
Xvfb, which cannot listen on a socket that is taken: the loser moves on to the next number.
The server counts as ready once it writes its number to -displayfd, i.e. once it accepts
connections; its messages are kept and shown when it fails to start. It dies with the process
that started it (Linux's parent-death signal), so even a test killed outright leaves no server
behind.
"""

import contextlib
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

from case_runner import Skip, stop_process


def display_range():
    """The display numbers to take: BRISVANE_XVFB_DISPLAYS ("FIRST-LAST"), else 90 to 199."""
    given = os.environ.get("BRISVANE_XVFB_DISPLAYS", "").strip()
    if not given:
        return 90, 199
    first, _, last = given.partition("-")
    try:
        first, last = int(first), int(last)
    except ValueError:
        first = last = -1
    if not 0 <= first <= last:
        raise SystemExit(f"xvfb.py: BRISVANE_XVFB_DISPLAYS={given!r} is not FIRST-LAST, "
                         "two display numbers such as 300-399")
    return first, last


FIRST, LAST = display_range()
# What Xvfb says when another server took the number first; any other failure is final.
TAKEN = ("already active", "server lock file", "listening sockets")


class Missing(Skip):
    """Xvfb is not installed."""


def die_with_parent():
    """Runs in a child before it starts: on Linux the child is killed when the process that
    started it dies."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _held_by_others(number):
    """Whether display number is plainly in use: a live process holds its lock file, or its
    socket is another user's, which Xvfb could not replace in the sticky folder. A lock left
    by a server that died is no obstacle; the socket decides between live servers."""
    me = os.getuid()
    with contextlib.suppress(FileNotFoundError):
        if me != 0 and os.stat(f"/tmp/.X11-unix/X{number}").st_uid != me:
            return True
    try:
        with open(f"/tmp/.X{number}-lock") as f:
            pid = int(f.read().strip())
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def free_display_number(first, last):
    """A display number from first to last that no server listens on or holds the lock of, for
    a test that wants a display nobody answers; Skip when there is none."""
    for number in range(first, last + 1):
        if not any(os.path.exists(path) for path in (f"/tmp/.X11-unix/X{number}",
                                                     f"/tmp/.X{number}-lock")):
            return number
    raise Skip(f"no free display number from :{first} to :{last}")


class Xvfb:
    """One running Xvfb with a single screen; see the module's text."""

    def __init__(self, width, height, depth=24, args=(), first=None, start_timeout=10,
                 runner=(), reset=False):
        """runner goes before Xvfb's command (setpriv and its options, for a server run as
        another user). With reset the server resets whenever its last client leaves, as a
        kiosk's does (no -noreset)."""
        if shutil.which("Xvfb") is None:
            raise Missing("Xvfb is not installed (Debian package xvfb)")
        self.screen = f"{width}x{height}x{depth}"
        self.process = None
        self.display = None
        self.runner = list(runner)
        self.noreset = [] if reset else ["-noreset"]
        if first is None:
            first = int(os.environ.get("BRISVANE_XVFB_FIRST", FIRST))
        count = LAST - FIRST + 1
        start = FIRST + (first - FIRST) % count
        for number in [FIRST + (start - FIRST + i) % count for i in range(count)]:
            if not _held_by_others(number) and self._try(number, list(args), start_timeout):
                return
        raise RuntimeError(f"no free X display from :{FIRST} to :{LAST} for Xvfb")

    def _try(self, number, args, timeout):
        # The server's messages go to a file: a pipe nobody reads would stall it once full.
        log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        process = subprocess.Popen(
            [*self.runner, "Xvfb", f":{number}", "-screen", "0", self.screen, "-nolisten", "tcp",
             *self.noreset, *args, "-displayfd", str(write_end)],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=log, start_new_session=True, preexec_fn=die_with_parent)
        os.close(write_end)
        ready = select.select([read_end], [], [], timeout)[0]
        answer = os.read(read_end, 64).strip() if ready else b""
        if answer == str(number).encode():
            # Xvfb may write its number again later and ends if it cannot: the pipe stays open
            # while it runs.
            self.process, self.display = process, f":{number}"
            self._log, self._ready_pipe = log, read_end
            return True
        os.close(read_end)
        stop_process(process)
        log.seek(0)
        error = log.read().decode(errors="replace")
        log.close()
        if any(words in error for words in TAKEN):
            return False
        why = error.strip()[-800:] or f"no answer within {timeout} s"
        raise RuntimeError(f"Xvfb :{number} did not start: {why}")

    @property
    def pid(self):
        return self.process.pid

    @property
    def env(self):
        env = dict(os.environ, DISPLAY=self.display, BRISVANE_XVFB_SCREEN=self.screen,
                   BRISVANE_XVFB_PID=str(self.pid))
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def stop(self):
        """Stops the server (also when it already ended); may be called again."""
        if self.process is not None:
            stop_process(self.process)
            self._log.close()
            os.close(self._ready_pipe)
            self.process = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _parse(argv):
    """(width, height, depth, xvfb_args, command) from the command line, or SystemExit(2)."""
    usage = "usage: xvfb.py WIDTHxHEIGHT[xDEPTH] [XVFB_ARG...] -- PROGRAM [ARG...]"
    if "--" not in argv or argv.index("--") < 1 or argv.index("--") == len(argv) - 1:
        raise SystemExit(usage)
    split = argv.index("--")
    try:
        sizes = [int(part) for part in argv[0].split("x")]
    except ValueError:
        sizes = []
    if len(sizes) not in (2, 3) or min(sizes) <= 0:
        raise SystemExit(f"xvfb.py: {argv[0]!r} is not WIDTHxHEIGHT or WIDTHxHEIGHTxDEPTH\n{usage}")
    width, height, depth = (sizes + [24])[:3]
    return width, height, depth, argv[1:split], argv[split + 1:]


def main(argv):
    width, height, depth, args, command = _parse(argv)

    def stop_on_signal(number, frame):
        raise SystemExit(128 + number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop_on_signal)
    try:
        server = Xvfb(width, height, depth, args)
    except Missing as missing:
        print(f"SKIP: {missing}; this test needs an X server")
        return 77
    except RuntimeError as failure:
        print(f"xvfb.py: {failure}", file=sys.stderr)
        return 1
    program = None
    try:
        print(f"Xvfb {server.display} ({server.screen}), pid {server.pid}", flush=True)
        program = subprocess.Popen(command, env=server.env)
        status = program.wait()
        return 128 - status if status < 0 else status
    finally:
        if program is not None:
            stop_process(program, grace=5.0, group=False)
        server.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
