# SPDX-License-Identifier: MIT
"""The end-to-end cases' harness (cases.py and the suites that share it): a case's Session
(an X server of its own, the program's folder, the last screenshot), the status panel's
place and the checks of it, and the failure report. Standard library only."""

import contextlib
import os
import shutil
import tempfile
import time

import screen
from screen import Program, Rect, XServer, check_translation

import case_runner  # noqa: E402  tests/support, which screen puts on the path
from case_runner import expect  # noqa: E402


TITLE = "Brisvane"
# The status panel draws its text from (14, 48) to about (800, 128), one 16-pixel line each; the
# checks leave this much room around it for what the panel may cover.
PANEL = Rect(0, 0, 820, 140)
PANEL_LINE = 16
PANEL_TOP = 48
# With the missing-image warning the panel is one line taller.
PANEL_WITH_WARNING = Rect(0, 0, 820, PANEL_TOP + 6 * PANEL_LINE + 12)


class Session:
    """One case's world: an X server of its own, a fresh folder for the program to run in, and
    the last screenshot taken (kept for the failure report)."""

    def __init__(self, options, number, width=1024, height=768, xvfb_args=()):
        self.options = options
        self.folder = tempfile.mkdtemp(prefix="brisvane-e2e-")
        self.run_folder = os.path.join(self.folder, "run")
        os.mkdir(self.run_folder)
        self.width, self.height = width, height
        self.server_first, self.xvfb_args = 100 + number, xvfb_args
        self.server = XServer(width, height, display=self.server_first, probe=options.probe,
                              args=xvfb_args)
        self.programs = []
        self.last = None

    def close(self):
        for program in self.programs:
            program.stop()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def put_picture(self, picture):
        """Makes picture the program's image.bmp, replacing any other in one step."""
        staging = os.path.join(self.folder, "image.bmp.new")
        screen.write_bmp24(staging, picture)
        os.replace(staging, self.image_path)

    def put_bytes(self, data):
        with open(self.image_path, "wb") as f:
            f.write(data)

    @property
    def image_path(self):
        return os.path.join(self.run_folder, "image.bmp")

    def start(self, args=()):
        """Starts brisvane (with args) and waits for its window; returns (program, window id)."""
        program = Program([self.options.program, *args], self.server, self.run_folder,
                          self.folder)
        self.programs.append(program)
        try:
            window, _ = self.server.wait_for_window(TITLE, timeout=5)
        except AssertionError:
            raise AssertionError(f"no {TITLE} window; exit code {program.process.poll()}, "
                                 f"output: {program.log()[-2000:]!r}")
        # No window manager gives it the focus, so the keys must be sent its way.
        self.server.focus(window)
        self.server.move_pointer(self.width // 2, self.height // 2)
        return program, window

    def shot(self):
        self.last = self.server.screenshot()
        return self.last

    def translation(self, tiled, exclude=PANEL, attempts=4):
        """The offset of a screenshot that is an exact translation of tiled, retrying the
        capture a few times: a capture may catch a frame half drawn."""
        return screen.retry(lambda: check_translation(self.shot(), tiled, exclude), attempts)

    def timed_translation(self, tiled, exclude=PANEL):
        """(offset, capture start, capture end) of one screenshot that is an exact translation."""
        def attempt():
            start = time.monotonic()
            image = self.shot()
            end = time.monotonic()
            return check_translation(image, tiled, exclude), start, end
        return screen.retry(attempt)

    def key(self, *names):
        self.server.key(*names)
        # Long enough for the key to reach the program and a frame or two to show it.
        time.sleep(0.15)


def panel_red(image):
    return image.positions_of(screen.RED, PANEL_WITH_WARNING)


def panel_black(image):
    return image.positions_of(screen.BLACK, PANEL_WITH_WARNING)


def expect_panel(image, warning, on_picture=True):
    """The panel is drawn: red text inside the panel's place, on a picture with its black
    shadow 2 pixels right of and below it; with warning, down to the sixth line, else ending
    above it. Returns the positions of its red pixels."""
    red, black = panel_red(image), panel_black(image)
    expect(len(red) > 500, f"only {len(red)} red (0xFF0000) pixels in the panel")
    left, top = min(x for x, _ in red), min(y for _, y in red)
    expect(14 <= left < 24 and PANEL_TOP <= top < PANEL_TOP + 10,
           f"red text starts at ({left}, {top}), not just inside (14, {PANEL_TOP})")
    if on_picture:
        # The glyph edges are blended with what lies under them, but wherever the shadow is
        # solid black the same glyph, drawn solid red, sits 2 pixels left of and above it.
        expect(len(black) > 200, f"only {len(black)} black shadow pixels in the panel")
        shadowed = sum(1 for x, y in black if (x - 2, y - 2) in red)
        expect(shadowed >= 0.95 * len(black), f"only {shadowed} of {len(black)} black pixels "
               f"have red text 2 pixels left of and above them")
    sixth_line = PANEL_TOP + 5 * PANEL_LINE
    warning_pixels = [1 for _, y in red if y >= sixth_line]
    if warning:
        expect(len(warning_pixels) > 50, f"no warning line: {len(warning_pixels)} red pixels "
               f"at y >= {sixth_line}")
    else:
        expect(not warning_pixels, f"{len(warning_pixels)} red pixels at y >= {sixth_line}, "
               f"where only the missing-image warning belongs")
    return red


def hidden_panel(s, tiled):
    """The offset of a screenshot with the panel hidden: every pixel is the picture's and no
    red is left where the panel was."""
    offset = check_translation(s.shot(), tiled, screen.NOWHERE)
    expect(not panel_red(s.last), "red pixels remain with the panel hidden")
    return offset


def expect_black_but_panel(image, where=""):
    """Without a picture: every pixel outside the panel is black and the panel carries the
    warning. where starts the failure messages."""
    wrong = image.count_not(screen.BLACK, PANEL_WITH_WARNING)
    expect(wrong == 0, f"{where}{wrong} pixels outside the panel are not black")
    expect_panel(image, warning=True, on_picture=False)


def report_failure(session, name):
    """Prints the output of every program the session started and saves its last screenshot
    as NAME_failure.png in the current folder."""
    for program in session.programs:
        print(f"--- program output (exit {program.process.poll()}) ---\n{program.log()[-2000:]}")
    if session.last is not None:
        path = os.path.abspath(f"{name}_failure.png")
        try:
            session.last.save_png(path)
            print(f"last screenshot: {path}")
        except Exception as error:
            print(f"could not save the last screenshot: {error}")


def add_options(parser):
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--demo-maker")
    parser.add_argument("--time-limit", type=float, default=90)


@contextlib.contextmanager
def case_session(options, name, number, xvfb_args=(), width=1024, height=768):
    """The Session of the case name, within its time limit; closed afterwards, and reported on
    (report_failure) when the case fails."""
    session = None
    try:
        with screen.time_limit(options.time_limit, f"case {name}"):
            session = Session(options, number, width, height, xvfb_args=xvfb_args)
            yield session
    except case_runner.Skip:
        raise
    except Exception:
        if session is not None:
            report_failure(session, f"e2e_{name}")
        raise
    finally:
        if session is not None:
            session.close()
