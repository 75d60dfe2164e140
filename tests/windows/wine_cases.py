#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows build (brisvane.exe) on the system's own DirectDraw, as Wine provides it, on a
private Xvfb with the openbox window manager (a Windows desktop always has one), driven with
keys and judged by screenshots. Uses the end-to-end harness in
tests/e2e (screen.py for the server, the program and the pixel checks; cases.py for what the
status panel and the screen without a picture must look like, and the failure report). Run by
scripts/test-windows:

    wine_cases.py --exe PATH --probe PATH --wine PATH --wineserver PATH --work DIR
                  [--linux-program PATH] [--preview-host PATH]

With the Linux program the panels of the two are also compared on the same screen.

DIR is an empty folder of the caller's; the Wine prefix and the program's folder go there.
Each check ends with its PASS, FAIL or SKIP line (tests/support/case_runner.py); exit code 0
when every check passes, 1 when one fails, 77 when the machine lacks what they need.
A failing check leaves its last screenshot as windows_CHECK_failure.png in the current
folder."""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import screen  # noqa: E402
import case_runner  # noqa: E402  tests/support, which screen puts on the path
import large_pictures  # noqa: E402
import wine_picture_cases  # noqa: E402
import wine_saver_cases  # noqa: E402
from screen import (Program, XServer, check_translation, shortest_step, tile,  # noqa: E402
                    unique_picture)
from cases import (PANEL, TITLE, expect, expect_black_but_panel, expect_panel,  # noqa: E402
                   hidden_panel, report_failure)

WIDTH, HEIGHT = 1024, 768
# Wine's first start in a fresh prefix builds the prefix; later starts take a few seconds.
BOOT_SECONDS = 240
START_SECONDS = 60
EXIT_SECONDS = 15
# With a window manager Escape ends the program in about 0.2 s. Without one Wine waits two
# seconds for the window to be withdrawn, which only the no-window-manager check allows.
ESCAPE_SECONDS = 1.0


class WineSession:
    """One Xvfb, one Wine prefix whose server stays up between the program's runs, and the
    folder the program runs in. close() ends the Wine server and everything it started."""

    def __init__(self, options):
        self.options = options
        self.run_folder = os.path.join(options.work, "run")
        os.makedirs(self.run_folder, exist_ok=True)
        self.server = XServer(WIDTH, HEIGHT, display=180, probe=options.probe)
        # Wine takes its settings from the environment, which XServer.env hands to every
        # client. The Japanese locale gives the program the ANSI code page 932 it was written
        # for, in which its panel font's face name reads as the Gothic face Wine substitutes.
        os.environ.update({
            "WINEPREFIX": os.path.join(options.work, "prefix"),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",  # no Mono or Gecko installer dialogs
            "LANG": "ja_JP.UTF-8",
        })
        os.environ.pop("LC_ALL", None)
        self.programs = []
        self.last = None
        self.wineserver = None
        self.window_manager = None

    def boot(self):
        started = time.monotonic()
        os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
        # A persistent server keeps the prefix warm between the runs; close() ends it.
        self.wineserver = subprocess.Popen([self.options.wineserver, "--foreground",
                                            "--persistent"], env=self.server.env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
        # Its output goes to a file: Wine's background processes inherit it and outlive it.
        log_path = os.path.join(self.options.work, "wineboot.log")
        with open(log_path, "wb") as log:
            code = subprocess.run([self.options.wine, "wineboot", "--init"], env=self.server.env,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  timeout=BOOT_SECONDS).returncode
        if code != 0:
            with open(log_path, "rb") as log:
                output = log.read().decode(errors="replace")
            raise RuntimeError(f"wineboot failed ({code}): {output[-2000:]}")
        print(f"wine prefix ready after {time.monotonic() - started:.1f} s")
        self.start_window_manager()

    def start_window_manager(self):
        """Starts openbox on the server and waits until it manages the screen (it has set the
        root window's _NET_SUPPORTING_WM_CHECK)."""
        screen.require_tools("openbox", "xprop")
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.server.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and self.window_manager.poll() is None:
            done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                  env=self.server.env, capture_output=True, text=True, timeout=10)
            if "window id" in done.stdout:
                return
            time.sleep(0.1)
        raise RuntimeError(f"openbox did not start (exit code {self.window_manager.poll()})")

    def stop_window_manager(self):
        if self.window_manager is not None:
            case_runner.stop_process(self.window_manager)
            self.window_manager = None
            # Its mark on the root window goes with it; the next program sees no manager.
            subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"],
                           env=self.server.env, capture_output=True, timeout=10)

    def close(self):
        for program in self.programs:
            program.stop()
        self.stop_window_manager()
        if self.wineserver is not None:
            subprocess.run([self.options.wineserver, "--kill"], env=self.server.env,
                           stdin=subprocess.DEVNULL, timeout=30, check=False)
            try:
                self.wineserver.wait(10)
            except subprocess.TimeoutExpired:
                self.wineserver.kill()
                self.wineserver.wait()
        self.server.stop()

    @property
    def image_path(self):
        return os.path.join(self.run_folder, "image.bmp")

    @property
    def size(self):
        return WIDTH, HEIGHT

    def launch(self, args):
        """Starts args (the program under Wine) without waiting for a window."""
        program = Program(args, self.server, self.run_folder, self.options.work)
        self.programs.append(program)
        return program

    def boxes(self):
        """The message boxes (caption ERROR) on the screen, as window ids."""
        return [entry[0] for entry in self.server.windows() if entry[2] == "ERROR"]

    def megabytes(self, program):
        """The resident memory of the program's brisvane.exe, in MB; 0 before it runs."""
        pids = [pid for pid, name, _ in session_processes(program.process.pid)
                if name == "brisvane.exe"]
        return max((large_pictures.resident_bytes(pid) for pid in pids), default=0) >> 20

    @staticmethod
    def windows_path(path):
        return windows_path(path)

    def start(self, args=None):
        """Starts brisvane.exe under Wine (or the program args), waits for its window and
        gives it the keyboard; returns (program, window id)."""
        program = Program(args or [self.options.wine, self.options.exe], self.server,
                          self.run_folder, self.options.work)
        self.programs.append(program)
        try:
            window, _ = self.server.wait_for_window(TITLE, timeout=START_SECONDS)
        except AssertionError:
            raise AssertionError(f"no {TITLE} window; exit code {program.process.poll()}, "
                                 f"output: {program.log()[-2000:]!r}")
        self.server.focus(window)
        self.server.move_pointer(WIDTH // 2, HEIGHT // 2)
        return program, window

    def shot(self):
        self.last = self.server.screenshot()
        return self.last

    def key(self, *names):
        self.server.key(*names)
        time.sleep(0.3)

    def until(self, check, seconds):
        """check()'s result once it stops failing, trying for up to seconds; re-raises its
        last failure. A capture may catch a frame half drawn, or the program still starting."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                return check()
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def end_with_escape(self, program, what, within=ESCAPE_SECONDS):
        """Escape ends the program with status 0 within the given seconds (with a window
        manager, a second); returns the seconds it took."""
        self.server.key("Escape")
        pressed = time.monotonic()
        code = program.wait(EXIT_SECONDS)
        seconds = time.monotonic() - pressed
        expect(code is not None, f"{what}: still running {EXIT_SECONDS} s after Escape")
        print(f"{what}: Escape ended the program in {seconds:.2f} s")
        expect(code == 0, f"{what}: Escape ended the program with exit code {code}")
        expect(within is None or seconds <= within,
               f"{what}: Escape took {seconds:.2f} s to end the program, over {within} s")
        left = [entry for entry in self.server.windows() if entry[2] == TITLE]
        expect(not left, f"{what}: windows left after Escape: {left}")
        return seconds


def with_picture(s):
    """The screen is the wrapped-around tiled picture outside the panel, the picture moves, the
    panel's red text is there, Shift hides it and Escape ends the program with 0."""
    picture = unique_picture(300, 200)
    tiled = tile(picture, WIDTH, HEIGHT)
    screen.write_bmp24(s.image_path, picture)
    program, _ = s.start()

    def picture_and_panel():
        offset = check_translation(s.shot(), tiled, PANEL)
        expect_panel(s.last, warning=False)
        return offset
    first = s.until(picture_and_panel, 30)
    time.sleep(0.3)
    second = s.until(picture_and_panel, 5)
    expect(first != second, f"the picture stayed at {first}: it should scroll")
    print(f"picture at {first}, then at {second}; panel drawn")

    s.key("Shift_L")
    s.until(lambda: hidden_panel(s, tiled), 5)
    print("Shift hid the panel: every pixel is the picture's")

    s.end_with_escape(program, "with a picture")
    print("Escape ended the program with 0")


# What the panel on a plain picture is judged by: a text pixel is one whose red stands well
# above its green and blue (the picture has none such), a line the run of rows holding them.
PLAIN = (64, 96, 128)
RED_MARGIN = 96


def panel_lines(image):
    """[(left, top, right, bottom, pure red pixels)] of each text line of the panel."""
    rows = {}
    for y in range(PANEL.top, PANEL.bottom):
        row = image.row(y, PANEL.left, PANEL.right)
        for x in range(PANEL.right - PANEL.left):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r - max(g, b) >= RED_MARGIN:
                rows.setdefault(y, []).append((PANEL.left + x, (r, g, b) == screen.RED))
    lines, current = [], None
    for y in sorted(rows):
        if current is None or y != current[3]:
            current = [min(x for x, _ in rows[y]), y, 0, y, 0]
            lines.append(current)
        current[0] = min(current[0], min(x for x, _ in rows[y]))
        current[2] = max(current[2], max(x for x, _ in rows[y]) + 1)
        current[3] = y + 1
        current[4] += sum(pure for _, pure in rows[y])
    return [tuple(line) for line in lines]


def same_panel(s):
    """The Linux program and the Windows one, on the same screen and plain picture, draw the
    same panel: each line's red text has the same bounding box within a pixel and about the
    same number of pure red pixels."""
    if not s.options.linux_program:
        print("same panel: no Linux program given, not compared")
        return
    picture = screen.Image(64, 64, bytes(PLAIN) * (64 * 64))
    screen.write_bmp24(s.image_path, picture)
    panels = {}
    for name, args in (("windows", [s.options.wine, s.options.exe]),
                       ("linux", [s.options.linux_program])):
        program, _ = s.start(args)

        def shown():
            image = s.shot()
            lines = panel_lines(image)
            expect(len(lines) == 3, f"{name}: {len(lines)} panel lines, not 3: {lines}")
            return image, lines
        image, panels[name] = s.until(shown, 30)
        if s.options.keep_shots:
            image.save_png(os.path.join(s.options.keep_shots, f"panel_{name}.png"))
        s.end_with_escape(program, f"same panel, {name}")
    pairs = list(enumerate(zip(panels["windows"], panels["linux"]), 1))
    for number, (windows, linux) in pairs:
        print(f"line {number}: Windows box {windows[:4]} {windows[4]} pure red, "
              f"Linux box {linux[:4]} {linux[4]} pure red")
    for number, (windows, linux) in pairs:
        expect(all(abs(a - b) <= 1 for a, b in zip(windows[:4], linux[:4])),
               f"line {number}: Linux box {linux[:4]} against Windows {windows[:4]}")
        expect(abs(linux[4] - windows[4]) <= 0.1 * windows[4],
               f"line {number}: {linux[4]} pure red pixels on Linux, {windows[4]} on Windows")


def read_stat(path):
    """(name, fields after the name) of a /proc stat file; None when it is gone."""
    try:
        with open(path) as f:
            head, rest = f.read().rsplit(")", 1)
    except OSError:
        return None
    return head.split("(", 1)[1], rest.split()


def cpu_seconds(fields):
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def session_processes(session_id):
    """(pid, name, stat fields) of every process in the session."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(f"/proc/{entry}/stat")
            if stat and int(stat[1][3]) == session_id:  # after state, ppid and pgrp
                yield entry, stat[0], stat[1]


def session_cpu_seconds(session_id):
    """CPU time of every process in the session (the program and what Wine started for it)."""
    return sum(cpu_seconds(fields) for _, _, fields in session_processes(session_id))


def program_thread_cpu_seconds(session_id):
    """CPU time of the program's own thread (the one that runs WinMain) in the session: the
    thread whose id is its process's, in the process named brisvane.exe. Wine's drawing runs in
    threads of their own (wined3d's command stream, one llvmpipe thread per core), so this is
    the part that pacing decides, whatever the number of cores."""
    total = 0
    for pid, name, _ in session_processes(session_id):
        thread = read_stat(f"/proc/{pid}/task/{pid}/stat") if name == "brisvane.exe" else None
        if thread:
            total += cpu_seconds(thread[1])
    return total


def frame_rate(s):
    """The flip under Wine does not wait for the retrace, so the program holds each pass to the
    display's refresh itself: with the picture moving one pixel a frame, the offset between two
    screenshots a known time apart gives 55 to 65 frames a second, on well under one core."""
    picture = unique_picture(1024, 1000)  # a single copy covers the screen: no ambiguity
    tiled = tile(picture, WIDTH, HEIGHT)
    width, height = tiled.period
    screen.write_bmp24(s.image_path, picture)
    program, _ = s.start()

    def timed():
        start = time.monotonic()
        offset = check_translation(s.shot(), tiled, PANEL)
        return offset, (start + time.monotonic()) / 2
    s.until(lambda: timed(), 30)
    time.sleep(1.0)  # past the start-up

    def measure():
        (x1, y1), t1 = s.until(timed, 5)
        cpu1 = session_cpu_seconds(program.process.pid)
        own1 = program_thread_cpu_seconds(program.process.pid)
        time.sleep(2.0)
        (x2, y2), t2 = s.until(timed, 5)
        cpu2 = session_cpu_seconds(program.process.pid)
        own2 = program_thread_cpu_seconds(program.process.pid)
        dx, dy = shortest_step(x1, x2, width), shortest_step(y1, y2, height)
        fps, cores = (dx + dy) / 2 / (t2 - t1), (own2 - own1) / (t2 - t1)
        print(f"moved ({dx}, {dy}) in {t2 - t1:.2f} s: {fps:.1f} frames a second on "
              f"{(cpu2 - cpu1) / (t2 - t1):.2f} cores, {cores:.2f} of them the program's thread")
        expect(own2 > own1, "no CPU time found for the program's own thread")
        expect(dx == dy, f"the axes moved by ({dx}, {dy}): both step one pixel every frame")
        return fps, cores
    fps, cores = measure()
    if not 55 <= fps <= 65:
        fps, cores = measure()  # once more: a busy spell of the machine may have hit it
    expect(fps <= 65, f"{fps:.1f} frames a second: faster than the display's 60")
    # Too few frames only count where the machine had the time to draw them: on a machine
    # with more runnable work than cores the program is simply not given enough.
    busy = os.getloadavg()[0] > (os.cpu_count() or 1)
    if fps < 55 and busy:
        print(f"only {fps:.1f} frames a second, on a machine loaded beyond its cores: "
              f"the lower bound is not judged")
    else:
        expect(fps >= 55, f"{fps:.1f} frames a second, not the display's 60")
    # Wine's drawing threads take what they take (about 0.8 of a core for wined3d, and llvmpipe
    # a thread per core), so the whole process's figure grows with the machine. The program's
    # own thread waits between passes when paced (about 0.1 of a core), and a pass that spun
    # to its deadline would keep that thread at a whole core.
    expect(cores < 0.6, f"the program's own thread used {cores:.2f} cores while paced")
    s.end_with_escape(program, "frame rate")


def without_picture(s):
    """Without image.bmp the screen is black but for the panel, which carries the warning."""
    if os.path.exists(s.image_path):
        os.remove(s.image_path)
    program, _ = s.start()

    s.until(lambda: expect_black_but_panel(s.shot()), 30)
    print("no picture: black screen, panel with the warning")
    expect(program.running, f"without a picture the program ended: {program.log()[-1000:]!r}")
    s.end_with_escape(program, "without a picture")


def windows_path(path):
    """The path as the program sees it under Wine, whose drive Z: is the Unix root."""
    return "Z:" + path.replace("/", "\\")


def named_pictures(s):
    """brisvane.exe PICTURE, started in a folder whose own image.bmp is another picture: a
    bitmap, and a PNG (read through WIC), each named by a path with a space in it, as a drop
    onto the program passes it, fill the screen as image.bmp would."""
    screen.write_bmp24(s.image_path, unique_picture(64, 48))
    folder = os.path.join(s.options.work, "my pictures")
    os.makedirs(folder, exist_ok=True)
    for name in ("sunset.bmp", "sunset.png"):
        picture = unique_picture(300, 200) if name.endswith(".bmp") else unique_picture(250, 180)
        path = os.path.join(folder, name)
        if name.endswith(".bmp"):
            screen.write_bmp24(path, picture)
        else:
            picture.save_png(path)
        tiled = tile(picture, WIDTH, HEIGHT)
        program, _ = s.start([s.options.wine, s.options.exe, windows_path(path)])
        offset = s.until(lambda: check_translation(s.shot(), tiled, PANEL), 30)
        expect_panel(s.last, warning=False)
        print(f"{name}: the named picture fills the screen, at {offset}")
        s.end_with_escape(program, name)


def named_picture_unreadable(s):
    """A named file no reader takes: one message box (caption ERROR) says why before the
    program takes the screen; once it is closed, the screen is black but for the panel with
    its warning, no second box comes when the window is shown, and Escape ends with 0."""
    screen.write_bmp24(s.image_path, unique_picture(64, 48))
    path = os.path.join(s.options.work, "my pictures", "broken.png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
    program = Program([s.options.wine, s.options.exe, windows_path(path)], s.server,
                      s.run_folder, s.options.work)
    s.programs.append(program)
    box, _ = s.server.wait_for_window("ERROR", timeout=START_SECONDS)
    s.server.focus(box)
    s.key("Return")
    window, _ = s.server.wait_for_window(TITLE, timeout=START_SECONDS)
    s.server.focus(window)
    s.until(lambda: expect_black_but_panel(s.shot()), 30)
    boxes = [entry for entry in s.server.windows() if entry[2] == "ERROR"]
    expect(not boxes, f"a second message box after the first was closed: {boxes}")
    print("broken.png: one message box, then a black screen with the panel's warning")
    s.end_with_escape(program, "broken.png")


def without_window_manager(s):
    """With no window manager on the server the program still ends with status 0 after
    Escape; Wine waits for the window to be withdrawn first, so only EXIT_SECONDS bounds it."""
    s.stop_window_manager()
    try:
        screen.write_bmp24(s.image_path, unique_picture(300, 200))
        program, _ = s.start()
        s.until(lambda: expect_panel(s.shot(), warning=False), 30)
        s.end_with_escape(program, "without a window manager", within=None)
    finally:
        s.start_window_manager()


CHECKS = [with_picture, frame_rate, without_picture, same_panel, named_pictures,
          named_picture_unreadable, without_window_manager] + wine_picture_cases.CHECKS + \
    wine_saver_cases.CHECKS


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("exe", "probe", "wine", "wineserver", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--linux-program", help="the Linux brisvane, for the same-panel check")
    parser.add_argument("--keep-shots", help="a folder for the same-panel check's screenshots")
    parser.add_argument("--preview-host", help="preview_host.exe, for the screensaver's /p")
    parser.add_argument("--time-limit", type=float, default=410)
    parser.add_argument("--only", help="run only these checks (names, comma separated)")
    options = parser.parse_args()
    # Stopped from outside (a time limit of the caller's), it still ends Wine and the server.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    session = None
    statuses = []

    def run_check(check):
        try:
            check(session)
        except case_runner.Skip:
            raise
        except Exception:
            report_failure(session, f"windows_{check.__name__}")
            raise
        finally:
            for program in session.programs:
                program.stop()
            session.programs.clear()

    def run_checks():
        nonlocal session
        with screen.time_limit(options.time_limit, "the Windows checks"):
            session = WineSession(options)
            session.boot()
            chosen = options.only.split(",") if options.only else None
            for check in (c for c in CHECKS if not chosen or c.__name__ in chosen):
                # Past the time limit no check can run: the rest are not tried.
                statuses.append(case_runner.outcome(check.__name__, lambda: run_check(check),
                                                    fatal=(TimeoutError,)))

    try:
        # PASS windows: the run went through every check. It fails when Wine or the server
        # would not start or the time limit ran out, and is skipped when Xvfb is missing.
        whole = case_runner.outcome("windows", run_checks)
        if whole == 1 and session is not None:
            report_failure(session, "windows_aborted")
    finally:
        if session is not None:
            session.close()
    return case_runner.combined(statuses + ([whole] if whole else []))


if __name__ == "__main__":
    sys.exit(main())
