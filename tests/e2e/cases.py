#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The end-to-end cases: the real brisvane on its own Xvfb, driven with keys, judged by
screenshots. One case per run (CTest runs each as its own test):

    cases.py CASE --program PATH --probe PATH [--demo-maker PATH]

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases. With BRISVANE_SAVE_SCREENSHOT=FILE.png the startup case also saves a screenshot of the program
showing the demo picture. A failing case leaves its last screenshot as e2e_CASE_failure.png in
the current folder."""

import os
import signal
import subprocess
import sys
import time

import screen
from screen import Program, Rect, XServer, check_translation, shortest_step, tile, unique_picture

import case_runner  # noqa: E402  tests/support, which screen puts on the path
import frame_log  # noqa: E402
from case_runner import expect  # noqa: E402

# The harness, also for the suites that import it from here.
from session import (PANEL, PANEL_LINE, PANEL_TOP, TITLE, add_options,  # noqa: F401
                     case_session, expect_black_but_panel, expect_panel, hidden_panel,
                     report_failure)

CASES = {}


def case(number, xvfb_args=()):
    def register(function):
        CASES[function.__name__] = (number, function, tuple(xvfb_args))
        return function
    return register


# ---------------------------------------------------------------------------------------------


@case(1)
def startup(s):
    picture = unique_picture(300, 200)
    tiled = tile(picture, s.width, s.height)
    s.put_picture(picture)
    s.server.move_pointer(s.width // 2, s.height // 2)
    width, height, opaque = s.server.cursor()
    expect(opaque > 0, f"the server's own cursor ({width}x{height}) should show before the "
           f"program starts")

    program, window = s.start()
    # Filled means a capture that had ended by then showed the whole picture.
    while True:
        try:
            check_translation(s.shot(), tiled, PANEL)
            break
        except AssertionError as failure:
            if time.monotonic() - program.started > 2.0:
                raise AssertionError(f"the screen is not the scrolling picture within 2 s of "
                                     f"the start: {failure}")
    filled = time.monotonic() - program.started
    expect(filled <= 2.0, f"the screen was first seen filled {filled:.2f} s after the start")
    print(f"screen filled {filled:.2f} s after the start")

    windows = [(ident, rect) for ident, rect, name in s.server.windows() if name == TITLE]
    expect(len(windows) == 1, f"{len(windows)} {TITLE} windows")
    expect(windows[0][1] == Rect(0, 0, s.width, s.height),
           f"the window is {windows[0][1]}, not the whole {s.width}x{s.height} screen")
    width, height, opaque = s.server.cursor()
    expect(opaque == 0, f"the cursor over the program shows {opaque} pixels of {width}x{height}")
    s.translation(tiled)
    expect(program.running, "the program ended by itself")

    target = os.environ.get("BRISVANE_SAVE_SCREENSHOT")
    if target:
        save_screenshot(s, program, target)


def save_screenshot(s, program, target):
    """Restarts the program on the demo picture and saves what it shows."""
    s.server.key("Escape")
    expect(program.wait(2) == 0, "the program did not end on Escape")
    picture = None
    if s.options.demo_maker:
        subprocess.run([s.options.demo_maker, s.image_path], check=True, timeout=30)
        picture = screen.read_bmp24(s.image_path)
    else:
        picture = unique_picture(300, 200)
        s.put_picture(picture)
    s.start()
    time.sleep(1.5)
    s.translation(tile(picture, s.width, s.height))
    s.last.save_png(target)
    print(f"saved {target}")


@case(2)
def motion(s):
    picture = unique_picture(1024, 1000)  # at least the screen's size: a single copy
    tiled = tile(picture, s.width, s.height)
    width, height = tiled.period
    s.put_picture(picture)
    s.start()

    def pair(wait=0.3):
        """(dx, dy, seconds): how far the picture moved right and down between two
        screenshots wait seconds apart (each the shorter way round)."""
        (x1, y1), start, _ = s.timed_translation(tiled)
        time.sleep(wait)
        (x2, y2), _, end = s.timed_translation(tiled)
        return shortest_step(x1, x2, width), shortest_step(y1, y2, height), end - start

    # At the start both axes step +1 pixel a frame.
    dx, dy, seconds = pair()
    expect(dx > 0 and dy > 0, f"the picture moved by ({dx}, {dy}), not down and to the right")
    expect(dx == dy, f"the picture moved by ({dx}, {dy}): both axes should step every frame")
    print(f"start: moved ({dx}, {dy}) in {seconds:.2f} s")

    s.key("F5")  # SpeedX to 0 pixels a step
    dx, dy, _ = pair()
    expect(dx == 0 and dy > 0, f"after F5 on SpeedX the picture moved by ({dx}, {dy})")

    s.key("Right", "F5")  # SpeedY to 0 as well
    first = s.shot()
    time.sleep(0.3)
    second = s.shot()
    if first.data != second.data:
        # One of them may have caught a frame half drawn; still there must be no motion.
        first, second = s.shot(), s.shot()
    expect(first.data == second.data, "the screen still changes with both speeds at 0")
    check_translation(second, tiled, PANEL)

    # Up puts SpeedY back to +1 a frame, so the vertical move counts the frames between two
    # screenshots, and the horizontal one must be exactly that many large steps: with a width
    # of 1024 = 8 x 128, fewer than 128 steps right by 128 never end where steps left by 127
    # would.
    s.key("Up", "Left", "F9")  # SpeedX to +128 pixels a step
    for step, key in ((128, None), (-127, "F1")):
        if key:
            s.key(key)
        moved = set()
        for _ in range(3):
            dx, frames, _ = pair(0.1)
            expect(0 < frames < 128, f"{frames} frames between two screenshots")
            expect((dx - step * frames) % width == 0,
                   f"with SpeedX {step:+} the picture moved {dx} right in {frames} frames, "
                   f"not {frames} steps of {step} (mod {width})")
            moved.add(dx % width)
            print(f"SpeedX {step:+}: moved {dx % width} right (mod {width}) in {frames} frames")
        expect(moved != {0}, f"with SpeedX {step:+} the picture did not move")


@case(3)
def panel(s):
    picture = unique_picture(300, 200)
    tiled = tile(picture, s.width, s.height)
    s.put_picture(picture)
    s.start()

    def settled_panel():
        """The red pixels of a screenshot whose panel is whole and whose picture is exact."""
        def attempt():
            check_translation(s.shot(), tiled, PANEL)
            return expect_panel(s.last, warning=False)
        return screen.retry(attempt)

    before = settled_panel()
    expect(settled_panel() == before, "the panel changes with no key pressed")

    s.key("Right")
    after = settled_panel()
    expect(after != before, "Right did not move the selection marker")
    changed = before ^ after
    rows = sorted({y for _, y in changed})
    expect(rows[0] >= PANEL_TOP and rows[-1] < PANEL_TOP + PANEL_LINE + 4,
           f"Right changed panel rows {rows[0]}..{rows[-1]}, not only the first line")

    s.key("Shift_L")
    screen.retry(lambda: hidden_panel(s, tiled))

    s.key("Shift_L")
    expect(settled_panel() == after, "the panel came back different after Shift twice")


@case(4)
def missing_image(s):
    for name, content in (("no image.bmp", None), ("a text file as image.bmp",
                                                   b"This is not a bitmap.\n" * 40)):
        if content is not None:
            s.put_bytes(content)
        program, _ = s.start()
        time.sleep(0.5)

        def black_but_panel():
            expect_black_but_panel(s.shot(), f"with {name}: ")
        screen.retry(black_but_panel)
        time.sleep(1.0)
        screen.retry(black_but_panel)
        expect(program.running, f"with {name} the program ended: {program.log()[-1000:]!r}")
        s.server.key("Escape")
        code = program.wait(2)
        expect(code == 0, f"with {name} Escape ended the program with {code}")


@case(5)
def picture_sizes(s):
    for size in ((100, 100), (1500, 1000)):
        picture = unique_picture(*size)
        tiled = tile(picture, s.width, s.height)
        s.put_picture(picture)
        program, _ = s.start()
        time.sleep(0.5)
        s.translation(tiled)
        s.key("Shift_L")  # without the panel every pixel must be the picture's
        s.translation(tiled, screen.NOWHERE)
        s.server.key("Escape")
        expect(program.wait(2) == 0, f"with a {size} picture Escape did not end the program")


@case(6)
def wide_screen(s):
    picture = unique_picture(300, 200)
    tiled = tile(picture, s.width, s.height)
    s.put_picture(picture)
    s.start()
    time.sleep(0.5)
    for _ in range(3):
        image = s.shot()
        black = image.count_not(screen.BLACK, PANEL)
        blackened = image.width * image.height - PANEL.right * PANEL.bottom - black
        expect(blackened == 0, f"{blackened} pixels outside the panel are black")
        s.translation(tiled)
        time.sleep(0.2)


@case(7)
def focus(s):
    first, second = unique_picture(300, 200), unique_picture(500, 400)
    first_tiled, second_tiled = tile(first, s.width, s.height), tile(second, s.width, s.height)
    s.put_picture(first)
    _, window = s.start()
    time.sleep(0.5)
    s.translation(first_tiled)

    def switch_away_and_back():
        s.server.take_focus_away(300)
        s.server.focus(window)
        time.sleep(0.5)

    s.put_picture(second)
    time.sleep(0.5)
    s.translation(first_tiled)  # the file is read again only when the focus changes
    switch_away_and_back()
    s.translation(second_tiled, attempts=10)

    os.remove(s.image_path)
    switch_away_and_back()
    for _ in range(3):
        s.translation(second_tiled)
        time.sleep(0.2)


@case(8)
def close(s):
    picture = unique_picture(300, 200)
    s.put_picture(picture)
    for how in ("Escape", "the window manager's close"):
        program, window = s.start()
        time.sleep(0.5)
        sent = time.monotonic()
        if how == "Escape":
            s.server.key("Escape")
        else:
            s.server.close_window(window)
        code = program.wait(1.0 - (time.monotonic() - sent))
        expect(code is not None, f"still running 1 s after {how}")
        expect(code == 0, f"ended with exit code {code} after {how}")
        print(f"{how}: ended with 0 after {time.monotonic() - sent:.2f} s")
        left = [entry for entry in s.server.windows() if entry[2] == TITLE]
        expect(not left, f"windows left after {how}: {left}")


@case(11)
def key_storm(s):
    """5,000 key actions as fast as xdotool sends them, then Escape: the backlog is cut short
    in the program, so it ends within 5 s, as after any Escape."""
    s.put_picture(unique_picture(300, 200))
    program, _ = s.start()
    keys = ["Right", "Left", "Up", "Down", "F1", "F5", "F9", "F12", "a", "Shift_L", "space"]
    storm = [keys[(i * 7 + i // 11) % len(keys)] for i in range(5000)]
    started = time.monotonic()
    s.server.run(["xdotool", "key", "--delay", "0", *storm], timeout=120)
    sent = time.monotonic()
    s.server.key("Escape")
    code = program.wait(5.0 - (time.monotonic() - sent))
    ended = time.monotonic()
    expect(code is not None, "still running 5 s after Escape followed the storm")
    expect(code == 0, f"ended with exit code {code}")
    print(f"{len(storm)} keys sent in {sent - started:.2f} s; ended {ended - sent:.2f} s after "
          f"Escape")


@case(12)
def display_lost_at_load(s):
    """The X server killed while the program sets its display up and loads its first picture,
    a large one (8000 x 8000): the program ends within 3 s, with status 1 and one line that
    says the display was lost. The moment matters, so the server is killed at several delays
    after the program's window exists, each time on a fresh server."""
    screen.write_large_bmp24(s.image_path, 8000, 8000)
    for delay in (0.0, 0.2, 0.5, 1.0):
        program = Program([s.options.program], s.server, s.run_folder, s.folder)
        s.programs.append(program)
        deadline = time.monotonic() + 10
        while not s.server.run(["xdotool", "search", "--name", f"^{TITLE}$"], check=False):
            expect(program.running, f"ended before making its window: {program.log()!r}")
            expect(time.monotonic() < deadline, "no window within 10 s")
            time.sleep(0.02)
        time.sleep(delay)
        shown = any(name == TITLE for _, _, name in s.server.windows())
        os.kill(s.server.pid, signal.SIGKILL)
        killed = time.monotonic()
        code = program.wait(3.0)
        ended = time.monotonic()
        where = f"{delay} s after the window was made ({'shown' if shown else 'still loading'})"
        expect(code is not None, f"still running 3 s after the server was killed {where}")
        lines = [line for line in program.log().splitlines() if line.startswith("brisvane:")]
        expect(code == 1, f"ended with exit code {code} after the server was killed {where}")
        expect(len(lines) == 1 and "lost the display" in lines[0],
               f"report lines {lines} after the server was killed {where}")
        print(f"server killed {where}: ended with 1 after {ended - killed:.2f} s")
        program.stop()
        s.server.stop()
        s.server = XServer(s.width, s.height, display=s.server_first, probe=s.options.probe,
                           args=s.xvfb_args)


