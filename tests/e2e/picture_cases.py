#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The pictures people have, end to end: the real brisvane on its own Xvfb, judged by
screenshots, on the cases.py harness. One case per run:

    picture_cases.py CASE --program PATH --probe PATH

  named_picture   brisvane /elsewhere/sunset.png from a folder without image.bmp; the file
                  replaced while running shows after a focus change
  chosen_display  --display 1 on a server with two screens fills the second and leaves the
                  first black; --display 2 there lists the two and exits with status 2

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases."""

import os
import struct
import subprocess
import sys
import time
import zlib

import cases
import screen
import case_runner  # noqa: E402  tests/support, which screen puts on the path
from cases import PANEL, TITLE
from case_runner import expect, own_lines
from screen import Program, tile, unique_picture


def write_png(path, image):
    """Writes image as an 8-bit RGB PNG file, one step (written beside, then renamed)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + image.row(y) for y in range(image.height))
    data = (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
    with open(path + ".new", "wb") as out:
        out.write(data)
    os.replace(path + ".new", path)


def case_named_picture(s):
    elsewhere = os.path.join(s.folder, "pictures")
    os.mkdir(elsewhere)
    path = os.path.join(elsewhere, "sunset.png")
    first, second = unique_picture(300, 200), unique_picture(500, 400)
    write_png(path, first)
    program, window = s.start([path])
    time.sleep(0.5)
    s.translation(tile(first, s.width, s.height))

    write_png(path, second)
    time.sleep(0.5)
    s.translation(tile(first, s.width, s.height))  # read again only when the focus changes
    s.server.take_focus_away(300)
    s.server.focus(window)
    time.sleep(0.5)
    s.translation(tile(second, s.width, s.height), attempts=10)
    s.server.key("Escape")
    expect(program.wait(2) == 0, "Escape did not end the program")
    expect(own_lines(program.log()) == [], f"lines on standard error: {program.log()!r}")


def screen_of(s, number, width, height):
    """A screenshot of the server's screen number."""
    env = dict(s.server.env, DISPLAY=f"{s.server.display}.{number}")
    done = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20,
                          check=True)
    image = screen.Image.from_ppm(done.stdout)
    expect((image.width, image.height) == (width, height),
           f"screen {number} is {image.width}x{image.height}")
    return image


def case_chosen_display(s):
    second_width, second_height = 800, 600
    path = os.path.join(s.folder, "picture.png")
    picture = unique_picture(300, 200)
    write_png(path, picture)
    env = dict(s.server.env, DISPLAY=f"{s.server.display}.1")
    program = Program([s.options.program, "--display", "1", path], s.server, s.run_folder,
                      s.folder)
    s.programs.append(program)
    deadline = time.monotonic() + 15
    while True:
        listing = subprocess.run([s.options.probe, "windows"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=10).stdout.decode()
        if any(line.endswith(" " + TITLE) for line in listing.splitlines()):
            break
        expect(time.monotonic() < deadline and program.running,
               f"no window on screen 1 ({listing!r}): {program.log()[-2000:]!r}")
        time.sleep(0.1)
    time.sleep(0.8)
    tiled = tile(picture, second_width, second_height)
    screen.retry(lambda: screen.check_translation(
        screen_of(s, 1, second_width, second_height), tiled, PANEL))
    first = screen_of(s, 0, s.width, s.height)
    lit = first.count_not(screen.BLACK)
    expect(lit == 0, f"{lit} pixels of screen 0 are not black")
    program.stop()

    done = subprocess.run([s.options.program, "--display", "2", path], env=s.server.env,
                          cwd=s.run_folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=20)
    stderr = done.stderr.decode(errors="replace")
    want = ["brisvane: --display 2: no such display; there are these:",
            f"  0: {s.width} x {s.height} (the primary one)",
            f"  1: {second_width} x {second_height}"]
    expect(done.returncode == 2, f"--display 2: status {done.returncode}, not 2")
    expect(stderr.splitlines() == want, f"--display 2: stderr {stderr!r}, not {want!r}")


# number (which picks the display number), the case, the first screen's size, more Xvfb
# arguments. SDL places a window by where it lies, and separate X screens all start at 0,0: the
# second screen is the larger, so that part of it lies on no other display.
CASES = {
    "named_picture": (30, case_named_picture, (1024, 768), ()),
    "chosen_display": (31, case_chosen_display, (640, 480), ("-screen", "1", "800x600x24")),
}


def session_of_case(options, name):
    number, _, (width, height), xvfb_args = CASES[name]
    return cases.case_session(options, name, number, xvfb_args, width, height)


if __name__ == "__main__":
    sys.exit(case_runner.main(__doc__, {name: entry[1] for name, entry in CASES.items()},
                              cases.add_options, session_of_case))
