# SPDX-License-Identifier: MIT
"""Runs a real program on a private X server and checks what it shows.

The end-to-end cases build on this module; it knows nothing about the program it drives beyond
the command line it is given, so the same calls serve the native build and the Windows build
under Wine. Standard library only; the outside tools are Xvfb, xdotool and ImageMagick's
import/convert, plus the small x11probe helper built beside this file.

The pieces:
  XServer       one Xvfb at a chosen size; screenshots, keys, windows, cursor, focus, close.
  Program       one process of the program under test, bounded in time, stopped by its id.
  Image         RGB pixels, 8 bits a channel, top row first.
  unique_picture, write_bmp24, read_bmp24
                pictures the tests make themselves.
  tile, tile_counts
                the surface the program builds by repeating the picture over the screen.
  find_offsets, translation_mismatches, check_translation
                where the picture sits in a screenshot, and whether every pixel (outside an
                excluded rectangle) is exactly the wrapped-around picture.
  time_limit, retry
                time bounds and retries for captures that may catch a frame mid-update.

A typical check, for any build of the program:

    picture = unique_picture(300, 200)
    write_bmp24(os.path.join(folder, "image.bmp"), picture)
    with XServer(1024, 768, display=100, probe=probe) as server:
        with Program(["wine", "brisvane.exe"], server, folder):
            server.wait_for_window("Brisvane", timeout=10)
            offset = retry(lambda: check_translation(server.screenshot(),
                                                     tile(picture, 1024, 768),
                                                     Rect(0, 0, 820, 140)))
"""

import os
import shutil
import struct
import subprocess
import sys
import time
from collections import namedtuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xvfb  # noqa: E402
from case_runner import Skip, stop_process, time_limit  # noqa: E402,F401  the cases use them from here

# Colours as (red, green, blue) byte triples.
RED = (0xFF, 0x00, 0x00)
BLACK = (0x00, 0x00, 0x00)


class Rect(namedtuple("Rect", "left top right bottom")):
    """A rectangle of pixels; right and bottom are exclusive."""

    def contains(self, x, y):
        return self.left <= x < self.right and self.top <= y < self.bottom


NOWHERE = Rect(0, 0, 0, 0)


