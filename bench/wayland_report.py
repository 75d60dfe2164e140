# SPDX-License-Identifier: MIT
"""The Wayland rows of scripts/bench: the program's own Wayland window against bench/wayland_loop
(one full-screen copy per frame callback) under a headless sway at 1920x1080, in interleaved
runs after a warm-up: frames per second, the share of frame intervals within 0.5-1.5
refreshes, the client's and sway's CPU per frame. Used by report.py."""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
import case_runner  # noqa: E402
from case_runner import stop_process  # noqa: E402
import frame_log  # noqa: E402
import profile_split  # noqa: E402
import sway as sway_session  # noqa: E402

WARM_UP_S = 3.0
WINDOW_S = 30.0
RUNS = 2


def output_refresh_hz(sway):
    outputs = json.loads(sway.swaymsg('-t', 'get_outputs').stdout)
    refresh = outputs[0].get('current_mode', {}).get('refresh', 0)
    return refresh / 1000.0 if refresh else 60.0


def frame_times(path):
    return [frame.out_us for frame in frame_log.read(path).frames]


def run(command, sway, folder, cpu_ns, seconds, profile=False):
    log = os.path.join(folder, 'wayland-%d.log' % time.monotonic_ns())
    env = dict(sway.env, BRISVANE_FRAME_LOG=log)
    process = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(WARM_UP_S)
        if process.poll() is not None:
            raise SystemExit('%s ended early' % command[0])
        start_client, start_server = cpu_ns(process.pid), cpu_ns(sway.process.pid)
        start_us = time.monotonic_ns() // 1000
        with profile_split.Profile(process.pid) if profile else contextlib.nullcontext() as sampled:
            time.sleep(seconds)
        end_client, end_server = cpu_ns(process.pid), cpu_ns(sway.process.pid)
        end_us = time.monotonic_ns() // 1000
    finally:
        stop_process(process, grace=10, group=False)
    times = [t for t in frame_times(log) if start_us <= t <= end_us]
    count = max(len(times), 1)
    return {'frames': len(times), 'fps': len(times) / ((end_us - start_us) / 1e6),
            'intervals_us': [b - a for a, b in zip(times, times[1:])],
            'client_us': (end_client - start_client) / 1000 / count,
            'server_us': (end_server - start_server) / 1000 / count,
            'profile': sampled.shares if profile else None}


def in_band_share(runs, period_us):
    intervals = [i for r in runs for i in r['intervals_us']]
    inside = sum(1 for i in intervals if 0.5 * period_us <= i <= 1.5 * period_us)
    return inside / len(intervals) if intervals else float('nan')


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def wayland_figures(build, cpu_ns, write_bmp):
    """The rows, and the raw runs; None when sway cannot run here (the reason is printed)."""
    with tempfile.TemporaryDirectory(prefix='brisvane-bench-wayland-') as folder:
        write_bmp(os.path.join(folder, 'image.bmp'), 1920, 1080)
        try:
            with sway_session.Sway(folder, 1920, 1080) as sway:
                refresh = output_refresh_hz(sway)
                program = [os.path.join(build, 'brisvane')]
                loop = [os.path.join(build, 'bench', 'wayland_loop')]
                programs, loops = [], []
                for _ in range(RUNS):
                    loops.append(run(loop, sway, folder, cpu_ns, WINDOW_S))
                    programs.append(run(program, sway, folder, cpu_ns, WINDOW_S))
        except case_runner.Skip as skipped:
            print('Wayland rows left out: %s' % skipped)
            return None, None
    period_us = 1e6 / refresh
    fps = median([r['fps'] for r in programs])
    loop_fps = median([r['fps'] for r in loops])
    share, loop_share = in_band_share(programs, period_us), in_band_share(loops, period_us)
    for r in programs + loops:
        r['intervals_us'] = len(r['intervals_us'])
    rows = [
        ('wayland: frames per second', fps, refresh, ('range', 0.99, 1.01)),
        ('wayland: frames per second, wayland_loop', loop_fps, refresh, None),
        ('wayland: intervals in 0.5-1.5 refreshes (%)', 100 * share, 100 * loop_share,
         ('at least', 0.995)),
        ('wayland: client CPU per frame (us)', median([r['client_us'] for r in programs]),
         median([r['client_us'] for r in loops]), 1.3),
        ('wayland: sway CPU per frame (us)', median([r['server_us'] for r in programs]),
         median([r['server_us'] for r in loops]), None),
    ]
    return rows, {'refresh_hz': refresh, 'program': programs, 'loop': loops}


COST_WINDOW_S = 6.0


# The split of each cost row's client CPU, as report.py prints it after the table.
PROFILES = []


def cost_figures(build, cpu_ns, write_bmp, sizes, pictures, targets):
    """The frame's cost on Wayland: client CPU per frame against wayland_loop for each picture
    kind (name, width, height) at each size, in RUNS interleaved runs, against the kind's
    target ratio; None when sway cannot run here."""
    program = [os.path.join(build, 'brisvane')]
    loop = [os.path.join(build, 'bench', 'wayland_loop')]
    rows = []
    for width, height in sizes:
        with tempfile.TemporaryDirectory(prefix='brisvane-bench-wayland-cost-') as folder:
            try:
                with sway_session.Sway(folder, width, height) as sway:
                    for kind, picture_width, picture_height in pictures:
                        write_bmp(os.path.join(folder, 'image.bmp'), picture_width, picture_height)
                        programs, loops = [], []
                        for index in range(RUNS):
                            last = index == RUNS - 1  # profiled
                            programs.append(run(program, sway, folder, cpu_ns, COST_WINDOW_S, last))
                            loops.append(run(loop, sway, folder, cpu_ns, COST_WINDOW_S, last))
                        name = 'wayland %dx%d %s' % (width, height, kind)
                        rows.append((name + ': client CPU per frame (us)',
                                     median([r['client_us'] for r in programs]),
                                     median([r['client_us'] for r in loops]), targets[kind]))
                        PROFILES.append((name, [
                            (client, profile_split.merged([r['profile'] for r in runs]),
                             median([r['client_us'] for r in runs]))
                            for client, runs in (('brisvane', programs), ('wayland_loop', loops))]))
            except case_runner.Skip as skipped:
                print('Wayland cost rows left out: %s' % skipped)
                return None
    return rows
