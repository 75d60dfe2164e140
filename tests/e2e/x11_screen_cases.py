#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The X screen the program takes, with the real brisvane on its own Xvfb. One case per run:

    x11_screen_cases.py CASE --program PATH --probe PATH

  no_other_client   30 starts on a server that resets when its last client leaves, each right
                    after another client has left: every window is the screen's size and
                    Escape ends every run with status 0
  grown_and_shrunk  the screen taken from 1280x720 to 2560x1440 and back by RandR (xrandr
                    --fb): each time, less than 1 % of it stays black; and the same under
  grown_and_shrunk_openbox  openbox
  monitor_choice    two RandR monitors set on one screen (xrandr --setmonitor): --display 1
                    fills the second and only the second, and follows it when it is set
                    anew, wider and further left; --display 2 lists both, in RandR's order,
                    and exits with status 2
  rate_followed     the screen's mode changed by RandR from 60 to 50 Hz at the same size: the
                    window surface's frames follow at 20 ms, and the frame log says 50 Hz

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases."""

import contextlib
import shutil
import subprocess
import sys
import tempfile
import time

import screen
from screen import Program, Rect, XServer

import case_runner  # noqa: E402  tests/support, which screen puts on the path
import frame_log  # noqa: E402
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


def black_share(server, width, height):
    """The share of the whole screen, width x height now, that is black."""
    done = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                          env=server.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=20, check=True)
    image = screen.Image.from_ppm(done.stdout)
    expect((image.width, image.height) == (width, height),
           f"the screen is {image.width}x{image.height}, not {width}x{height}")
    return 1 - image.count_not(screen.BLACK) / (width * height)


def set_screen(server, width, height):
    server.run(["xrandr", "--output", "screen", "--mode", f"{width}x{height}",
                "--fb", f"{width}x{height}"])


@contextlib.contextmanager
def window_manager(server, name):
    """openbox running on server while inside, or nothing for name None."""
    if name is None:
        yield
        return
    if shutil.which(name) is None:
        raise case_runner.Skip(f"{name} is not installed (Debian package {name})")
    manager = subprocess.Popen([name], env=server.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(1.0)  # it takes the screen before the program comes
        yield
    finally:
        case_runner.stop_process(manager)


def grown_and_shrunk(manager):
    def run(options, folder):
        # Xvfb's screen can grow no larger than it starts: it starts at the largest size.
        small, large = (1280, 720), (2560, 1440)
        with XServer(*large, display=225, probe=options.probe,
                     args=("+extension", "RANDR")) as server, window_manager(server, manager):
            server.run(["xrandr", "--newmode", "1280x720", "74.25", "1280", "1390", "1430",
                        "1650", "720", "725", "730", "750"])
            server.run(["xrandr", "--addmode", "screen", "1280x720"])
            set_screen(server, *small)
            screen.write_bmp24(f"{folder}/image.bmp", screen.unique_picture(300, 200))
            program = Program([options.program], server, folder)
            try:
                for step, size, wait in (("started", small, 2.0), ("grown", large, 1.5),
                                         ("shrunk", small, 1.5)):
                    if step != "started":
                        set_screen(server, *size)
                    deadline = time.monotonic() + wait + 3
                    time.sleep(wait)
                    while True:  # a loaded machine may take longer to draw the new size
                        black = black_share(server, *size)
                        if black < 0.01 or time.monotonic() > deadline:
                            break
                        time.sleep(0.3)
                    expect(black < 0.01, f"{step} to {size[0]}x{size[1]}: {black:.1%} of the "
                           f"screen is black; {program.log()[-300:]!r}")
                expect(program.running, f"the program ended: {program.log()[-300:]!r}")
            finally:
                program.stop()
    return run


def fills_only(server, program, monitor):
    """The program's window is monitor's rectangle, and within 5 s it is filled (less than 1 %
    black) while the rest of the screen stays black."""
    deadline = time.monotonic() + 5
    while True:
        rect = window_of(server, 5)
        shot = server.screenshot()
        lit = shot.count_not(screen.BLACK)
        lit_inside = lit - shot.count_not(screen.BLACK, exclude=monitor)
        area = (monitor.right - monitor.left) * (monitor.bottom - monitor.top)
        black = 1 - lit_inside / area
        if (rect == monitor and black < 0.01) or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    expect(rect == monitor, f"the window is {rect}, not the monitor's {monitor}")
    expect(black < 0.01, f"{black:.1%} of the monitor is black; {program.log()[-300:]!r}")
    expect(lit == lit_inside, f"{lit - lit_inside} pixels beside the monitor are not black")


def case_monitor_choice(options, folder):
    width, height = 1280, 480
    with XServer(width, height, display=230, probe=options.probe,
                 args=("+extension", "RANDR")) as server:
        server.run(["xrandr", "--setmonitor", "left", "640/100x480/100+0+0", "screen"])
        server.run(["xrandr", "--setmonitor", "right", "640/100x480/100+640+0", "none"])
        screen.write_bmp24(f"{folder}/image.bmp", screen.unique_picture(300, 200))
        done = subprocess.run([options.program, "--display", "2"], env=server.env, cwd=folder,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=20)
        want = ["brisvane: --display 2: no such display; there are these:",
                "  0: 640 x 480 at 0,0 (the primary one)", "  1: 640 x 480 at 640,0"]
        said = done.stderr.decode(errors="replace").splitlines()
        expect(done.returncode == 2 and said == want,
               f"--display 2: status {done.returncode}, {said!r}, not 2 and {want!r}")
        program = Program([options.program, "--display", "1"], server, folder)
        try:
            fills_only(server, program, Rect(640, 0, 1280, 480))
            server.run(["xrandr", "--delmonitor", "right"])
            server.run(["xrandr", "--setmonitor", "right", "880/100x480/100+400+0", "none"])
            fills_only(server, program, Rect(400, 0, 1280, 480))
        finally:
            program.stop()


def case_rate_followed(options, folder):
    with XServer(1280, 720, display=235, probe=options.probe,
                 args=("+extension", "RANDR")) as server:
        for name, clock in (("m60", "74.25"), ("m50", "61.875")):  # the same timings otherwise
            server.run(["xrandr", "--newmode", name, clock, "1280", "1390", "1430", "1650", "720",
                        "725", "730", "750"])
            server.run(["xrandr", "--addmode", "screen", name])
        server.run(["xrandr", "--output", "screen", "--mode", "m60"])
        log = f"{folder}/frames.log"
        # The window surface is paced by the rate the display reports (Present by its clock).
        env = dict(server.env, BRISVANE_PRESENT="0", BRISVANE_FRAME_LOG=log)
        program = Program([options.program], Client(env), folder)
        try:
            frame_log.wait_for_frames(log, 30, program)
            server.run(["xrandr", "--output", "screen", "--mode", "m50"])
            time.sleep(2.5)
        finally:
            program.stop()
        read = frame_log.read(log)
        expect(read.closing is not None and read.closing.hertz == 50.0,
               f"the closing line is not at 50 Hz: {read.closing}")
        times = [frame.out_us for frame in read.frames[-40:]]
        step = (times[-1] - times[0]) / (len(times) - 1)
        expect(19000 < step < 21000, f"the last frames came {step / 1000:.2f} ms apart, not 20")


class Client:
    """What Program needs of a server: the environment of one of its clients."""

    def __init__(self, env):
        self.env = env


CASES = {
    "no_other_client": case_no_other_client,
    "grown_and_shrunk": grown_and_shrunk(None),
    "grown_and_shrunk_openbox": grown_and_shrunk("openbox"),
    "monitor_choice": case_monitor_choice,
    "rate_followed": case_rate_followed,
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