# ---------------------------------------------------------------------------------------------


@case(13)
def screen_kept_on(s):
    """The screen saver does not come on while the picture scrolls with no input: SDL suspends
    it for the program, so after three times its timeout the picture is still on the screen."""
    picture = unique_picture(300, 200)
    tiled = tile(picture, s.width, s.height)
    s.put_picture(picture)
    s.server.screen_saver_after(1)
    s.start()
    time.sleep(3.5)
    s.timed_translation(tiled)


@case(9)
def fallback(s):
    """With X Present switched off the window surface shows the frames, paced by a timer: the
    picture is there exactly and moves, at the refresh rate."""
    os.environ["BRISVANE_PRESENT"] = "0"
    log = os.path.join(s.folder, "frames.log")
    os.environ["BRISVANE_FRAME_LOG"] = log
    picture = unique_picture(300, 200)
    tiled = tile(picture, s.width, s.height)
    s.put_picture(picture)
    program, _ = s.start()
    (x1, y1), start, _ = s.timed_translation(tiled)
    time.sleep(0.5)
    (x2, y2), _, end = s.timed_translation(tiled)
    expect((x1, y1) != (x2, y2), f"the picture stayed at {(x1, y1)}: it should scroll")
    s.server.key("Escape")
    expect(program.wait(5) == 0, "Escape did not end the program with 0")
    notes, frames, _ = frame_log.read(log)
    expect(any(n.startswith("window surface") for n in notes), f"frame log says {notes}")
    expect(frames and all(f.mode == frame_log.TIMER for f in frames),
           "frames not shown by the timer-paced window surface")
    inside = [f.out_us for f in frames if start * 1e6 <= f.out_us <= end * 1e6]
    rate = (len(inside) - 1) / ((inside[-1] - inside[0]) / 1e6)
    print(f"fallback: {len(frames)} frames, {rate:.1f} a second while watched")
    expect(rate <= 61, f"{rate:.1f} frames a second on the fallback: faster than 60 Hz")


