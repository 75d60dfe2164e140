# SPDX-License-Identifier: MIT
"""The frame log (BRISVANE_FRAME_LOG) as the tests and benchmarks read it; the format is
written by platform/frames/frame_log.cpp, which describes it. Standard library only.

    log = frame_log.read(path)
    log.notes      the "#" lines saying how the frames are shown, without their "# "
    log.frames     one Frame per frame line, in the order written
    log.closing    the closing line as a Closing, or None before the program has ended

    frame_log.wait_for_frames(path, count, run)   until a running program has logged count
    frame_log.between(path, first, last)    the frames after the note first, before the note last

A Frame is (out_us, msc, mode, ust, key_us): the monotonic time in microseconds the frame went
out, the refresh it landed on, "Copy", "Flip", "Skip", "Timer" or "Callback", the display's
time of that refresh in microseconds, and the time a key press came in before it was drawn; None
stands for "-" and for no key.
"""

import os
import re
import time
from typing import NamedTuple, Optional

# How a frame was shown, as FrameLogMode names them in platform/frames/frame_log.h.
COPY, FLIP, SKIP, TIMER, CALLBACK = "Copy", "Flip", "Skip", "Timer", "Callback"
MODES = (COPY, FLIP, SKIP, TIMER, CALLBACK)


class Frame(NamedTuple):
    out_us: int
    msc: Optional[int]
    mode: str
    ust: Optional[int]
    key_us: Optional[int]


class Closing(NamedTuple):
    frames: int
    seconds: float
    hertz: Optional[float]      # None when the line gives no rate
    measured: bool              # the rate is the display clock's, not the one it reports
    on_time: int                # on the refresh after the one before
    late: int
    most_refreshes: int         # the longest step of a late frame; 0 when none was late
    skipped: int
    text: str                   # the line itself, without its "# "
    caveats: tuple = ()         # what follows the counts after "; " (where they come from...)


class FrameLog(NamedTuple):
    notes: list
    frames: list
    closing: Optional[Closing]


CLOSING = re.compile(
    r"(?P<frames>\d+) frames? over (?P<seconds>[\d.]+) s"
    r"(?: at (?P<hertz>[\d.]+) Hz (?P<how>measured|reported))?: "
    r"(?P<on_time>\d+) on the refresh after the one before \([\d.]+ %\), "
    r"(?P<late>\d+) late(?: \(most (?P<most>\d+) refreshes\))?, (?P<skipped>\d+) skipped"
    r"(?P<caveats>(?:; [^;]+)*)$")


def parse_closing(text):
    """The closing line's figures (text without its "# "); ValueError when it is not one."""
    match = CLOSING.match(text)
    if not match:
        raise ValueError(f"not a frame log's closing line: {text!r}")
    hertz = match["hertz"]
    return Closing(int(match["frames"]), float(match["seconds"]),
                   float(hertz) if hertz else None, match["how"] == "measured",
                   int(match["on_time"]), int(match["late"]), int(match["most"] or 0),
                   int(match["skipped"]), text,
                   tuple(c for c in match["caveats"].split("; ") if c))


def read(path):
    """The log at path; a frame line that is not in the format is left out."""
    return _read(path)[0]


def between(path, first, last):
    """The frames of the log at path after the note first and before the note last (the latest
    of each); ValueError when either is not there."""
    log, noted = _read(path)
    at = {note: noted[i] for i, note in enumerate(log.notes)}
    if first not in at or last not in at:
        raise ValueError(f"the frame log has no notes {first!r} and {last!r}")
    return log.frames[at[first]:at[last]]


def _read(path):
    """The log, and for each of its notes how many frames came before it."""
    notes, frames, closing, noted = [], [], None, []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                text = line[1:].strip()
                if text[:1].isdigit():
                    closing = parse_closing(text)
                else:
                    notes.append(text)
                    noted.append(len(frames))
                continue
            fields = line.split()
            if len(fields) < 4 or fields[2] not in MODES:
                continue
            key = int(fields[5]) if len(fields) > 5 and fields[4] == "key" else None
            frames.append(Frame(int(fields[0]), None if fields[1] == "-" else int(fields[1]),
                                fields[2], None if fields[3] == "-" else int(fields[3]), key))
    return FrameLog(notes, frames, closing), noted


def wait_for_frames(path, count, run, seconds=15):
    """Waits until the log at path holds more than count frames; AssertionError, with what the
    program said, when it ends first or seconds pass. run is the program's screen.Program."""
    deadline = time.monotonic() + seconds
    while not (os.path.exists(path) and len(read(path).frames) > count):
        if not run.running or time.monotonic() > deadline:
            raise AssertionError(f"no frames logged; the program said: {run.log()}")
        time.sleep(0.2)


def shown(frames):
    """The frames that reached the screen with a refresh count (Skip and Timer left out)."""
    return [f for f in frames if f.msc is not None and f.mode != SKIP]


def timed_share(frames, refresh_us):
    """The share of shown frames whose presented time (UST) is 0.5 to 1.5 refreshes after the
    frame before's: what the closing line's share must agree with, whatever the MSC says."""
    times = [f.ust for f in shown(frames)]
    steps = [b - a for a, b in zip(times, times[1:])]
    return (sum(1 for step in steps if 0.5 * refresh_us <= step < 1.5 * refresh_us) / len(steps)
            if steps else float("nan"))


def consecutive_share(frames):
    """The share of shown frames that landed on the refresh after the frame before."""
    counted = [f.msc for f in shown(frames)]
    steps = list(zip(counted, counted[1:]))
    return sum(1 for a, b in steps if b == a + 1) / len(steps) if steps else float("nan")


def measured_hertz(frames):
    """The display's rate from the first and last shown frame's MSC and UST; None without two."""
    counted = shown(frames)
    if len(counted) < 2 or counted[-1].ust <= counted[0].ust:
        return None
    return (counted[-1].msc - counted[0].msc) / ((counted[-1].ust - counted[0].ust) / 1e6)
