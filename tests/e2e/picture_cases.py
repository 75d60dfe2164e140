#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The pictures people have, end to end: the real brisvane on its own Xvfb, judged by
screenshots, on the cases.py harness. One case per run:

    picture_cases.py CASE --program PATH --probe PATH

  named_picture   brisvane /elsewhere/sunset.png from a folder without image.bmp; the file
                  replaced while running shows after a focus change
  chosen_display  DISPLAY=:N.1 on a server with two screens, the second smaller, fills the
                  second at its size and leaves the first black, and Escape or a window
                  manager's close ends it with status 0; --display 2 there lists the one monitor of that screen, saying
                  which screen it is on, and exits with status 2
  decode_ended    SIGTERM in the middle of the first read of a 16384 x 16384 PNG and of a
                  TIFF as large (the most pixels the limits allow), and Escape, a close or the
                  window destroyed by another program in the middle of a read after the
                  picture was replaced and the focus came back: each ends the program within
                  1.5 s, the destroyed window with status 1 and its line
  out_of_memory   under `ulimit -v` of 400 MB a 9000 x 9000 PNG is one line saying how much
                  memory it needed, the screen black with the missing-picture warning, and the
                  program runs on until Escape
  scan_bomb       a 1 MB progressive JPEG of 4096 x 4096 made of 25000 scans of end-of-band
                  runs (minutes of libjpeg's time) is refused in one line within 2 s of the
                  window, the screen black with the missing-picture warning, and the program
                  runs on until Escape
  refused_kept    a 12000 x 12000 PNG refused at its end (a damaged checksum) is said once and
                  not read again by three focus round trips, which take a fraction of the CPU
                  the one read took

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases."""

import os
import signal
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
from large_pictures import resident_bytes, write_large_png, write_large_tiff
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


LARGE_SIDE = 12000  # 576 MB of pixels: a read that takes a second or more
LARGEST_SIDE = 16384  # the most pixels the limits allow, 2^28: a read of several seconds
ENDED_WITHIN_S = 1.5  # against the 0.5 s the program keeps to, for a loaded machine


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_until_reading(program, side, timeout=30):
    """Returns once the program holds a third of the pixels of a side x side picture (all of
    them are allocated before the first row is read), and a little more, so that the read is
    well under way."""
    deadline = time.monotonic() + timeout
    while resident_bytes(program.process.pid) < side * side * 4 / 3:
        expect(program.running and time.monotonic() < deadline,
               f"no read of the large picture under way: {program.log()[-1000:]!r}")
        time.sleep(0.01)
    time.sleep(0.1)


def seconds_to_end(program, timeout=60):
    start = time.monotonic()
    status = program.wait(timeout)
    return status, time.monotonic() - start


def case_decode_ended(s):
    for name, write in (("large.png", write_large_png), ("large.tif", write_large_tiff)):
        path = os.path.join(s.folder, name)
        write(path, LARGEST_SIDE)
        program = Program([s.options.program, path], s.server, s.run_folder, s.folder)
        s.programs.append(program)
        wait_until_reading(program, LARGEST_SIDE)
        os.kill(program.process.pid, signal.SIGTERM)
        status, seconds = seconds_to_end(program)
        print(f"{name}: SIGTERM during the first read ended the program in {seconds:.2f} s")
        expect(status == 0, f"{name}: exit status {status} after SIGTERM")
        expect(seconds <= ENDED_WITHIN_S, f"{name}: SIGTERM took {seconds:.2f} s")
        os.remove(path)

    # how, what ends it, the status it must end with: a window another program destroyed is a
    # lost window, as at any other time.
    for how, end, want in (("Escape", lambda window: s.server.key("Escape"), 0),
                           ("a close", s.server.close_window, 0),
                           ("a destroyed window",
                            lambda window: s.server.run(["xdotool", "windowclose", str(window)]),
                            1)):
        path = os.path.join(s.folder, "picture.png")
        write_png(path, unique_picture(300, 200))
        program, window = s.start([path])
        write_large_png(path, LARGEST_SIDE)
        s.server.take_focus_away(300)
        s.server.focus(window)
        wait_until_reading(program, LARGEST_SIDE)
        end(window)
        status, seconds = seconds_to_end(program)
        print(f"{how} during the read of the replaced picture ended the program in "
              f"{seconds:.2f} s")
        expect(status == want, f"exit status {status} after {how}, not {want}")
        if want:
            lines = program.log().splitlines()
            expect(lines == [f"brisvane: the program's window on the display {s.server.display} "
                             "was destroyed by another program"], f"{how}: lines {lines}")
        expect(seconds <= ENDED_WITHIN_S, f"{how} took {seconds:.2f} s")
        os.remove(path)


def expect_running_on_black(s, program, window):
    """A refused picture: the screen black but for the missing-picture warning, the program
    running on, and Escape ending it with status 0."""
    s.server.focus(window)
    time.sleep(0.5)
    screen.retry(lambda: cases.expect_black_but_panel(s.shot()))
    expect(program.running, f"the program ended: {program.log()[-1000:]!r}")
    s.server.key("Escape")
    expect(program.wait(5) == 0, f"Escape did not end the program: {program.log()[-1000:]!r}")


def case_out_of_memory(s):
    path = os.path.join(s.folder, "large.png")
    write_large_png(path, 9000)
    limited = ["sh", "-c", 'ulimit -v 409600 && exec "$0" "$1"', s.options.program, path]
    program = Program(limited, s.server, s.run_folder, s.folder)
    s.programs.append(program)
    window, _ = s.server.wait_for_window(TITLE, timeout=30)
    expect_running_on_black(s, program, window)
    lines = own_lines(program.log())
    want = [f"brisvane: not enough memory for the picture {path} (309 MB)"]
    expect(lines == want, f"lines {lines!r}, not {want!r}")


def write_scan_bomb_jpeg(path, side=4096, scans=25000):
    """A progressive grey JPEG of side x side (a multiple of 1024): one DC scan, then scans of
    nothing but end-of-band runs of 2^14 blocks, each over the whole picture; Huffman tables of
    one 1-bit code each."""
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body

    def scan(first, last, codes, extra_bits):
        bits = "0" * (codes * (1 + extra_bits))
        bits += "1" * (-len(bits) % 8)
        data = int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""
        return segment(0xDA, bytes([1, 1, 0, first, last, 0])) + data.replace(b"\xff", b"\xff\0")

    blocks = (side // 8) ** 2
    table = bytes([1] + [0] * 15)
    out = (b"\xff\xd8" + segment(0xDB, b"\0" + b"\1" * 64) +
           segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\1\x11\0") +
           segment(0xC4, b"\x00" + table + b"\x00") + segment(0xC4, b"\x10" + table + b"\xe0") +
           scan(0, 0, blocks, 0) + scan(1, 63, blocks >> 14, 14) * scans + b"\xff\xd9")
    with open(path + ".new", "wb") as f:
        f.write(out)
    os.replace(path + ".new", path)


def case_scan_bomb(s):
    path = os.path.join(s.folder, "scans.jpg")
    write_scan_bomb_jpeg(path)
    program = Program([s.options.program, path], s.server, s.run_folder, s.folder)
    s.programs.append(program)
    window, _ = s.server.wait_for_window(TITLE, timeout=30)
    shown = time.monotonic()
    want = [f"brisvane: {path}: JPEG: more scans than any real picture has (over 100)"]
    while own_lines(program.log()) != want and time.monotonic() - shown < 10:
        time.sleep(0.05)
    seconds = time.monotonic() - shown
    print(f"refused {seconds:.2f} s after the window")
    lines = own_lines(program.log())
    expect(lines == want, f"lines {lines!r}, not {want!r}")
    expect(seconds <= 2, f"the refusal came {seconds:.2f} s after the window")
    expect_running_on_black(s, program, window)


def case_refused_kept(s):
    path = os.path.join(s.folder, "damaged.png")
    write_large_png(path, LARGE_SIDE, damaged=True)
    time.sleep(0.2)  # older than the file system's timestamp tick by the time it is read
    program = Program([s.options.program, path], s.server, s.run_folder, s.folder)
    s.programs.append(program)
    window, _ = s.server.wait_for_window(TITLE, timeout=60)
    s.server.focus(window)
    read_cpu = cpu_seconds(program.process.pid)
    for _ in range(3):
        s.server.take_focus_away(200)
        s.server.focus(window)
        time.sleep(0.2)
    trips_cpu = cpu_seconds(program.process.pid) - read_cpu
    print(f"the read took {read_cpu:.2f} s of CPU, three focus round trips after it "
          f"{trips_cpu:.2f} s")
    expect(trips_cpu < read_cpu / 2, f"the round trips took {trips_cpu:.2f} s of CPU: the "
           f"refused picture was read again")
    s.server.key("Escape")
    status, seconds = seconds_to_end(program)
    expect(status == 0 and seconds <= ENDED_WITHIN_S,
           f"Escape: status {status} after {seconds:.2f} s")
    lines = own_lines(program.log())
    expect(lines == [f"brisvane: {path}: PNG: IDAT: CRC error"], f"lines: {lines!r}")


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


class OnScreen:
    """What Program needs of a server: the environment of a client of one of its screens."""

    def __init__(self, env):
        self.env = env


def case_chosen_display(s):
    second_width, second_height = 1280, 720
    path = os.path.join(s.folder, "picture.png")
    picture = unique_picture(300, 200)
    write_png(path, picture)
    # DISPLAY names the screen; --display a monitor of it.
    env = dict(s.server.env, DISPLAY=f"{s.server.display}.1")

    def escape(window):
        subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=10, check=True)

    def close(window):
        subprocess.run([s.options.probe, "close", window], env=env, timeout=10, check=True)

    # The window on screen 1 is the program's own, whose keys and window manager's close reach
    # it as on screen 0.
    for how, end in (("Escape", escape), ("a close", close)):
        program = Program([s.options.program, "--display", "0", path], OnScreen(env),
                          s.run_folder, s.folder)
        s.programs.append(program)
        deadline = time.monotonic() + 15
        window = None
        while window is None:
            listing = subprocess.run([s.options.probe, "windows"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     timeout=10).stdout.decode()
            window = next((line.split()[0] for line in listing.splitlines()
                           if line.endswith(" " + TITLE)), None)
            expect(window or (time.monotonic() < deadline and program.running),
                   f"no window on screen 1 ({listing!r}): {program.log()[-2000:]!r}")
            time.sleep(0.1)
        time.sleep(0.8)
        tiled = tile(picture, second_width, second_height)
        screen.retry(lambda: screen.check_translation(
            screen_of(s, 1, second_width, second_height), tiled, PANEL))
        first = screen_of(s, 0, s.width, s.height)
        lit = first.count_not(screen.BLACK)
        expect(lit == 0, f"{lit} pixels of screen 0 are not black")
        end(window)
        status = program.wait(5)
        expect(status == 0, f"{how}: status {status}: {program.log()[-2000:]!r}")

    done = subprocess.run([s.options.program, "--display", "2", path], env=env,
                          cwd=s.run_folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=20)
    stderr = done.stderr.decode(errors="replace")
    want = ["brisvane: --display 2: no such display; there is one:",
            f"  0: {second_width} x {second_height} at 0,0 on X screen 1 of 2 (DISPLAY names "
            "the screen) (the primary one)"]
    expect(done.returncode == 2, f"--display 2: status {done.returncode}, not 2")
    expect(stderr.splitlines() == want, f"--display 2: stderr {stderr!r}, not {want!r}")


# number (which picks the display number), the case, the first screen's size, more Xvfb
# arguments. Separate X screens all start at 0,0: the second screen is the smaller, so that all
# of it lies on the first too and nothing but the screen DISPLAY names can put the window there.
CASES = {
    "named_picture": (30, case_named_picture, (1024, 768), ()),
    "chosen_display": (31, case_chosen_display, (1920, 1080), ("-screen", "1", "1280x720x24")),
    "decode_ended": (32, case_decode_ended, (640, 480), ()),
    "refused_kept": (33, case_refused_kept, (640, 480), ()),
    "out_of_memory": (34, case_out_of_memory, (640, 480), ()),
    "scan_bomb": (35, case_scan_bomb, (640, 480), ()),
}


def session_of_case(options, name):
    number, _, (width, height), xvfb_args = CASES[name]
    return cases.case_session(options, name, number, xvfb_args, width, height)


if __name__ == "__main__":
    sys.exit(case_runner.main(__doc__, {name: entry[1] for name, entry in CASES.items()},
                              cases.add_options, session_of_case))
