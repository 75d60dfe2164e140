#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Faults at the edges of a run, with the real brisvane on its own Xvfb (or on a socket that
never answers). One case per run:

    fault_cases.py CASE --program PATH --probe PATH

  closed_streams     started with standard error (and output) closed, it runs and Escape ends it
  silent_server      a display that accepts and never answers: status 1 and one line within
                     seconds; SIGTERM ends the wait at once, with status 0
  window_taken       its window destroyed, or its connection killed, by another client, or its
                     server killed: status 1 and one line saying which, nothing from Xlib; the
                     frame log ends with that line as a note, then its closing line
  signals            SIGHUP, SIGTERM and SIGINT each end it with status 0
  end_during_load    SIGTERM while a 6000 x 6000 picture loads ends it at once
  present_returns    after the server stops for longer than Present waits, frames go back to
                     X Present once it answers again, and the frame log says so
  others_server      an Xvfb of another user, with MIT-SHM and without: X Present completes
                     the frames (no SysV segment the server cannot attach), the screen is the
                     tiled picture, and the frame log names one path only
  frame_log_pipe     a frame log on a named pipe nobody reads, then read slowly, then by a
                     reader that keeps up; and one that cannot be opened: the program runs on,
                     Escape ends it, and standard error says so once each

Run by tests/support/case_runner.py: exit code 0 when the case passes, 1 when it fails, 77 when
the machine lacks what it needs; --list names the cases."""

import os
import pwd
import signal
import socket
import subprocess
import sys
import time

import screen
from screen import Program, XServer

import case_runner  # noqa: E402  tests/support, which screen puts on the path
import frame_log  # noqa: E402
import xvfb  # noqa: E402
from sway import as_user  # noqa: E402
from case_runner import expect, own_lines  # noqa: E402

TITLE = "Brisvane"


def wait_ended(program, seconds):
    """(status, seconds it took) of a program that must end within seconds."""
    start = time.monotonic()
    status = program.wait(seconds)
    return status, time.monotonic() - start


def start_shown(options, server, folder, env=None, shell=None):
    """Starts brisvane in folder (through shell when given, e.g. to close its descriptors) and
    waits for its window; returns (program, window)."""
    args = ["sh", "-c", shell, options.program] if shell else [options.program]
    program = Program(args, EnvServer(server, env or {}), folder)
    try:
        window, _ = server.wait_for_window(TITLE, timeout=10)
    except AssertionError:
        raise AssertionError(f"no window; status {program.process.poll()}, {program.log()!r}")
    return program, window


class EnvServer:
    """What Program needs of a server, with extra environment for the client."""

    def __init__(self, server, extra):
        self.env = dict(server.env, **extra)


def case_closed_streams(options, folder):
    # Before, the first report line went into the X connection that took descriptor 2, and
    # the program hung for good with the screen taken.
    with XServer(640, 480, display=170, probe=options.probe) as server:
        for shell in ('exec "$0" 2>&-', 'exec "$0" >&- 2>&-', 'exec "$0" <&- >&- 2>&-'):
            program, window = start_shown(options, server, folder, shell=shell)
            with program:
                time.sleep(0.5)
                expect(program.running, f"{shell}: ended early with {program.process.poll()}")
                server.focus(window)
                server.key("Escape")
                status, seconds = wait_ended(program, 5)
                print(f"{shell}: status {status} {seconds:.2f} s after Escape")
                expect(status == 0, f"{shell}: status {status} after Escape, not 0")


def case_silent_server(options, folder):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    first = 640
    while True:
        number = xvfb.free_display_number(first, 699)
        try:
            listener.bind(f"\0/tmp/.X11-unix/X{number}")  # accepts into its backlog, never answers
            break
        except OSError:
            first = number + 1  # another run's silent server has it
    listener.listen(8)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["DISPLAY"] = f":{number}"
    for signal_after in (None, 1.0):
        start = time.monotonic()
        process = subprocess.Popen([options.program], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if signal_after:
            time.sleep(signal_after)
            process.send_signal(signal.SIGTERM)
            start = time.monotonic()
        try:
            stderr = process.communicate(timeout=15)[1].decode(errors="replace")
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise AssertionError(f"still waiting after 15 s (SIGTERM after {signal_after} s)")
        seconds = time.monotonic() - start
        lines = stderr.splitlines()
        print(f"SIGTERM after {signal_after}: status {process.returncode} after {seconds:.2f} s: "
              f"{lines}")
        # Giving up is a failure; a SIGTERM meanwhile is an end the user asked for.
        want = 1 if signal_after is None else 0
        expect(process.returncode == want, f"status {process.returncode}, not {want}")
        expect(len(lines) == 1, f"not one line: {stderr!r}")
        if signal_after is None:
            expect(seconds < 8, f"took {seconds:.1f} s to give up")
            expect(lines[0] == f"brisvane: the display :{number} does not answer", lines[0])
        else:
            expect(seconds < 1, f"took {seconds:.1f} s after SIGTERM")
    listener.close()


def case_window_taken(options, folder):
    cases = [
        # how, the words the line must hold
        ("windowclose", "window on the display"),
        ("windowkill", "closed the program's connection"),
        ("kill the server", "its X server went away"),
    ]
    screen.write_large_bmp24(os.path.join(folder, "image.bmp"), 8, 8)
    for how, words in cases:
        log = os.path.join(folder, f"{how}.log")
        with XServer(640, 480, display=172, probe=options.probe) as server:
            program, window = start_shown(options, server, folder,
                                          env={"BRISVANE_FRAME_LOG": log})
            with program:
                time.sleep(0.5)
                if how == "kill the server":
                    server.stop()
                else:
                    server.run(["xdotool", how, str(window)])
                status, seconds = wait_ended(program, 5)
                lines = program.log().splitlines()
                print(f"{how}: status {status} after {seconds:.2f} s: {lines}")
                expect(status == 1, f"{how}: status {status}, not 1")
                expect(len(lines) == 1 and lines[0].startswith("brisvane: ") and words in lines[0],
                       f"{how}: not one line with {words!r}: {lines}")
                # The run's verdict is written all the same, after the note that says why
                # it ended (not a stall of Present's that came of it).
                frames = frame_log.read(log)
                print(f"{how}: last note {frames.notes[-1:]}, closing {frames.closing}")
                expect(frames.closing is not None and frames.closing.frames > 10,
                       f"{how}: no closing line: {frames.notes}")
                expect(frames.notes[-1] == lines[0][len("brisvane: "):],
                       f"{how}: the last note is not the cause: {frames.notes}")


def case_signals(options, folder):
    with XServer(640, 480, display=174, probe=options.probe) as server:
        for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
            program, _ = start_shown(options, server, folder)
            with program:
                time.sleep(0.5)
                program.process.send_signal(number)
                status, seconds = wait_ended(program, 5)
                print(f"{number.name}: status {status} after {seconds:.2f} s")
                expect(status == 0, f"{number.name}: status {status}, not 0")
                expect(seconds < 2, f"{number.name}: took {seconds:.1f} s")


def case_end_during_load(options, folder):
    screen.write_large_bmp24(os.path.join(folder, "image.bmp"), 6000, 6000)
    with XServer(640, 480, display=176, probe=options.probe) as server:
        program = Program([options.program], server, folder)
        with program:
            # The window appears only after the first load; the signal comes during it.
            time.sleep(0.6)
            expect(program.running, f"ended before the signal: {program.log()!r}")
            program.process.send_signal(signal.SIGTERM)
            status, seconds = wait_ended(program, 20)
            print(f"SIGTERM during the load: status {status} after {seconds:.2f} s")
            expect(status == 0, f"status {status}, not 0; {program.log()!r}")
            expect(seconds < 2.5, f"took {seconds:.2f} s to end")
            expect(own_lines(program.log()) == [], f"lines: {program.log()!r}")


def case_present_returns(options, folder):
    log = os.path.join(folder, "frames.log")
    with XServer(640, 480, display=178, probe=options.probe) as server:
        program, _ = start_shown(options, server, folder, env={"BRISVANE_FRAME_LOG": log})
        with program:
            time.sleep(1.5)
            os.kill(server.pid, signal.SIGSTOP)
            time.sleep(3.5)  # longer than Present waits for a frame to complete
            os.kill(server.pid, signal.SIGCONT)
            time.sleep(4)
            notes = frame_log.read(log).notes
            print(f"notes: {notes}")
            stalled = [i for i, note in enumerate(notes) if "Present stopped" in note]
            expect(stalled, f"Present never stopped: {notes}")
            back = [note for note in notes[stalled[0] + 1:] if note.startswith("X Present")]
            expect(back, f"Present did not come back: {notes}")
            frames = frame_log.read(log).frames
            last = [frame.mode for frame in frames[-30:]]
            expect(all(mode in (frame_log.COPY, frame_log.FLIP, frame_log.SKIP) for mode in last),
                   f"the last frames are not presented: {last}")


def case_others_server(options, folder):
    if os.getuid() != 0:
        raise case_runner.Skip("only root can run Xvfb as another user (nobody)")
    nobody = pwd.getpwnam("nobody")
    picture = screen.unique_picture(97, 61)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), picture)
    # The shared memory passed as a descriptor, and (without MIT-SHM) each frame copied in.
    for args in ((), ("-extension", "MIT-SHM")):
        log = os.path.join(folder, f"frames{len(args)}.log")
        with XServer(640, 480, display=182, probe=options.probe, args=("-ac", *args),
                     runner=as_user(nobody)) as server:
            program, _ = start_shown(options, server, folder, env={"BRISVANE_FRAME_LOG": log})
            with program:
                time.sleep(2.5)
                shot = server.screenshot()
                offset = screen.check_translation(shot, screen.tile(picture, 640, 480),
                                                  screen.Rect(0, 0, 820, 140))
                frames = frame_log.read(log)
        modes = {mode: sum(f.mode == mode for f in frames.frames) for mode in frame_log.MODES}
        print(f"Xvfb as nobody {' '.join(args)}: {frames.notes}, {modes}, the screen the picture "
              f"at {offset}")
        expect(frames.notes and all(n.startswith("X Present") for n in frames.notes),
               f"not X Present throughout: {frames.notes}")
        expect(modes[frame_log.TIMER] == 0 and modes[frame_log.COPY] + modes[frame_log.FLIP] > 60,
               f"Present did not complete the frames: {modes}")


def case_frame_log_pipe(options, folder):
    screen.write_large_bmp24(os.path.join(folder, "image.bmp"), 8, 8)
    pipe = os.path.join(folder, "frames.pipe")
    os.mkfifo(pipe)
    cases = [
        # the log, what its line on standard error says
        (pipe, "is a pipe with no reader: its lines are dropped meanwhile"),
        (folder, f"cannot open the frame log {folder}: Is a directory"),
        (os.path.join(folder, "missing", "frames.log"), "No such file or directory"),
        # a device that takes no line is not a slow reader
        ("/dev/full", "the frame log /dev/full cannot be written (No space left on device)"),
    ]
    with XServer(640, 480, display=180, probe=options.probe) as server:
        for log, words in cases:
            start = time.monotonic()
            program, window = start_shown(options, server, folder,
                                          env={"BRISVANE_FRAME_LOG": log})
            with program:
                shown = time.monotonic() - start
                reader = None
                if log == pipe:
                    time.sleep(1.5)
                    # A reader that takes nothing: the pipe fills, and the program goes on.
                    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                    time.sleep(3)
                    expect(program.running, "ended while the pipe was full")
                    received = b""
                    deadline = time.monotonic() + 3
                    while time.monotonic() < deadline:
                        try:
                            received += os.read(reader, 65536)
                        except BlockingIOError:
                            pass
                        time.sleep(0.05)
                    lines = received.decode(errors="replace").splitlines()
                    frames = [line for line in lines[-20:] if line[:1].isdigit()]
                    expect(len(frames) >= 10, f"the reader got no frame lines: {lines[-20:]}")
                server.focus(window)
                server.key("Escape")
                status, seconds = wait_ended(program, 5)
                if reader is not None:
                    os.close(reader)
                said = [line for line in own_lines(program.log()) if "frame log" in line]
                print(f"{log}: window after {shown:.2f} s, status {status} {seconds:.2f} s after "
                      f"Escape: {said}")
                expect(status == 0, f"{log}: status {status} after Escape, not 0")
                expect(len(said) == 1 and words in said[0], f"{log}: not once {words!r}: {said}")


CASES = {"closed_streams": case_closed_streams, "silent_server": case_silent_server,
         "window_taken": case_window_taken, "signals": case_signals,
         "end_during_load": case_end_during_load, "present_returns": case_present_returns,
         "frame_log_pipe": case_frame_log_pipe, "others_server": case_others_server}


def add_options(parser):
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)


if __name__ == "__main__":
    in_folder = {name: (lambda options, run=run: run(options, options.work))
                 for name, run in CASES.items()}
    sys.exit(case_runner.main(__doc__, in_folder, add_options,
                              case_runner.work_folder("brisvane-fault-", 100)))
