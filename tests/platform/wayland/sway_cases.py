#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program on a Wayland compositor: a headless sway (wlroots' headless backend, pixman
renderer) with its own runtime folder, run as an unprivileged user since sway refuses root.

One run of the program checks, in order: the program's own Wayland presenter shows the frames
(the frame log's "#" line) with no OpenGL in the process; a grim screenshot is exactly the
tiled picture; the picture moves one step per frame; the output grown from 1280 x 720 to
1920 x 1080 while it runs is filled; the program asks sway to keep the screen on (an idle
inhibitor on its window); Escape typed with wtype ends it with status 0. Then at scale 1.5 of a
2880 x 1620 output, and at scale 2 set while it runs: the frame log names buffers of the
output's pixels, and a screenshot at those pixels is the picture 1:1. Then, with a second output: --display 1 fills that one and
takes Escape with no swaymsg focus, and --display 7 exits 2 listing both. Then sway killed
under it: status 1, one line, and the frame log's closing line after that line. Ends with
PASS, FAIL or SKIP wayland (tests/support/case_runner.py): exit status 0, 1, or 77 when sway
or its tools are missing or sway cannot start.

    sway_cases.py --program build/test/brisvane
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import screen  # noqa: E402
from screen import Rect  # noqa: E402
import frame_log  # noqa: E402
from sway import Sway, compositor_checks  # noqa: E402

PANEL = Rect(0, 0, 820, 140)


def gl_in(pid):
    with open(f"/proc/{pid}/maps") as f:
        return sorted({line.split()[-1] for line in f
                       if any(name in line for name in ("libGL", "libEGL", "llvmpipe", "swrast",
                                                        "libvulkan"))})


def check(program, folder):
    picture = screen.unique_picture(300, 200)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), picture)
    log = os.path.join(folder, "frames.log")
    with Sway(folder, 1280, 720, image=screen.Image) as sway, screen.time_limit(120, "the Wayland checks"):
        sway.env["BRISVANE_FRAME_LOG"] = log
        with screen.Program([program], sway, folder) as run:
            frame_log.wait_for_frames(log, 30, run)
            paths = [note for note in frame_log.read(log).notes
                     if not note.startswith("Wayland window of")]
            assert paths and paths[-1].startswith("Wayland frame callbacks"), paths
            assert not gl_in(run.process.pid), f"OpenGL is loaded: {gl_in(run.process.pid)}"
            print(f"presenter: {paths[-1]}; no OpenGL loaded")

            tiled = screen.tile(picture, 1280, 720)
            first, first_start, first_end = sway.screenshot()
            start = screen.check_translation(first, tiled, PANEL)
            time.sleep(1.0)
            second, second_start, second_end = sway.screenshot()
            end = screen.check_translation(second, tiled, PANEL)
            print(f"the screen is the tiled picture at {start}, then at {end}")
            # Each frame moves the picture one pixel right and one down: the step between the
            # screenshots is the number of frames committed between them, give or take the
            # frames committed while grim was capturing.
            frames = frame_log.read(log).frames
            times = [frame.out_us for frame in frames]
            fewest = sum(first_end <= t <= second_start for t in times) - 1
            most = sum(first_start <= t <= second_end for t in times) + 1
            for axis, period in ((0, 300), (1, 200)):
                step = (end[axis] - start[axis]) % period
                assert fewest <= step <= most, (
                    f"the picture moved {step} pixels on axis {axis} while {fewest} to {most} "
                    "frames were committed")
            modes = {frame.mode for frame in frames}
            shown_as = {frame_log.CALLBACK, frame_log.COPY, frame_log.FLIP, frame_log.SKIP}
            assert modes <= shown_as, modes
            # The rate once running, between the screenshots: the first commits answer the
            # window's configure rather than a refresh.
            steady = [t for t in times if first_start <= t <= second_end]
            span = (steady[-1] - steady[0]) / 1e6
            rate = (len(steady) - 1) / span
            # wlroots' headless output times its frames in whole milliseconds, 16 ms for its
            # 60 Hz: 62.5 frame callbacks a second (61.7 measured).
            assert rate <= 62.5 * 1.02, f"{rate:.1f} frames a second, faster than the output"
            print(f"moved one step per frame; {rate:.1f} frames a second over {span:.1f} s")

            sway.set_mode(1920, 1080)
            tiled = screen.tile(picture, 1920, 1080)
            screen.retry(lambda: screen.check_translation(sway.screenshot()[0], tiled, PANEL),
                         attempts=10, pause=0.5)
            print("the output grown to 1920 x 1080 is filled")

            inhibited = [v for v in sway.views() if v.get("app_id") == "brisvane"]
            assert inhibited and all(v.get("inhibit_idle") for v in inhibited), (
                f"the program's window does not keep the screen on: {inhibited}")
            print("the window holds an idle inhibitor")

            sway.key("Escape")
            status = run.wait(10)
            assert status == 0, f"Escape ended it with {status}; it said: {run.log()}"
            print("Escape ended it with status 0")


