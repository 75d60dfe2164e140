#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The settings from the command line and the program as a screen saver's hack, with the real
brisvane on its own Xvfb, judged by screenshots. One case per run:

    saver_cases.py CASE --program PATH --probe PATH

  start_settings  the four settings given as options are what the panel shows after the same
                  settings are made with the keys, and the picture moves as they say
  window_id       --window-id of a window another client holds: the scrolling picture fills
                  that window, at its size as it changes, and nothing else on the screen
                  changes; keys do nothing, SIGTERM ends it with 0, and so does the window
                  going away; a window that is not there is one line and status 1
  xscreensaver    XScreenSaver's daemon, run as nobody (or BRISVANE_SWAY_USER) with a
                  ~/.xscreensaver listing the program: activated, the screen is the scrolling
                  picture; deactivated, the program ends without a word

Run by tests/support/case_runner.py (see cases.py): exit code 0 when the case passes, 1 when
it fails, 77 when the machine lacks what it needs; --list names the cases."""

import os
import shutil
import signal
import subprocess
import sys
import time

import cases
import screen
from cases import PANEL, expect_panel
from screen import Image, Rect, check_translation, shortest_step, tile, unique_picture

import case_runner  # noqa: E402  tests/support, which screen puts on the path
from case_runner import expect, own_lines, stop_process  # noqa: E402
from sway import CompositorUser, as_user  # noqa: E402

CASES = {}


def case(number):
    def register(function):
        CASES[function.__name__] = (number, function)
        return function
    return register


def crop(image, rect):
    """The part of image inside rect, as an Image of its own."""
    rows = [image.row(y, rect.left, rect.right) for y in range(rect.top, rect.bottom)]
    return Image(rect.right - rect.left, rect.bottom - rect.top, b"".join(rows))


def outside_changes(before, after, rect):
    """How many pixels outside rect differ between two screenshots."""
    changed = 0
    for y in range(before.height):
        for left, right in ((0, rect.left), (rect.right, before.width)) \
                if rect.top <= y < rect.bottom else ((0, before.width),):
            a, b = before.row(y, left, right), after.row(y, left, right)
            if a != b:
                changed += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    return changed


# ---------------------------------------------------------------------------------------------


@case(40)
def start_settings(s):
    """The panel of a run started with the options is the panel of a run whose keys made the
    same settings; with both axes stepping every fifth frame, the picture moves -3 across for
    every 2 down."""
    picture = unique_picture(1024, 1000)  # one copy covers the screen
    tiled = tile(picture, s.width, s.height)
    width, height = tiled.period
    s.put_picture(picture)

    def settled_panel():
        def attempt():
            check_translation(s.shot(), tiled, PANEL)
            return expect_panel(s.last, warning=False)
        return screen.retry(attempt)

    program, _ = s.start(["--speed-x=-3", "--speed-y", "2", "--fspeed-x=4", "--fspeed-y", "4"])
    by_options = settled_panel()
    (x1, y1) = s.translation(tiled)
    time.sleep(0.5)
    (x2, y2) = s.translation(tiled)
    dx, dy = shortest_step(x1, x2, width), shortest_step(y1, y2, height)
    print(f"with the options the picture moved ({dx}, {dy})")
    expect(dy > 0 and 2 * dx == -3 * dy and dy % 2 == 0,
           f"moved ({dx}, {dy}), not steps of (-3, 2) together")
    s.server.key("Escape")
    expect(program.wait(5) == 0, "Escape did not end the run started with options")

    s.start()
    # SpeedX 1 to -3, SpeedY 1 to 2, each interval 0 to 4, one released press a step; then
    # Right back to SpeedX, where the options leave the marker.
    s.key(*["Down"] * 4, "Right", "Up", "Right", *["Up"] * 4, "Right", *["Up"] * 4, "Right")
    by_keys = settled_panel()
    expect(by_keys == by_options, f"the panels differ in {len(by_keys ^ by_options)} red pixels")


@case(41)
def window_id(s):
    picture = unique_picture(150, 100)
    s.put_picture(picture)
    place = Rect(100, 150, 500, 450)
    holder = subprocess.Popen([s.options.probe, "hold", "100", "150", "400", "300"],
                              env=s.server.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        window = holder.stdout.readline().strip()
        expect(window.startswith("0x"), f"the probe held no window: {window!r}")
        before = s.shot()
        program = screen.Program([s.options.program, "--window-id", window], s.server,
                                s.run_folder, s.folder)
        s.programs.append(program)
        panel = Rect(0, 0, 400, 140)

        def filled(rect):
            """The offset of the picture in the window at rect, which it must fill."""
            tiled = tile(picture, rect.right - rect.left, rect.bottom - rect.top)
            return check_translation(crop(s.shot(), rect), tiled, panel)

        first = screen.retry(lambda: filled(place), attempts=30, pause=0.1)
        expect(outside_changes(before, s.last, place) == 0, "the screen changed outside the "
               "given window")
        time.sleep(0.3)
        expect(screen.retry(lambda: filled(place)) != first, "the picture does not scroll")
        names = [name for _, _, name in s.server.windows()]
        expect(names == ["x11probe hold"], f"top-level windows {names}: the program made one")

        # Keys are not the program's here.
        s.server.focus(int(window, 16))
        s.server.key("Escape")
        time.sleep(0.5)
        expect(program.running, "Escape ended a run in a given window")

        holder.stdin.write("400 200\n")
        holder.stdin.flush()
        expect(holder.stdout.readline().strip() == "resized", "the probe did not resize")
        screen.retry(lambda: filled(Rect(100, 150, 500, 350)), attempts=30, pause=0.1)

        program.process.send_signal(signal.SIGTERM)
        expect(program.wait(3) == 0, f"SIGTERM: status {program.process.poll()}")
        expect(own_lines(program.log()) == [], f"lines: {program.log()!r}")

        # The window taken away ends the run as a close does.
        # The window keeps the last frame of the run before: this one is drawing once the
        # picture moves on from it.
        last = filled(Rect(100, 150, 500, 350))
        program = screen.Program([s.options.program, "--window-id", str(int(window, 16))],
                                 s.server, s.run_folder, s.folder)
        s.programs.append(program)

        def moved_on():
            expect(filled(Rect(100, 150, 500, 350)) != last, "the picture stands still")
        screen.retry(moved_on, attempts=30, pause=0.1)
    finally:
        holder.stdin.close()
        holder.wait(10)
    expect(program.wait(3) == 0, f"the window went: status {program.process.poll()}")
    expect(own_lines(program.log()) == [], f"lines: {program.log()!r}")

    done = subprocess.run([s.options.program, "--window-id", window], env=s.server.env,
                          capture_output=True, text=True, timeout=10)
    want = f"brisvane: the X display {s.server.display} has no window {window}"
    expect(done.returncode == 1 and done.stderr.splitlines() == [want],
           f"a window that is gone: status {done.returncode}, {done.stderr!r}, not {want!r}")


def hack_processes(marker):
    """The process ids whose command line holds marker."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


