#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program on a compositor that sends presentation feedback: weston with its X11 backend
and pixman renderer, in an Xvfb of its own (which gives it a seat from X input and
wp_presentation on CLOCK_MONOTONIC_RAW with a sequence of 0), run as the unprivileged user of
tests/support/sway.py when started as root.

One run of the program checks, in order: its presenter uses the feedback (the frame log's "#"
line, Copy or Flip frames with their times); a screenshot of the Xvfb is the tiled picture; the
closing line's share of frames on the refresh after the one before agrees, within 1 point, with
the share the presented times show; Escape sent to weston's window with xdotool ends it with
status 0. Then on weston's headless backend, which has no seat: frames, one line saying no keys
can reach the program, and SIGTERM ends it with status 0 and the closing line. Then, with weston's Xwayland and the program on it through SDL's X11 driver: the frame
log's "#" line and closing line say that the refreshes are Xwayland's clock, and standard error
says once that native Wayland is used when WAYLAND_DISPLAY is set. Ends with PASS, FAIL or SKIP weston (tests/support/case_runner.py): exit status 0, 1,
or 77 when weston or its tools are missing or weston cannot start.

    weston_cases.py --program build/test/brisvane
"""

import contextlib
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import screen  # noqa: E402
from screen import Rect  # noqa: E402
import frame_log  # noqa: E402
from case_runner import Skip, stop_process  # noqa: E402
from sway import CompositorUser, as_user, compositor_checks, run_as  # noqa: E402

PANEL = Rect(0, 0, 820, 140)
WIDTH, HEIGHT = 1024, 640
SOCKET = "brisvane-weston"


@contextlib.contextmanager
def weston(folder, server, xwayland=False):
    """weston on server's screen (None: its headless backend, which has no seat), one output of
    its size; yields the environment of a client (with DISPLAY, weston's Xwayland, where asked
    for) and the user weston runs as (or None)."""
    account = CompositorUser()
    process = None
    try:
        user = account.take(folder)
        runtime = os.path.join(folder, "runtime")
        account.runtime_folder(runtime)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": runtime,
               "HOME": folder}
        if server:
            env["DISPLAY"] = server.display
        backend = "x11-backend.so" if server else "headless-backend.so"
        # weston 10's kiosk shell shows no window on a seat-less weston: its desktop shell does.
        shell = "kiosk-shell.so" if server else "desktop-shell.so"
        log_path = os.path.join(folder, "weston.log")
        with open(log_path, "wb") as log:
            process = run_as(user, ["weston", f"--backend={backend}", "--use-pixman",
                                    f"--width={WIDTH}", f"--height={HEIGHT}", f"--shell={shell}",
                                    "--idle-time=0", f"--socket={SOCKET}",
                                    *(["--xwayland"] if xwayland else [])],
                             env=env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 15
        display = None
        while not (os.path.exists(os.path.join(runtime, SOCKET)) and (display or not xwayland)):
            with open(log_path, errors="replace") as f:
                lines = [line.strip() for line in f if line.strip()] or ["(no output)"]
            listening = [re.search(r"xserver listening on display (:\d+)", line) for line in lines]
            display = next((found[1] for found in listening if found), None)
            if process.poll() is not None or time.monotonic() > deadline:
                raise Skip(f"weston did not start: {lines[-1]}")
            time.sleep(0.1)
        client = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=SOCKET)
        for name in ("DISPLAY", "SDL_VIDEODRIVER"):
            client.pop(name, None)
        if display:
            client["DISPLAY"] = display
        yield client, user
    finally:
        if process is not None:
            stop_process(process)
        account.release()


class Client:
    """What screen.Program needs of a server: the environment of a client."""

    def __init__(self, env):
        self.env = env


def weston_window(server):
    """weston's output window on the Xvfb."""
    found = server.run(["xdotool", "search", "--classname", "^weston"], check=False).split()
    if not found:
        raise AssertionError("weston's window is not on the Xvfb")
    return int(found[0])