def check_scales(program, folder):
    """At a fractional and at a whole scale the frames are the output's own pixels: the frame
    log names the buffer's size, and a screenshot at the output's pixels is the picture 1:1.
    The second scale is set while the program runs, as a mode change would be."""
    picture = screen.unique_picture(300, 200)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), picture)
    log = os.path.join(folder, "frames.log")
    width, height = 2880, 1620
    tiled = screen.tile(picture, width, height)

    def one_to_one(scale, want):
        notes = frame_log.read(log).notes
        assert any(note.startswith(want) for note in notes), (scale, notes)
        shot = sway.screenshot(scale=scale)[0]
        offsets = screen.find_offsets(shot, tiled, PANEL)
        assert offsets, f"at scale {scale} the picture is nowhere on the screen 1:1"
        wrong = min(screen.translation_mismatches(shot, tiled, offset, PANEL, 0)[0]
                    for offset in offsets[:8])
        share = 100 * (1 - wrong / (width * height - PANEL.right * PANEL.bottom))
        assert share >= 99, f"at scale {scale} {share:.2f} % of the screen is the picture"
        return share

    with Sway(folder, width, height, image=screen.Image) as sway, \
            screen.time_limit(90, "the scale checks"):
        sway.env["BRISVANE_FRAME_LOG"] = log
        sway.swaymsg("output", "HEADLESS-1", "scale", "1.5")
        with screen.Program([program], sway, folder) as run:
            frame_log.wait_for_frames(log, 30, run)
            for scale, units in ((1.5, "1920 x 1080"), (2, "1440 x 810")):
                sway.swaymsg("output", "HEADLESS-1", "scale", str(scale))
                want = f"Wayland window of {width} x {height} pixels for {units} surface units"
                share = screen.retry(lambda: one_to_one(scale, want), attempts=10, pause=0.5)
                print(f"scale {scale}: {want}; the screenshot is the picture 1:1 over "
                      f"{share:.2f} %")
            assert run.running, f"it ended: {run.log()}"


def check_chosen_output(program, folder):
    """--display N on Wayland: the Nth output of the compositor's list, as on X11."""
    picture = screen.unique_picture(300, 200)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), picture)
    with Sway(folder, 1280, 720, image=screen.Image) as sway, \
            screen.time_limit(60, "the chosen-output checks"):
        second = sway.add_output(800, 600)
        with screen.Program([program, "--display", "1"], sway, folder) as run:
            tiled = screen.tile(picture, 800, 600)
            screen.retry(lambda: screen.check_translation(
                sway.screenshot(second, (800, 600))[0], tiled, PANEL), attempts=20, pause=0.5)
            first = sway.screenshot()[0]
            other = first.count_not(first.pixel(0, 0))
            assert other == 0, f"{other} pixels of the first output are not its background"
            assert run.running, f"it ended: {run.log()}"
            print(f"--display 1 fills the second output ({second})")
            # The keys go to the chosen output's window with no swaymsg focus in between.
            sway.key("Escape")
            status = run.wait(10)
            assert status == 0, f"Escape on --display 1 ended it with {status}: {run.log()}"
            print("Escape ended it with status 0")

        done = subprocess.run([program, "--display", "7"], env=sway.env, cwd=folder,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        stderr = done.stderr.decode(errors="replace")
        want = ["brisvane: --display 7: no such display; there are these:",
                "  0: 1280 x 720 (the primary one)", "  1: 800 x 600"]
        assert done.returncode == 2, f"--display 7: status {done.returncode}, not 2: {stderr}"
        assert stderr.splitlines() == want, f"--display 7: stderr {stderr!r}, not {want!r}"
        print("--display 7 exits 2 with the list of outputs")


def check_lost_compositor(program, folder):
    """sway killed under the program: status 1, the one line, and the frame log's closing line
    after a note that is that line."""
    screen.write_bmp24(os.path.join(folder, "image.bmp"), screen.unique_picture(64, 48))
    log = os.path.join(folder, "frames.log")
    with Sway(folder, 1280, 720, image=screen.Image) as sway, \
            screen.time_limit(60, "the lost-compositor check"):
        sway.env["BRISVANE_FRAME_LOG"] = log
        with screen.Program([program], sway, folder) as run:
            frame_log.wait_for_frames(log, 30, run)
            sway.stop()
            status = run.wait(10)
            # sway's headless seat has no keyboard until wtype makes one: that line is first.
            lines = [line for line in run.log().splitlines() if "no keys can reach" not in line]
            written = frame_log.read(log)
            print(f"sway killed: status {status}, {lines}; the log's last note "
                  f"{written.notes[-1:]}, closing {written.closing}")
            assert status == 1, f"status {status}, not 1: {lines}"
            assert len(lines) == 1 and "its compositor went away" in lines[0], lines
            assert written.closing is not None and written.closing.frames >= 30, written.notes
            assert written.notes[-1] == lines[0][len("brisvane: "):], written.notes


def main():
    return compositor_checks("wayland", ("sway", "swaymsg", "grim", "wtype"),
                             (check, check_scales, check_chosen_output, check_lost_compositor),
                             "brisvane-wayland-")


if __name__ == "__main__":
    sys.exit(main())
