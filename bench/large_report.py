# SPDX-License-Identifier: MIT
"""The large pictures' rows of report.py: the 9000x9000 picture's first frame against one decode
of the same file and its peak memory, and how soon SIGTERM ends a large picture's read. Run
through report.py (--cost large, --decode); standard library only."""

import json
import os
import subprocess
import tempfile
import time

import report
from case_runner import stop_process  # noqa: E402  tests/support, which report puts on the path
import frame_log  # noqa: E402
import large_pictures  # noqa: E402
import xvfb  # noqa: E402


def wait_for_first_frame(log, process, limit=120):
    """The frame log's first frame once it is out (None when the program ended first)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(log):
            frames = frame_log.read(log).frames
            if frames:
                return frames[0]
        time.sleep(0.02)
    return None


def window_of(server, name):
    out = subprocess.run(['xdotool', 'search', '--name', '^%s$' % name], env=server.env,
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def seconds_until_ended(process, end):
    """Seconds from end() (a key, a signal) to the end of process."""
    start = time.monotonic()
    end()
    process.wait(timeout=300)
    return time.monotonic() - start


def killed(process):
    """Kills process if it is still running, and reaps it."""
    if process.poll() is None:
        process.kill()
        process.wait()


def escape_after_focus_trips(program, server, folder, trips=10, spacing=0.1):
    """Seconds from Escape to the end of the program, after trips focus round trips (the focus
    to the root window and back, spacing seconds apart) with a 6000 x 6000 picture shown."""
    log = os.path.join(folder, 'trips-%d.log' % time.monotonic_ns())
    env = dict(server.env, BRISVANE_FRAME_LOG=log)
    process = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not wait_for_first_frame(log, process):
            raise SystemExit('%s showed no frame' % program)
        window = window_of(server, 'Brisvane')
        root = subprocess.run(['xwininfo', '-root'], env=server.env, capture_output=True,
                              text=True).stdout.split('Window id: ')[1].split()[0]
        for _ in range(trips):
            for target in (root, window):
                subprocess.run(['xdotool', 'windowfocus', target], env=server.env)
                time.sleep(spacing)
        return seconds_until_ended(
            process, lambda: subprocess.run(['xdotool', 'key', 'Escape'], env=server.env))
    finally:
        killed(process)


def first_frame_of_large_picture(program, server, folder):
    """(seconds from the start to the first frame, peak resident bytes by then) with the
    folder's picture."""
    log = os.path.join(folder, 'large-%d.log' % time.monotonic_ns())
    env = dict(server.env, BRISVANE_FRAME_LOG=log)
    start_us = time.monotonic_ns() // 1000
    process = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        frame = wait_for_first_frame(log, process)
        if not frame:
            raise SystemExit('%s showed no frame of the large picture' % program)
        time.sleep(1)  # what the first frames and the rebuilds after them take as well
        return (frame.out_us - start_us) / 1e6, report.peak_resident_kib(process.pid) * 1024
    finally:
        stop_process(process, grace=60, group=False)


def one_decode_seconds(build, picture):
    out = os.path.join(build, 'bench', 'decode.json')
    subprocess.run([os.path.join(build, 'bench', 'brisvane_bench'), '--benchmark_filter=^DecodeFile',
                    '--benchmark_repetitions=3', '--benchmark_report_aggregates_only=true',
                    '--benchmark_out=' + out, '--benchmark_out_format=json'],
                   env=dict(os.environ, BRISVANE_BENCH_PICTURE=picture), check=True,
                   stdout=subprocess.DEVNULL)
    with open(out) as f:
        for r in json.load(f)['benchmarks']:
            if r.get('aggregate_name') == 'median':
                return r['real_time'] / 1000  # milliseconds
    raise SystemExit('no decode figure')


# The screen the large picture is shown on, and the frame buffers it costs: the program's front
# and back buffer and the presenter's ring of three.
LARGE_SCREEN = (1024, 768)
LARGE_FRAME_BUFFERS = 5


def large_picture_figures(build, program=None):
    program = program or os.path.join(build, 'brisvane')
    with xvfb.Xvfb(*LARGE_SCREEN) as server, \
            tempfile.TemporaryDirectory(prefix='brisvane-bench-large-') as folder:
        report.write_bmp(os.path.join(folder, 'image.bmp'), 6000, 6000)
        escape = escape_after_focus_trips(program, server, folder)
    return [
        ('Escape to exit after 10 focus round trips, 6000x6000 picture (s)', escape, 0.5,
         ('at most', 0.5)),
    ] + first_frame_figures(build, program)


def first_frame_figures(build, program=None):
    """The 9000x9000 picture's first frame against one decode of it, and the peak resident
    memory against the decoded picture plus the frame buffers."""
    program = program or os.path.join(build, 'brisvane')
    with xvfb.Xvfb(*LARGE_SCREEN) as server, \
            tempfile.TemporaryDirectory(prefix='brisvane-bench-large-') as folder:
        report.write_bmp(os.path.join(folder, 'image.bmp'), 9000, 9000)
        decode = one_decode_seconds(build, os.path.join(folder, 'image.bmp'))
        first, peak = first_frame_of_large_picture(program, server, folder)
    decoded = 9000 * 9000 * 4
    frames = LARGE_FRAME_BUFFERS * LARGE_SCREEN[0] * LARGE_SCREEN[1] * 4
    return [
        ('first frame, 9000x9000 picture (s), against one decode', first, decode, 1.1),
        ('peak resident memory (MB), against decoded 9000x9000 + frames',
         peak / 1e6, (decoded + frames) / 1e6, 1.1),
    ]


def sigterm_to_exit(program, server, folder, picture, side):
    """Seconds from SIGTERM to the end of the program, sent once it holds the pixels of the
    side x side picture it is reading (side 0: once its window shows, the picture read)."""
    process = subprocess.Popen([program, picture], cwd=folder, env=server.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and process.poll() is None:
            if side and large_pictures.resident_bytes(process.pid) >= side * side * 4 * 0.9:
                break
            if not side and window_of(server, 'Brisvane'):
                break
            time.sleep(0.01)
        if process.poll() is not None:
            raise SystemExit('%s ended before the signal' % program)
        time.sleep(0.1)  # well into the read
        return seconds_until_ended(process, process.terminate)
    finally:
        killed(process)


def decode_exit_figures(build, program=None):
    """SIGTERM in the middle of reading the largest PNG and TIFF the limits allow (2^28
    pixels), against SIGTERM with a small picture shown."""
    program = program or os.path.join(build, 'brisvane')
    side = 16384
    with xvfb.Xvfb(1024, 768) as server, \
            tempfile.TemporaryDirectory(prefix='brisvane-bench-decode-') as folder:
        small = os.path.join(folder, 'small.png')
        large_pictures.write_large_png(small, 64)
        shown = report.median([sigterm_to_exit(program, server, folder, small, 0) for _ in range(3)])
        rows = []
        for name, write in (('PNG', large_pictures.write_large_png),
                            ('TIFF', large_pictures.write_large_tiff)):
            path = os.path.join(folder, 'large.' + name.lower())
            write(path, side)
            seconds = report.median([sigterm_to_exit(program, server, folder, path, side)
                              for _ in range(3)])
            os.remove(path)
            rows.append(('SIGTERM to exit mid-decode, %dx%d %s (s)' % (side, side, name),
                         seconds, shown, ('at most', 0.5)))
    return rows
