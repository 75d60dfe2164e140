#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The frames of x11_screen_tests' flips, as the frame log tells them: the test program runs
with BRISVANE_FRAME_LOG set here, and the frames between its notes "the test's N flips begin"
and "the test's flips end" are then read with tests/support/frame_log.py. Standard library only.

    frame_log_check.py PROGRAM [ARG...]

Every frame line is in order of its time; with X Present (the log's notes say so) the MSCs never
go back and nine in ten land on the refresh after the one before; with X Present switched off
(BRISVANE_PRESENT=0) the window surface's timer shows them, a refresh apart on average. An
overloaded machine (a load above its cores), or one at a rate above 100 Hz, is asked less: a
tenth may go unreported and half land on the next refresh. Exit status: PROGRAM's when it
failed, 1 when a check fails, 0 otherwise (also when the program ran no such flips).
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import frame_log  # noqa: E402

BEGIN = re.compile(r"the test's (\d+) flips begin$")
END = "the test's flips end"


def check(path, hertz, present_off, overloaded):
    """The failed checks' words, none when all pass."""
    log = frame_log.read(path)
    begins = [note for note in log.notes if BEGIN.match(note)]
    if not begins or END not in log.notes:
        return []
    flips = int(BEGIN.match(begins[-1]).group(1))
    frames = frame_log.between(path, begins[-1], END)
    lenient = overloaded and hertz > 100
    unreported = flips // 10 if lenient else 2
    failed = []
    if len(frames) < flips - unreported:
        failed.append(f"{len(frames)} frames logged of {flips} flips")
    if any(b.out_us < a.out_us for a, b in zip(frames, frames[1:])):
        failed.append("a frame line's time went back")
    notes = "\n".join(log.notes)
    if present_off:
        if "window surface" not in notes:
            failed.append(f"no note of the window surface: {notes}")
        if any(f.mode != frame_log.TIMER for f in frames):
            failed.append("a frame not shown by the window surface's timer")
        if len(frames) > 1:
            mean = (frames[-1].out_us - frames[0].out_us) / (len(frames) - 1)
            if mean <= 1e6 / hertz * 0.95:
                failed.append(f"frames {mean:.0f} us apart on average, under a refresh")
        return failed
    if "X Present" not in notes:
        failed.append(f"no note of X Present: {notes}")
    mscs = [-1 if f.msc is None else f.msc for f in frames]  # "-" counts as no refresh
    if any(b < a for a, b in zip(mscs, mscs[1:])):
        failed.append("the MSC went back")
    consecutive = sum(1 for a, b in zip(mscs, mscs[1:]) if b == a + 1)
    wanted = (len(frames) - 1) * (5 if lenient else 9) // 10
    if consecutive < wanted:
        failed.append(f"{consecutive} of {len(frames)} frames on the next refresh, "
                      f"fewer than {wanted}")
    return failed


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="brisvane-frame-log-") as folder:
        path = os.path.join(folder, "frames.log")
        env = dict(os.environ, BRISVANE_FRAME_LOG=path)
        status = subprocess.call(sys.argv[1:], env=env)
        if status != 0 or not os.path.exists(path):
            return status
        hertz = int(os.environ.get("BRISVANE_SMOKE_HZ", "60"))
        overloaded = os.getloadavg()[0] > (os.cpu_count() or 1)
        failed = check(path, hertz, os.environ.get("BRISVANE_PRESENT") == "0",
                       overloaded)
    for words in failed:
        print(f"frame_log_check.py: {words}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