def machine_overloaded():
    """Whether the machine runs more than it has cores for: frames that miss their refresh then
    say more about the machine than about the program."""
    return os.getloadavg()[0] > (os.cpu_count() or 1)


def refresh_case(hertz):
    """On a server whose vertical-blank clock runs at hertz the frames follow that clock, one
    per refresh, and the picture moves one pixel per frame shown, not per sixtieth of a second."""
    def refresh(s):
        log = os.path.join(s.folder, "frames.log")
        os.environ["BRISVANE_FRAME_LOG"] = log
        picture = unique_picture(1024, 1000)  # one copy covers the screen
        tiled = tile(picture, s.width, s.height)
        width, height = tiled.period
        s.put_picture(picture)
        program, _ = s.start()
        s.timed_translation(tiled)
        time.sleep(0.5)
        (x1, y1), start1, end1 = s.timed_translation(tiled)
        time.sleep(1.0)
        (x2, y2), start2, end2 = s.timed_translation(tiled)
        time.sleep(1.3)  # a second with no capture, then its frames are reported
        notes, frames, _ = frame_log.read(log)
        expect(any(n.startswith("X Present") for n in notes), f"frame log says {notes}")
        dx, dy = shortest_step(x1, x2, width), shortest_step(y1, y2, height)
        expect(dx == dy, f"the axes moved by ({dx}, {dy}): both step every frame")
        # A screenshot shows the last frame that landed before it: the step between the two
        # lies between the frames that landed strictly between the captures and those around
        # them.
        def landed(after, before):
            return sum(1 for f in frames if f.ust and after * 1e6 < f.ust <= before * 1e6)
        fewest, most = landed(end1, start2), landed(start1, end2)
        print(f"moved {dx} pixels; {fewest} to {most} frames landed between the screenshots")
        expect(fewest - 1 <= dx <= most + 1, f"moved {dx} pixels over {fewest} to {most} frames")
        shown = frame_log.shown(frames)
        measured = frame_log.measured_hertz(shown[len(shown) // 4:])
        # The rate is counted after the last capture: a capture holds the server up for a
        # frame or two, which says nothing about the program.
        quiet = [f for f in shown if f.ust > end2 * 1e6]
        fps = (len(quiet) - 1) / ((quiet[-1].ust - quiet[0].ust) / 1e6)
        print(f"the server's clock runs at {measured:.2f} Hz; {fps:.1f} frames a second after "
              f"the captures; {len(shown)} frames shown")
        expect(abs(measured - hertz) <= hertz * 0.01, f"the MSC clock ran at {measured:.2f} Hz")
        expect(dx <= (end2 - start1) * hertz + 2,
               f"moved {dx} pixels: faster than {hertz} frames a second")
        # Within 2 % of the rate; on an overloaded machine a rate need only be kept well above
        # the 60 Hz that a rate read wrongly would give at a high one.
        lowest = 0.5 if machine_overloaded() else 0.98
        expect(hertz * lowest <= fps <= hertz * 1.02,
               f"{fps:.1f} frames a second on a {hertz} Hz clock")
        s.server.key("Escape")
        expect(program.wait(5) == 0, "Escape did not end the program with 0")
    refresh.__name__ = f"refresh_{hertz}hz"
    return refresh


# Below 60 Hz and well above it; each its own case on its own server.
for number, hertz in ((10, 50), (13, 144), (14, 240)):
    case(number, xvfb_args=("-fakescreenfps", str(hertz)))(refresh_case(hertz))


def session_of_case(options, name):
    number, _, xvfb_args = CASES[name]
    return case_session(options, name, number, xvfb_args)


if __name__ == "__main__":
    by_number = sorted(CASES, key=lambda name: CASES[name][0])
    sys.exit(case_runner.main(__doc__, {name: CASES[name][1] for name in by_number}, add_options,
                              session_of_case))
