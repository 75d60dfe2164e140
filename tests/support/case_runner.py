# SPDX-License-Identifier: MIT
"""The one runner of the end-to-end scripts' cases, and what every case needs: what a case
raises when the machine lacks something (Skip), its checks (expect), and the program's own
lines of standard error. Standard library only.

A script keeps its cases in a table, in the order they are listed, and ends with

    sys.exit(case_runner.main(__doc__, CASES, add_options, session))

which takes `SCRIPT CASE OPTIONS...` and runs that one case, or `SCRIPT --list` and prints the
names of the cases, one a line (CMake asks this when it configures, one test a case). A case
ends in one of three ways, each with its line and exit status:

    PASS NAME          0
    FAIL NAME          1    its traceback first; any exception but Skip
    SKIP NAME: WHY     77   Skip raised: the machine lacks what the case needs (CTest's
                            SKIP_RETURN_CODE); also noted for scripts/test's summary
                            (tests/support/skips.py)

A script that runs several checks in one go (one Wine prefix for all of them, say) runs each
through outcome() and exits with combined() of their statuses."""

import argparse
import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import traceback

import skips

SKIPPED = 77


class Skip(Exception):
    """The machine lacks something the case needs; the case is skipped, not failed."""


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def own_lines(text):
    """The program's own lines of standard error (libraries such as Xlib or libwayland add
    theirs)."""
    return [line for line in text.splitlines() if line.startswith("brisvane:")]


def stop_process(process, grace=2.0, group=True):
    """Ends process, politely first (SIGTERM, then SIGKILL once grace seconds have passed), and
    reaps it. With group, process leads a process group of its own (it was started with
    start_new_session) and the whole group is ended: whatever it left behind there (Wine's
    server, for one) is killed even when process itself has already ended."""
    def send(number):
        with contextlib.suppress(ProcessLookupError, PermissionError):
            if group:
                os.killpg(process.pid, number)
            else:
                process.send_signal(number)
    if process.poll() is None:
        send(signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            send(signal.SIGKILL)
            process.wait()
    elif group:
        send(signal.SIGKILL)


@contextlib.contextmanager
def time_limit(seconds, what="the test"):
    """Raises TimeoutError inside the block once it has run for seconds (main thread only)."""

    def expire(signum, frame):
        raise TimeoutError(f"{what} took longer than {seconds} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def work_folder(prefix, seconds):
    """A session for main: the options, with options.work a fresh folder (removed afterwards)
    named from prefix, within a time limit of seconds."""
    @contextlib.contextmanager
    def session(options, name):
        with tempfile.TemporaryDirectory(prefix=prefix) as work:
            options.work = work
            with time_limit(seconds, f"case {name}"):
                yield options
    return session


def outcome(name, run, fatal=()):
    """Runs run() as the case name and says how it ended; returns its exit status (0, 1 or
    SKIPPED). An exception of a class in fatal fails the case and is raised again, for a run of
    several cases that cannot go on (its time limit ran out)."""
    try:
        run()
    except Skip as skip:
        print(f"SKIP {name}: {skip}", flush=True)
        skips.note(f"the case {name}", skips.short(str(skip)))
        return SKIPPED
    except Exception as failure:
        traceback.print_exc()
        print(f"FAIL {name}", flush=True)
        if isinstance(failure, fatal):
            raise
        return 1
    print(f"PASS {name}", flush=True)
    return 0


def combined(statuses):
    """The exit status of a run of several cases: a failure if any failed, a skip if all were
    skipped, else a pass."""
    if any(status not in (0, SKIPPED) for status in statuses):
        return 1
    if statuses and all(status == SKIPPED for status in statuses):
        return SKIPPED
    return 0


@contextlib.contextmanager
def _options_only(options, name):
    yield options


def main(doc, cases, add_options, session=_options_only, unlisted=(), argv=None):
    """The command line of a script with the table cases (name: function). add_options(parser)
    adds the script's own options. The names in unlisted are left out of --list: cases that
    another stage runs by name, with options of its own. session(options, name) is a context manager whose value is
    what the case's function is called with (by default the options); it is entered inside the
    case's outcome, so a Skip or a failure while setting up counts as the case's. Returns the
    exit status."""
    argv = sys.argv[1:] if argv is None else argv
    if argv == ["--list"]:
        print("\n".join(name for name in cases if name not in unlisted))
        return 0
    parser = argparse.ArgumentParser(description=doc.strip().splitlines()[0],
                                     epilog="SCRIPT --list prints the cases' names.")
    parser.add_argument("case", choices=list(cases))
    add_options(parser)
    options = parser.parse_args(argv)

    def run():
        with session(options, options.case) as value:
            cases[options.case](value)
    return outcome(options.case, run)