@case(42)
def xscreensaver(s):
    screen.require_tools("xscreensaver", "xscreensaver-command")
    if os.getuid() == 0:
        screen.require_tools("setpriv")
    picture = unique_picture(300, 200)
    tiled = tile(picture, s.width, s.height)
    s.put_picture(picture)
    account = CompositorUser()
    user = account.take(s.folder)  # XScreenSaver refuses root, as sway does
    home = os.path.join(s.folder, "home")
    account.runtime_folder(home)
    os.chmod(s.run_folder, 0o755)
    os.chmod(s.image_path, 0o644)
    # The picture's path is the run's own: it tells this run's hack from any other.
    with open(os.path.join(home, ".xscreensaver"), "w") as f:
        f.write("mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\n"
                "unfade: False\ntimeout: 0:30:00\ncycle: 0\n"
                f"programs: {os.path.abspath(s.options.program)} --root {s.image_path} \\n\n")
    if user:
        os.chown(os.path.join(home, ".xscreensaver"), user.pw_uid, user.pw_gid)
    env = dict(s.server.env, HOME=home)
    log_path = os.path.join(s.folder, "xscreensaver.log")
    with open(log_path, "wb") as log:
        daemon = subprocess.Popen(as_user(user) + ["xscreensaver", "-no-splash"], env=env,
                                  cwd=home, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT, start_new_session=True)

    def command(*args):
        return subprocess.run(["xscreensaver-command", *args], env=env, capture_output=True,
                              text=True, timeout=10)
    try:
        deadline = time.monotonic() + 10
        while command("-version").returncode != 0:
            expect(daemon.poll() is None, f"xscreensaver ended: {open(log_path).read()[-500:]}")
            expect(time.monotonic() < deadline, "xscreensaver did not answer")
            time.sleep(0.2)
        done = command("-activate")
        expect(done.returncode == 0, f"-activate: {done.stderr}")
        first = screen.retry(lambda: check_translation(s.shot(), tiled, PANEL), attempts=50,
                             pause=0.2)
        expect_panel(s.last, warning=False)
        time.sleep(0.3)
        expect(s.translation(tiled) != first, "the picture does not scroll")
        expect(hack_processes(s.image_path), "no hack process")

        done = command("-deactivate")
        expect(done.returncode == 0, f"-deactivate: {done.stderr}")
        deadline = time.monotonic() + 5
        while hack_processes(s.image_path) and time.monotonic() < deadline:
            time.sleep(0.1)
        expect(not hack_processes(s.image_path), "the program still runs after -deactivate")
        with open(log_path, errors="replace") as f:
            said = own_lines(f.read())
        expect(said == [], f"the program said {said}")
    finally:
        stop_process(daemon)
        for pid in hack_processes(s.image_path):
            os.kill(pid, signal.SIGKILL)
        account.release()


def session_of_case(options, name):
    return cases.case_session(options, name, CASES[name][0])


if __name__ == "__main__":
    by_number = sorted(CASES, key=lambda name: CASES[name][0])
    sys.exit(case_runner.main(__doc__, {name: CASES[name][1] for name in by_number},
                              cases.add_options, session_of_case))
