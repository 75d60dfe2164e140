#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Linux entry as scripts and people meet it, with the real brisvane: its options, the
displays it refuses, and a run from a demo folder. One case per run:

    entry_cases.py CASE --program PATH [--probe PATH] [--version X.Y.Z] [--folder DIR]

  options         --help, --version and wrong command lines, with no display at all
  no_display      no display, or one that names no server: status 1 within seconds, one line
  palette_screen  an 8-bit or a 30-bit screen: the failure box, its line, status 1 once the
                  box is closed, or at once on SIGTERM, SIGINT or SIGHUP, its process with it
  refused_authorization
                  an X server that wants a cookie, given none or a wrong one: status 1 and
                  one line with the server's words, nothing from Xlib
  few_descriptors fewer file descriptors allowed than a run needs (ulimit -n 5, 8, 31): status
                  1 and one line that says so, with a display there
  fonts_unconfigured
                  no Fontconfig configuration: Fontconfig's own words in the program's one line
  demo_folder     started in --folder (an installed demo folder), it shows that folder's
                  image.bmp over the whole screen, and Escape ends it with status 0

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases CTest runs (demo_folder is the package
check's)."""

import os
import signal
import subprocess
import sys
import time

import screen
from screen import Program, XServer, check_translation, tile

import case_runner  # noqa: E402  tests/support, which screen puts on the path
import xvfb  # noqa: E402
from case_runner import expect, own_lines  # noqa: E402

PANEL = screen.Rect(0, 0, 820, 140)


def no_display_env(**extra):
    """The environment of a process with no display to reach, plus extra."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


def run(program, args, env, timeout=10, cwd=None):
    """(status, stdout, stderr, seconds) of one run that must end within timeout seconds."""
    start = time.monotonic()
    done = subprocess.run([program, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return (done.returncode, done.stdout.decode(errors="replace"),
            done.stderr.decode(errors="replace"), time.monotonic() - start)


def case_options(options):
    usage = "Usage: brisvane [OPTION]... [PICTURE]\n"
    try_help = "Try 'brisvane --help' for more information."
    os.makedirs(os.path.join(options.work, "a folder"), exist_ok=True)
    cases = [
        # args, status, stdout starts with, stderr's first line (None: empty)
        (["--help"], 0, usage, None),
        (["-h"], 0, usage, None),
        (["--version"], 0, f"brisvane {options.version}\n", None),
        (["--versio"], 2, "", "brisvane: unknown option '--versio'"),
        (["--help", "--version"], 2, "", "brisvane: one option at most"),
        (["--help", "a.png"], 2, "", "brisvane: --help takes no picture, not 'a.png'"),
        (["--version", "pic.png"], 2, "", "brisvane: --version takes no picture, not 'pic.png'"),
        (["a.png", "b.jpg"], 2, "", "brisvane: one picture at most, not 'a.png' and 'b.jpg'"),
        (["a folder"], 2, "", "brisvane: 'a folder' is a folder, not a picture"),
        (["--display"], 2, "", "brisvane: --display needs a display number"),
        (["--display", "-1"], 2, "", "brisvane: --display '-1': not a display number"),
        (["--display=one"], 2, "", "brisvane: --display 'one': not a display number"),
        # The settings, each out of its range, badly written or without its value.
        (["--speed-x=129"], 2, "", "brisvane: --speed-x '129': not a number from -127 to 128"),
        (["--speed-y", "-128"], 2, "",
         "brisvane: --speed-y '-128': not a number from -127 to 128"),
        (["--fspeed-x=-1"], 2, "", "brisvane: --fspeed-x '-1': not a number from 0 to 255"),
        (["--fspeed-y=256"], 2, "", "brisvane: --fspeed-y '256': not a number from 0 to 255"),
        (["--speed-x=fast"], 2, "", "brisvane: --speed-x 'fast': not a number from -127 to 128"),
        (["a.png", "--fspeed-y"], 2, "", "brisvane: --fspeed-y needs a number"),
        (["--speed-x=3", "--speed-x=3", "a.png", "b.png"], 2, "",
         "brisvane: one picture at most, not 'a.png' and 'b.png'"),
        # A window to draw in: one, and a window id.
        (["--window-id"], 2, "", "brisvane: --window-id needs a window"),
        (["--window-id=0x"], 2, "",
         "brisvane: --window-id '0x': not a window (decimal, or hexadecimal after 0x)"),
        (["--window-id", "0"], 2, "",
         "brisvane: --window-id '0': not a window (decimal, or hexadecimal after 0x)"),
        (["--window-id", "12abc"], 2, "",
         "brisvane: --window-id '12abc': not a window (decimal, or hexadecimal after 0x)"),
        (["--root", "--window-id=0x400008"], 2, "", "brisvane: --root or --window-id, not both"),
        (["--root", "--display", "1"], 2, "",
         "brisvane: --display does not go with --root or --window-id"),
    ]
    for args, status, out, err in cases:
        got, stdout, stderr, _ = run(options.program, args, no_display_env(), cwd=options.work)
        where = f"brisvane {' '.join(args)}: "
        expect(got == status, f"{where}status {got}, not {status}; stderr {stderr!r}")
        expect(stdout.startswith(out) and (out or not stdout),
               f"{where}stdout {stdout[:200]!r} does not start with {out!r}")
        if out == usage:
            # The whole usage, ending with the exit statuses; nothing more on the line after.
            parts = ("KEYS\n", "Escape quits", "image.bmp", "/brisvane/image.bmp", ".desktop",
                     "BRISVANE_FRAME_LOG", "Skip when a later frame", "BRISVANE_PRESENT",
                     "WAYLAND_DISPLAY", "--speed-x N, --speed-y N", "--fspeed-x N, --fspeed-y N",
                     "EXIT STATUS\n")
            missing = [part for part in parts if part not in stdout]
            expect(not missing and stdout.rstrip().endswith('information."'),
                   f"{where}the usage lacks {missing}: {stdout!r}")
        if err is None:
            expect(stderr == "", f"{where}stderr {stderr!r}")
        else:
            # Two lines, as GNU programs have it: why, and where to read more.
            expect(stderr == f"{err}\n{try_help}\n",
                   f"{where}stderr {stderr!r} is not {err!r} and {try_help!r}")
    # Where standard output cannot take the text, that is a failure too.
    with open("/dev/full", "w") as full:
        done = subprocess.run([options.program, "--help"], env=no_display_env(), stdout=full,
                              stderr=subprocess.DEVNULL, timeout=10)
    expect(done.returncode == 1, f"--help into a full device: status {done.returncode}, not 1")


def case_no_display(options):
    nowhere = f":{xvfb.free_display_number(600, 699)}"
    # Where a graphics device is open to us SDL would rightly take the console (KMSDRM) before
    # settling for a driver that shows nothing; the drivers SDL may try are then the others.
    console = {"SDL_VIDEODRIVER": "x11,wayland,offscreen"} if os.path.exists("/dev/dri") else {}
    # A runtime folder of our own, where no compositor listens.
    runtime = os.path.join(options.work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    no_server = f"brisvane: cannot connect to the X display {nowhere}: no server is listening"
    no_compositor = ("brisvane: cannot connect to the Wayland display brisvane-nowhere: "
                     "no compositor is listening")
    wayland = {"WAYLAND_DISPLAY": "brisvane-nowhere", "XDG_RUNTIME_DIR": runtime}
    cases = [
        # name, environment, the one line the program writes
        ("DISPLAY unset", no_display_env(**console),
         "brisvane: no display: DISPLAY and WAYLAND_DISPLAY are not set"),
        ("DISPLAY empty", no_display_env(DISPLAY="", **console),
         "brisvane: no display: DISPLAY and WAYLAND_DISPLAY are not set"),
        ("DISPLAY naming no server", no_display_env(DISPLAY=nowhere, **console), no_server),
        ("DISPLAY naming no server, no XDG_RUNTIME_DIR",
         {k: v for k, v in no_display_env(DISPLAY=nowhere, **console).items()
          if k != "XDG_RUNTIME_DIR"}, no_server),
        ("X11 asked for, no server", no_display_env(DISPLAY=nowhere, SDL_VIDEODRIVER="x11"),
         no_server),
        ("WAYLAND_DISPLAY naming no compositor", no_display_env(**wayland, **console),
         no_compositor),
        ("both naming nothing", no_display_env(DISPLAY=nowhere, **wayland, **console),
         "brisvane: cannot connect to the Wayland display brisvane-nowhere (no compositor is "
         f"listening) nor to the X display {nowhere} (no server is listening)"),
    ]
    for name, env, want in cases:
        status, stdout, stderr, seconds = run(options.program, [], env, timeout=20,
                                              cwd=options.work)
        lines = own_lines(stderr)
        print(f"{name}: status {status} after {seconds:.2f} s: {lines}")
        expect(status == 1, f"{name}: status {status}, not 1; stderr {stderr!r}")
        expect(seconds < 5, f"{name}: took {seconds:.1f} s to give up")
        expect(lines == [want], f"{name}: not the one line {want!r}: {stderr!r}")
        # With only DISPLAY set SDL tries its x11 driver alone, so nothing but the program's
        # line comes out (libwayland would complain of XDG_RUNTIME_DIR, for one).
        if env.get("DISPLAY") and "WAYLAND_DISPLAY" not in env and "SDL_VIDEODRIVER" not in env:
            expect(stderr.splitlines() == lines, f"{name}: more than its line: {stderr!r}")


def case_palette_screen(options):
    screen.require_tools("Xvfb")
    cases = [
        # depth, how the line ends
        (8, "; brisvane needs 15 to 24 bits per pixel"),
        (30, " shows 30 bits per pixel, in a format SDL cannot draw in; brisvane needs 15 to 24 "
             "bits per pixel"),
    ]
    for depth, ending in cases:
        # The box closed by its user (by a window manager's close, and by Return and Escape,
        # each within a second), then a signal while it is up, which ends the program at once
        # and the box with it.
        for end in (None, "Return", "Escape", signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            palette_screen(options, depth, ending, end)


def children(pid):
    """The process ids of pid's children."""
    with open(f"/proc/{pid}/task/{pid}/children") as listing:
        return [int(child) for child in listing.read().split()]


def alive(pid):
    """Whether the process pid runs (an ended one whose parent has not reaped it does not)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def palette_screen(options, depth, ending, end):
    """One screen of that depth that the program refuses, saying so in a line with ending; the
    box closed, or the signal end sent while it is up."""
    with xvfb.Xvfb(1024, 768, depth=depth, first=140) as server:  # Missing is a Skip
        with Program([options.program], server, options.work) as program:
            # The box says what DirectDrawCreate's failure always says; the line says why.
            deadline = time.monotonic() + 10
            box = None
            while box is None and time.monotonic() < deadline and program.running:
                listing = subprocess.run([options.probe, "windows"], env=server.env,
                                         stdout=subprocess.PIPE, timeout=10).stdout.decode()
                for line in listing.splitlines():
                    ident, *_, name = line.split(" ", 5)
                    if name == "ERROR":
                        box = ident
                time.sleep(0.05)
            expect(box is not None, f"no ERROR box; status {program.process.poll()}, "
                   f"output {program.log()!r}")
            expect(program.running, "the program ended with its box still open")
            if end is None and depth == 8:
                # The box drawn with the colours a palette screen surely has: white around black
                # words, not all black (SDL's own scheme there).
                ppm = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8",
                                      "ppm:-"], env=server.env,
                                     stdout=subprocess.PIPE, timeout=10, check=True).stdout
                shot = screen.Image.from_ppm(ppm)
                white = shot.width * shot.height - shot.count_not((255, 255, 255))
                print(f"8 bits: the box has {white} white pixels")
                expect(white > 5000, f"the 8-bit box is not drawn in white: {white} pixels")
            if end is None:
                subprocess.run([options.probe, "close", box], env=server.env, timeout=10,
                               check=True)
                status = program.wait(10)
            elif isinstance(end, str):
                subprocess.run(["xdotool", "windowfocus", "--sync", str(int(box, 16)), "key", end],
                               env=server.env, timeout=10, check=True)
                status = program.wait(1)
                expect(status is not None, f"{depth} bits: still running 1 s after {end}")
            else:
                helpers = children(program.process.pid)
                start = time.monotonic()
                program.process.send_signal(end)
                status = program.wait(2)
                expect(status is not None, f"{depth} bits: still running 2 s after {end.name}")
                seconds = time.monotonic() - start
                time.sleep(0.2)
                left = [pid for pid in helpers if alive(pid)]
                print(f"{depth} bits, {end.name} with the box up: status {status} after "
                      f"{seconds:.2f} s; the box's processes {helpers}, left {left}")
                expect(not left, f"the box's processes outlived the program: {left}")
            lines = own_lines(program.log())
            expect(status == 1, f"status {status}, not 1, after the box was closed or {end}")
            expect(len(lines) == 1 and
                   lines[0].startswith(f"brisvane: the X display {server.display} shows ") and
                   lines[0].endswith(ending),
                   f"not one line about the {depth}-bit screen: {program.log()!r}")
            print(lines[0])


def case_refused_authorization(options):
    screen.require_tools("Xvfb", "xauth", "mcookie")
    work = options.work
    cookie = subprocess.run(["mcookie"], stdout=subprocess.PIPE, text=True).stdout.strip()
    wrong = os.path.join(work, "wrong")
    right = os.path.join(work, "right")
    with xvfb.Xvfb(640, 480, first=160, args=("-auth", right)) as server:
        subprocess.run(["xauth", "-q", "-f", right, "add", server.display, ".", cookie], check=True)
        subprocess.run(["xauth", "-q", "-f", wrong, "add", server.display, ".", cookie[::-1]],
                       check=True)
        refused = f"brisvane: the X server of the display {server.display} refused the connection: "
        cases = [
            # name, XAUTHORITY, how the line goes on
            ("no cookie", os.path.join(work, "none"),
             "Authorization required, but no authorization protocol specified"),
            ("a wrong cookie", wrong, "Invalid MIT-MAGIC-COOKIE-1 key"),
        ]
        for name, authority, words in cases:
            env = no_display_env(DISPLAY=server.display, XAUTHORITY=authority)
            status, _, stderr, seconds = run(options.program, [], env, cwd=work)
            print(f"{name}: status {status} after {seconds:.2f} s: {stderr!r}")
            expect(status == 1, f"{name}: status {status}, not 1")
            expect(seconds < 4, f"{name}: took {seconds:.1f} s")
            expect(stderr.splitlines() == [refused + words],
                   f"{name}: not the one line {refused + words!r}: {stderr!r}")


def case_few_descriptors(options):
    screen.require_tools("Xvfb")
    with xvfb.Xvfb(640, 480, first=162) as server:
        for limit in (5, 8, 31):
            # ulimit -n sets the hard limit too: the program cannot raise it.
            shell = ["sh", "-c", f'ulimit -n {limit} && exec "$0"', options.program]
            start = time.monotonic()
            done = subprocess.run(shell, env=no_display_env(DISPLAY=server.display),
                                  cwd=options.work, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=10)
            seconds = time.monotonic() - start
            want = (f"brisvane: only {limit} file descriptors may be open (ulimit -n {limit}); "
                    "brisvane needs 32")
            print(f"ulimit -n {limit}: status {done.returncode} after {seconds:.2f} s: "
                  f"{done.stderr!r}")
            expect(done.returncode == 1, f"ulimit -n {limit}: status {done.returncode}, not 1")
            expect(done.stderr.splitlines() == [want],
                   f"ulimit -n {limit}: not the one line {want!r}: {done.stderr!r}")


def case_fonts_unconfigured(options):
    screen.require_tools("Xvfb")
    screen.write_bmp24(os.path.join(options.work, "image.bmp"), screen.unique_picture(64, 48))
    with xvfb.Xvfb(640, 480, first=164) as server:
        env = dict(server.env, FONTCONFIG_FILE=os.path.join(options.work, "none", "fonts.conf"))
        with Program([options.program], EnvOf(env), options.work) as program:
            time.sleep(2)
            expect(program.running, f"it ended: {program.log()!r}")
        said = program.log().splitlines()
        print(f"no fonts configuration: {said}")
        want = "brisvane: the fonts: Fontconfig error: Cannot load default config file"
        expect(len(said) == 1 and said[0].startswith(want),
               f"not the one line {want!r}...: {said}")


class EnvOf:
    """What Program needs of a server: the environment of its client."""

    def __init__(self, env):
        self.env = env


def case_demo_folder(options):
    picture = screen.read_bmp24(os.path.join(options.folder, "image.bmp"))
    with XServer(1024, 768, display=150, probe=options.probe) as server:
        with Program([options.program], server, options.folder, options.work) as program:
            window, _ = server.wait_for_window("Brisvane", timeout=10)
            tiled = tile(picture, server.width, server.height)
            offset = screen.retry(lambda: check_translation(server.screenshot(), tiled, PANEL),
                                  attempts=20, pause=0.1)
            print(f"the demo picture fills the screen (offset {offset})")
            server.focus(window)
            server.key("Escape")
            status = program.wait(10)
            expect(status == 0, f"status {status}, not 0, after Escape; {program.log()!r}")


CASES = {"options": case_options, "no_display": case_no_display,
         "palette_screen": case_palette_screen,
         "refused_authorization": case_refused_authorization,
         "few_descriptors": case_few_descriptors,
         "fonts_unconfigured": case_fonts_unconfigured, "demo_folder": case_demo_folder}


def add_options(parser):
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--version")
    parser.add_argument("--folder")


if __name__ == "__main__":
    sys.exit(case_runner.main(__doc__, CASES, add_options,
                              case_runner.work_folder("brisvane-entry-", 90),
                              unlisted=["demo_folder"]))
