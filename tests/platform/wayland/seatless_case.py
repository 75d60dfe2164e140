#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Wayland compositor without a seat that lacks what the program's own window needs
(xdg-shell) is refused before SDL starts, whose Wayland window would crash there: its reason on
standard error and status 1, and no box nobody could answer (the program would wait for good,
and the box's helper outlive it). The stub compositor made here
(tests/platform/wayland/seatless_compositor.c). A seatless compositor with xdg-shell (weston's headless
one) shows the picture: scripts/test-weston checks that.

    seatless_case.py --program build/test/brisvane --compositor build/test/.../seatless_compositor
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

WANTED = "brisvane: the Wayland compositor offers no xdg-shell and no seat"


def wait_ready(compositor, runtime, name):
    """Whether the compositor started: the stub says "ready", weston makes its socket."""
    if compositor.stdout:
        return compositor.stdout.readline().strip() == "ready"
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and compositor.poll() is None:
        if os.path.exists(os.path.join(runtime, name)):
            return True
        time.sleep(0.05)
    return False


def run_on(program, command, ready_line):
    """(status or None when it did not end by itself, standard error) of the program on the
    compositor command starts; None when the compositor did not start."""
    with tempfile.TemporaryDirectory(prefix="brisvane-seatless-") as runtime:
        os.chmod(runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-seatless")
        compositor = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE if ready_line else subprocess.DEVNULL,
                                      text=True, start_new_session=True)
        try:
            if not wait_ready(compositor, runtime, "wayland-seatless"):
                return None
            # A group of its own: whatever it starts (a box's helper) is ended with it.
            program = subprocess.Popen([os.path.abspath(program)], cwd=runtime, env=env,
                                       stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True)
            try:
                stderr = program.communicate(timeout=10)[1]
                return program.returncode, stderr
            except subprocess.TimeoutExpired:
                os.killpg(program.pid, signal.SIGKILL)
                return None, program.communicate()[1]
        finally:
            os.killpg(compositor.pid, signal.SIGKILL)
            compositor.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    args = parser.parse_args()
    compositors = [("the stub compositor", [args.compositor, "wayland-seatless"], True)]
    failed = False
    for name, command, ready_line in compositors:
        ran = run_on(args.program, command, ready_line)
        if ran is None:
            print(f"{name} did not start")
            failed = True
            continue
        status, stderr = ran
        if status != 1 or WANTED not in stderr.splitlines():
            print(f"{name}: status {status} (None: still running after 10 s), standard error: "
                  f"{stderr!r}; wanted status 1 and {WANTED!r}")
            failed = True
        else:
            print(f"{name}: refused with status 1: {WANTED}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