def require_tools(*names):
    """Raises Skip naming every program in names that is not on PATH."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise Skip("missing tools: " + ", ".join(missing))


def retry(check, attempts=4, pause=0.1):
    """Calls check() until it returns without AssertionError, at most attempts times; returns
    its result or re-raises the last failure. For checks on a screenshot, which may have
    caught the program between two frames."""
    for attempt in range(attempts):
        try:
            return check()
        except AssertionError:
            if attempt == attempts - 1:
                raise
            time.sleep(pause)


# ---------------------------------------------------------------------------------------------
# Pixels


class Image:
    """width x height RGB pixels, 3 bytes each, rows top first, no padding."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise ValueError(f"{width}x{height} needs {width * height * 3} bytes, got {len(data)}")
        self.width, self.height, self.data = width, height, bytes(data)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def row(self, y, left=0, right=None):
        """The bytes of row y from column left up to (not including) column right."""
        right = self.width if right is None else right
        start = y * self.width * 3
        return self.data[start + left * 3:start + right * 3]

    def positions_of(self, colour, rect=None):
        """The set of (x, y) inside rect (default: everywhere) whose pixel is exactly colour."""
        rect = rect or Rect(0, 0, self.width, self.height)
        needle = bytes(colour)
        found = set()
        for y in range(max(rect.top, 0), min(rect.bottom, self.height)):
            left = max(rect.left, 0)
            row = self.row(y, left, min(rect.right, self.width))
            at = row.find(needle)
            while at >= 0:
                if at % 3 == 0:
                    found.add((left + at // 3, y))
                    at = row.find(needle, at + 3)
                else:
                    at = row.find(needle, at + 1)
        return found

    def count_not(self, colour, exclude=NOWHERE):
        """How many pixels outside exclude differ from colour."""
        needle = bytes(colour)
        count = 0
        for y in range(self.height):
            if exclude.top <= y < exclude.bottom:
                pieces = [self.row(y, 0, max(0, min(exclude.left, self.width))),
                          self.row(y, min(max(exclude.right, 0), self.width))]
            else:
                pieces = [self.row(y)]
            for piece in pieces:
                if piece != needle * (len(piece) // 3):
                    count += sum(1 for at in range(0, len(piece), 3) if piece[at:at + 3] != needle)
        return count

    @staticmethod
    def from_ppm(data):
        """Parses a binary PPM (P6, maximum value 255)."""
        fields, at = [], 2
        if data[:2] != b"P6":
            raise ValueError("not a binary PPM")
        while len(fields) < 3:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at) + 1
                continue
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(int(data[start:at]))
        width, height, maximum = fields
        if maximum != 255:
            raise ValueError(f"PPM with maximum value {maximum}, wanted 255")
        at += 1
        return Image(width, height, data[at:at + width * height * 3])

    def to_ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data

    def save_png(self, path):
        """Writes the image as a PNG file (through ImageMagick's convert)."""
        subprocess.run(["convert", "ppm:-", "png:" + str(path)], input=self.to_ppm(), check=True,
                       timeout=30)


def unique_picture(width, height):
    """A picture whose pixels all differ, so any patch of it says where it came from: red is
    x mod 256, green y mod 256, blue 0x80 plus the high bits of x and y. It never holds pure
    red or pure black, the status panel's colours. Up to 2048 x 2048."""
    if not (0 < width <= 2048 and 0 < height <= 2048):
        raise ValueError("unique_picture is defined up to 2048 x 2048")
    reds = bytes(x & 0xFF for x in range(width))
    highs = bytes(x >> 8 for x in range(width))
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        row[0::3] = reds
        row[1::3] = bytes([y & 0xFF]) * width
        row[2::3] = highs.translate(bytes((0x80 | b | (y >> 8) << 3) & 0xFF for b in range(256)))
        rows.append(bytes(row))
    return Image(width, height, b"".join(rows))


class OneColour:
    """A picture of one colour, each row made when asked for: a large one costs the program a
    noticeable time to load, and Python little to write."""

    def __init__(self, width, height, colour=(0xC0, 0x80, 0x40)):
        self.width, self.height = width, height
        self._row = bytes(colour) * width

    def row(self, y):
        return self._row


def write_large_bmp24(path, width, height):
    """A plain 24-bit picture of one colour (write_bmp24 of a OneColour)."""
    write_bmp24(path, OneColour(width, height))


def write_bmp24(path, image):
    """The one writer of bitmap files here: image (width, height and row(y), its RGB bytes, rows
    top first) as an uncompressed, bottom-up 24-bit Windows bitmap file, written row by row."""
    stride = (image.width * 3 + 3) & ~3
    padding = bytes(stride - image.width * 3)
    data_size = stride * image.height
    header = (b"BM" + struct.pack("<IHHI", 54 + data_size, 0, 0, 54)
              + struct.pack("<IiiHHIIiiII", 40, image.width, image.height, 1, 24, 0, data_size,
                            0, 0, 0, 0))
    with open(path, "wb") as out:
        out.write(header)
        for y in reversed(range(image.height)):
            rgb = image.row(y)
            bgr = bytearray(len(rgb))
            bgr[0::3], bgr[1::3], bgr[2::3] = rgb[2::3], rgb[1::3], rgb[0::3]
            out.write(bytes(bgr) + padding)


def read_bmp24(path):
    """Reads an uncompressed 24-bit Windows bitmap file (bottom-up or top-down) into an Image."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM" or int.from_bytes(data[28:30], "little") != 24:
        raise ValueError(f"{path} is not an uncompressed 24-bit bitmap")
    if int.from_bytes(data[30:34], "little") != 0:
        raise ValueError(f"{path} is compressed")
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        stored = abs(height) - 1 - y if height > 0 else y
        bgr = data[offset + stored * stride:offset + stored * stride + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return Image(width, abs(height), b"".join(rows))


# ---------------------------------------------------------------------------------------------
# The tiled surface and where it sits on the screen


def tile_counts(picture_width, picture_height, screen_width, screen_height):
    """How many copies of the picture the program lays side by side and one above the other:
    one more than fit whole when the picture is smaller than the screen, else one."""
    across = screen_width // picture_width + 1 if picture_width < screen_width else 1
    down = screen_height // picture_height + 1 if picture_height < screen_height else 1
    return across, down


class Tiled(Image):
    """The picture repeated into the surface the program scrolls. period is the picture's size:
    the surface repeats with it, so a screenshot tells an offset only modulo period."""

    def __init__(self, picture, across, down):
        rows = [picture.row(y) * across for y in range(picture.height)]
        super().__init__(picture.width * across, picture.height * down, b"".join(rows) * down)
        self.period = (picture.width, picture.height)
        self._rows = {}

    def wrapped_row(self, v, start, length):
        """length pixels of row v (mod height) from column start (mod width), wrapping around."""
        v %= self.height
        start %= self.width
        row = self._rows.get(v)
        if row is None:
            row = self._rows[v] = self.row(v)
        repeats = (start + length) // self.width + 1
        return (row * repeats)[start * 3:(start + length) * 3]


def tile(picture, screen_width, screen_height):
    """The surface the program builds from picture for a screen of that size."""
    return Tiled(picture, *tile_counts(picture.width, picture.height, screen_width, screen_height))


def find_offsets(screen, tiled, exclude=NOWHERE, limit=64):
    """Candidate offsets (x, y), each within 0..period, at which tiled's top-left pixel would sit
    for a patch of screen (outside exclude) to match it. Found by searching a few screen
    patches in the tiled surface, never from the program's state; empty when nothing matches."""
    width = min(64, screen.width)
    probes = []
    for y in (screen.height - 1, screen.height * 2 // 3, screen.height // 2, exclude.bottom):
        for x in (screen.width - width, 0, screen.width // 3):
            patch_rect = Rect(x, y, x + width, y + 1)
            if 0 <= y < screen.height and not rects_overlap(patch_rect, exclude):
                probes.append((x, y))
    period_width, period_height = tiled.period
    for x, y in probes:
        patch = screen.row(y, x, x + width)
        found = []
        for v in range(period_height):
            row = tiled.wrapped_row(v, 0, period_width + width)
            at = row.find(patch)
            while at >= 0:
                if at % 3 == 0:
                    found.append(((x - at // 3) % period_width, (y - v) % period_height))
                    if len(found) >= limit:
                        break
                    at = row.find(patch, at + 3)
                else:
                    at = row.find(patch, at + 1)
            if len(found) >= limit:
                break
        if found:
            return found
    return []


def rects_overlap(a, b):
    return a.left < b.right and b.left < a.right and a.top < b.bottom and b.top < a.bottom


def translation_mismatches(screen, tiled, offset, exclude=NOWHERE, limit=10):
    """(count, examples): the pixels outside exclude where screen differs from tiled placed with
    its top-left at offset and wrapped around, i.e. pixel (c, r) against tiled pixel
    ((c - x) mod width, (r - y) mod height). examples lists up to limit of them as
    (c, r, seen, wanted)."""
    x, y = offset
    count, examples = 0, []
    for r in range(screen.height):
        spans = [(0, screen.width)]
        if exclude.top <= r < exclude.bottom:
            spans = [(0, min(max(exclude.left, 0), screen.width)),
                     (min(max(exclude.right, 0), screen.width), screen.width)]
        for left, right in spans:
            if left >= right:
                continue
            seen = screen.row(r, left, right)
            wanted = tiled.wrapped_row(r - y, left - x, right - left)
            if seen == wanted:
                continue
            for i in range(0, len(seen), 3):
                if seen[i:i + 3] != wanted[i:i + 3]:
                    count += 1
                    if len(examples) < limit:
                        examples.append((left + i // 3, r, tuple(seen[i:i + 3]),
                                         tuple(wanted[i:i + 3])))
    return count, examples


def check_translation(screen, tiled, exclude=NOWHERE):
    """Returns the offset (x, y), within 0..period, at which every screen pixel outside exclude
    is exactly the wrapped-around tiled surface; raises AssertionError saying what differs."""
    candidates = find_offsets(screen, tiled, exclude)
    if not candidates:
        black = screen.count_not(BLACK, exclude)
        raise AssertionError(f"the picture is nowhere on the screen ({black} pixels outside "
                             f"{tuple(exclude)} are not black)")
    best = None
    for offset in candidates:
        count, examples = translation_mismatches(screen, tiled, offset, exclude)
        if count == 0:
            return offset
        if best is None or count < best[1]:
            best = (offset, count, examples)
    offset, count, examples = best
    described = "; ".join(f"({c},{r}) is {seen} not {wanted}" for c, r, seen, wanted in examples)
    raise AssertionError(f"not a wrapped translation: best offset {offset} leaves {count} pixels "
                         f"wrong, e.g. {described}")


def shortest_step(before, after, period):
    """The change from before to after on a circle of period, between -period/2 and period/2."""
    step = (after - before) % period
    return step - period if step > period // 2 else step


# ---------------------------------------------------------------------------------------------
# The X server and the program


class XServer:
    """One Xvfb with a single 24-bit screen, from tests/support/xvfb.py. Use as a context
    manager; it stops the server by its process id on the way out. display is the number to
    look from for a free one, so parallel tests that choose different numbers each get one of
    their own at once. probe is the x11probe helper, needed for windows(), cursor(),
    close_window() and take_focus_away(). args go to Xvfb (e.g. -fakescreenfps 50), after the
    runner (sway.as_user(user), for a server of another user)."""

    def __init__(self, width, height, display=100, probe=None, start_timeout=10, args=(),
                 runner=(), reset=False):
        require_tools("Xvfb", "xdotool", "import", "convert")
        self.width, self.height = width, height
        self.probe = probe
        self._server = xvfb.Xvfb(width, height, args=args, first=display,
                                 start_timeout=start_timeout, runner=runner, reset=reset)
        self.display = self._server.display

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._server.stop()

    @property
    def pid(self):
        """The server's process id, for a test that kills it under the program."""
        return self._server.pid

    @property
    def env(self):
        """The environment for a client of this server."""
        return self._server.env

    def run(self, args, timeout=10, check=True):
        """Runs a client of this server to its end; returns its standard output as text."""
        done = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args[0]} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def screenshot(self):
        """The whole screen as an Image, taken in one X request."""
        done = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=20, check=True)
        image = Image.from_ppm(done.stdout)
        if (image.width, image.height) != (self.width, self.height):
            raise RuntimeError(f"screenshot is {image.width}x{image.height}")
        return image

    def key(self, *names, delay_ms=30):
        """Presses and releases each key in turn (X keysym names: "Right", "F5", "Shift_L"),
        sent to whichever window has the keyboard focus."""
        self.run(["xdotool", "key", "--delay", str(delay_ms), *names])

    def move_pointer(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)])

    def focus(self, window):
        """Gives window (an id) the keyboard focus."""
        self.run(["xdotool", "windowfocus", "--sync", str(window)])

    def windows(self):
        """The mapped top-level windows as (id, Rect, name), bottom of the stack first."""
        found = []
        for line in self._probe("windows").splitlines():
            ident, x, y, width, height, *name = line.split(" ", 5)
            x, y, width, height = int(x), int(y), int(width), int(height)
            found.append((int(ident, 16), Rect(x, y, x + width, y + height),
                          name[0] if name else ""))
        return found

    def wait_for_window(self, name, timeout):
        """The (id, Rect) of the first mapped top-level window called name, waiting up to
        timeout seconds; raises AssertionError when none appears."""
        deadline = time.monotonic() + timeout
        while True:
            for ident, rect, found in self.windows():
                if found == name:
                    return ident, rect
            if time.monotonic() > deadline:
                raise AssertionError(f"no window called {name!r} within {timeout} s; "
                                     f"windows: {self.windows()}")
            time.sleep(0.05)

    def cursor(self):
        """(width, height, opaque pixel count) of the cursor image the server shows now."""
        width, height, opaque = self._probe("cursor").split()
        return int(width), int(height), int(opaque)

    def close_window(self, window):
        """Asks window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        self._probe("close", hex(window))

    def take_focus_away(self, milliseconds=300):
        """Maps a small window of its own, gives it the keyboard focus for a while and destroys
        it; the focus then goes back to the root window, not to the previous holder."""
        self._probe("focus-away", str(milliseconds), timeout=10 + milliseconds / 1000)

    def screen_saver_after(self, seconds):
        """The server's screen saver comes on after that many idle seconds (a window over
        everything), unless a client suspends it."""
        self._probe("screensaver", str(seconds))

    def _probe(self, *args, timeout=10):
        if not self.probe:
            raise RuntimeError("XServer needs the x11probe helper for this")
        return self.run([self.probe, *args], timeout=timeout)


class Program:
    """One run of the program under test on server, in folder cwd, as a context manager that
    stops it (by its process id, with everything it started) on the way out. Its standard
    output and error go to program.log in log_dir (default: cwd), readable through log()."""

    def __init__(self, args, server, cwd, log_dir=None):
        self.args = list(args)
        log_dir = log_dir or cwd
        self.log_path = os.path.join(log_dir, "program.log")
        self._log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(self.args, cwd=cwd, env=server.env,
                                        stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=xvfb.die_with_parent)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    @property
    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit code, or None if the program is still running after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        stop_process(self.process)
        self._log.close()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")