def check(program, folder):
    picture = screen.unique_picture(300, 200)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), picture)
    log = os.path.join(folder, "frames.log")
    with screen.XServer(WIDTH, HEIGHT, display=150, args=("-ac",)) as server, \
            weston(folder, server) as (env, _), screen.time_limit(90, "the weston checks"):
        env["BRISVANE_FRAME_LOG"] = log
        with screen.Program([program], Client(env), folder) as run:
            frame_log.wait_for_frames(log, 120, run)
            notes = frame_log.read(log).notes
            assert "Wayland frame callbacks, presentation feedback" in notes, notes
            shown = frame_log.shown(frame_log.read(log).frames)
            assert len(shown) > 100, f"only {len(shown)} frames have presented times"
            print(f"presenter: {notes}")

            offset = screen.check_translation(server.screenshot(),
                                              screen.tile(picture, WIDTH, HEIGHT), PANEL)
            print(f"the Xvfb's screen is the tiled picture at {offset}")

            window = weston_window(server)
            server.focus(window)
            server.move_pointer(WIDTH // 2, HEIGHT // 2)
            server.key("Escape")
            status = run.wait(10)
            assert status == 0, f"status {status} after Escape; the program said: {run.log()}"
            print("Escape to weston's window ended the program with status 0")

    contents = frame_log.read(log)
    closing = contents.closing
    assert closing and closing.hertz, f"no closing line with a rate: {closing}"
    said = 100 * closing.on_time / closing.frames
    timed = 100 * frame_log.timed_share(contents.frames, 1e6 / closing.hertz)
    print(f"closing line: {closing.text}; the presented times: {timed:.2f} % on the next refresh")
    assert abs(said - timed) <= 1, (
        f"the closing line says {said:.2f} % on the next refresh, the presented times {timed:.2f} %")


def check_headless(program, folder):
    """weston's headless backend has no seat: the program says once that no keys can reach it,
    shows its frames all the same, and SIGTERM ends it with status 0 and the closing line."""
    screen.write_bmp24(os.path.join(folder, "image.bmp"), screen.unique_picture(64, 48))
    log = os.path.join(folder, "frames.log")
    with weston(folder, None) as (env, _), screen.time_limit(60, "the headless weston checks"):
        env["BRISVANE_FRAME_LOG"] = log
        with screen.Program([program], Client(env), folder) as run:
            frame_log.wait_for_frames(log, 60, run)
            run.process.terminate()
            status = run.wait(10)
            said = run.log().splitlines()
    closing = frame_log.read(log).closing
    print(f"headless weston: status {status}, {said}; closing {closing and closing.text}")
    assert status == 0, f"status {status} after SIGTERM; the program said: {said}"
    assert len(said) == 1 and "no seat" in said[0] and "no keys can reach" in said[0], said
    assert closing is not None and closing.frames >= 60, closing


def check_xwayland(program, folder):
    picture = screen.unique_picture(300, 200)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), picture)
    logs = os.path.join(folder, "logs")  # the program runs as weston's user, for its Xwayland
    os.mkdir(logs)
    os.chmod(logs, 0o777)
    log = os.path.join(logs, "frames.log")
    with screen.XServer(WIDTH, HEIGHT, display=150, args=("-ac",)) as server, \
            weston(folder, server, xwayland=True) as (env, user), \
            screen.time_limit(60, "the Xwayland checks"):
        env.update(BRISVANE_FRAME_LOG=log, SDL_VIDEODRIVER="x11", HOME=folder)
        with screen.Program(as_user(user) + [program], Client(env), folder, log_dir=logs) as run:
            frame_log.wait_for_frames(log, 60, run)
            run.process.terminate()
            status = run.wait(10)
            assert status == 0, f"status {status} after SIGTERM; the program said: {run.log()}"
            said = run.log()
    contents = frame_log.read(log)
    caveat = "refreshes are Xwayland's clock: the compositor may show fewer frames"
    assert contents.notes and contents.notes[-1].startswith("X Present") and \
        contents.notes[-1].endswith(caveat), contents.notes
    assert contents.closing and caveat in contents.closing.caveats, contents.closing
    lines = [line for line in said.splitlines() if "Xwayland" in line]
    assert len(lines) == 1 and "native Wayland is used when WAYLAND_DISPLAY is set" in lines[0], \
        f"standard error: {said!r}"
    print(f"on weston's Xwayland: {contents.notes[-1]}; {lines[0]}")


def main():
    return compositor_checks("weston", ("weston", "Xwayland", "Xvfb", "xdotool", "import"),
                             (check, check_headless, check_xwayland), "brisvane-weston-")


if __name__ == "__main__":
    sys.exit(main())
