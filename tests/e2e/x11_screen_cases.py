#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The X screen the program takes, with the real brisvane on its own Xvfb. One case per run:

    x11_screen_cases.py CASE --program PATH --probe PATH

  no_other_client   30 starts on a server that resets when its last client leaves, each right
                    after another client has left: every window is the screen's size and
                    Escape ends every run with status 0

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases."""

import contextlib
import os
import shutil
import sys
import tempfile
import time

import screen
from screen import Program, Rect, XServer

import case_runner  # noqa: E402  tests/support, which screen puts on the path
from case_runner import expect  # noqa: E402

TITLE = "Brisvane"
STARTS = 30


def window_of(server, timeout):
    """The Rect of the program's window, or None when none is mapped within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        for _, rect, name in server.windows():
            if name == TITLE:
                return rect
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def case_no_other_client(options, folder):
    """A server alone with the program resets when a client that was its only one leaves; a
    start must not be that client's last moments (the program's own probe, for one)."""
    width, height = 640, 480
    with XServer(width, height, display=220, probe=options.probe, reset=True) as server:
        failures = []
        for start in range(STARTS):
            server.windows()  # a client of the test's, which leaves: the server resets
            program = Program([options.program], server, folder)
            try:
                # Nothing of the test's connects while the program starts: a client leaving
                # then would reset the server under the program itself.
                time.sleep(1.0)
                rect = window_of(server, 5)
                if rect != Rect(0, 0, width, height):
                    failures.append(f"start {start}: window {rect}; {program.log()[-300:]!r}")
                    continue
                ident = [i for i, _, name in server.windows() if name == TITLE][0]
                server.focus(ident)
                server.key("Escape")
                status = program.wait(3)
                if status != 0:
                    failures.append(f"start {start}: Escape gave status {status}; "
                                    f"{program.log()[-300:]!r}")
            finally:
                program.stop()
        expect(not failures, f"{len(failures)} of {STARTS} starts went wrong:\n" +
               "\n".join(failures))


CASES = {
    "no_other_client": case_no_other_client,
}


def add_options(parser):
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)


@contextlib.contextmanager
def folder_of_case(options, name):
    folder = tempfile.mkdtemp(prefix=f"brisvane-{name}-")
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_case(function):
    return lambda value: function(*value)


@contextlib.contextmanager
def session_of_case(options, name):
    with folder_of_case(options, name) as folder:
        yield options, folder


if __name__ == "__main__":
    sys.exit(case_runner.main(__doc__, {name: run_case(f) for name, f in CASES.items()},
                              add_options, session_of_case))
