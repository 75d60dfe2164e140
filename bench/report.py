#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark of Brisvane and prints one table: figure, value, baseline, ratio, target,
met. The headless figures come from brisvane_bench (Google Benchmark, CPU time, median of
repetitions); presentation, pacing and memory come from the real program and present_loop on a
private Xvfb, each measured over the same steady window after a warm-up.

Usage: report.py BUILD_DIR [wayland | --rates | --decode | --cost [x11 | wayland | large]]
(scripts/bench builds BUILD_DIR first; "wayland" gives the Wayland rows alone, from
wayland_report.py; --rates the table of refresh rates alone; --decode the rows of SIGTERM in
the middle of a large picture's read alone; --cost the frame's cost with a tiled picture and a
photo at 1920x1080 and 3840x2160 against present_loop and wayland_loop, and the 9000x9000
picture's first frame and memory, or one of those three parts)
"""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
from case_runner import stop_process  # noqa: E402
import screen  # noqa: E402
import frame_log  # noqa: E402  the frame log's one parser
import large_pictures  # noqa: E402  the large PNG and TIFF the tests read too
import xvfb  # noqa: E402  the one Xvfb starter of the tests and benchmarks
import wayland_report  # noqa: E402  the Wayland rows, under a headless sway
import large_report  # noqa: E402  the large pictures' rows
import profile_split  # noqa: E402  where a client's CPU goes

SCREEN = (1920, 1080)
WARM_UP_S = 3.0     # startup and the first load are not part of any figure
WINDOW_S = 8.0      # the steady window each X11 figure is measured over
RUNS = 3            # each X11 program runs this often, alternating; the median counts


class Gradient:
    """Shifted colour gradients, for screen.write_bmp24: a picture no tiling can pass for
    another, each row made when asked for."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self._base = bytearray()
        for x in range(width + 256):
            self._base += bytes(((x * 7) & 0xFF, (x * 3) & 0xFF, x & 0xFF))

    def row(self, y):
        start = ((self.height - 1 - y) % 256) * 3  # counted from the bottom row, as stored
        return bytes(self._base[start:start + self.width * 3])


def write_bmp(path, width, height):
    """A 24-bit picture of shifted colour gradients."""
    screen.write_bmp24(path, Gradient(width, height))


# ---- Headless: frame and load ----------------------------------------------------------------

def headless_figures(build):
    program = os.path.join(build, 'bench', 'brisvane_bench')
    out = os.path.join(build, 'bench', 'headless.json')
    # Repetitions interleaved at random, so that a busy spell of the machine falls on figures
    # and baselines alike.
    subprocess.run([program, '--benchmark_filter=^(Frame|Load|ReadPicture)', '--benchmark_repetitions=7', '--benchmark_enable_random_interleaving=true',
                    '--benchmark_report_aggregates_only=true',
                    '--benchmark_format=json', '--benchmark_out=' + out,
                    '--benchmark_out_format=json'], check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        results = json.load(f)['benchmarks']
    median = {}
    for r in results:
        if r.get('aggregate_name') == 'median':
            if r.get('error_occurred'):
                raise SystemExit('benchmark failed: %s: %s' % (r['run_name'], r.get('error_message')))
            median[r['run_name']] = r['cpu_time']  # microseconds
    rows = []
    for w, h in ((1920, 1080), (3840, 2160)):
        base = median['FrameBaseline/width:%d/height:%d' % (w, h)]
        for panel, name, target in ((0, 'hidden', 1.5), (1, 'shown', 2.0)):
            value = median['Frame/width:%d/height:%d/panel:%d/tiled:0' % (w, h, panel)]
            rows.append(('frame %dx%d, panel %s (us, CPU)' % (w, h, name), value, base, target))
        for panel, name in ((0, 'hidden'), (1, 'shown')):
            value = median['Frame/width:%d/height:%d/panel:%d/tiled:1' % (w, h, panel)]
            rows.append(('frame %dx%d tiled 173x117, panel %s (us, CPU)' % (w, h, name), value,
                         base, None))
    load_base = median['LoadBaseline/width:1920/height:1080']
    rows.append(('load 1920x1080 picture (us, CPU)', median['Load/width:1920/height:1080'],
                 load_base, 4.0))
    rows.append(('load 1x1 picture, 2.08M tiles (us, CPU)', median['Load/width:1/height:1'],
                 load_base, 10.0))
    rows.append(('load 100x100 picture (us, CPU; own baseline)', median['Load/width:100/height:100'],
                 median['LoadBaseline/width:100/height:100'], None))
    rows.append(('  (1x1 against its own baseline)', median['Load/width:1/height:1'],
                 median['LoadBaseline/width:1/height:1'], None))
    bitmap_read = median['ReadPicture/format:0']
    rows.append(('read 1920x1080 PNG, against the bitmap (us, CPU)', median['ReadPicture/format:1'],
                 bitmap_read, None))
    rows.append(('read 1920x1080 JPEG, against the bitmap (us, CPU)',
                 median['ReadPicture/format:2'], bitmap_read, None))
    return rows


# ---- X11: presentation, pacing, memory ---------------------------------------------------------

def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds (schedstat's first field)."""
    total = 0
    for task in os.listdir('/proc/%d/task' % pid):
        try:
            with open('/proc/%d/task/%s/schedstat' % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def peak_resident_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


@contextlib.contextmanager
def warmed_up(command, env, folder):
    """Starts the command and hands it over once the warm-up is past; stops it afterwards."""
    process = subprocess.Popen(command, cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(WARM_UP_S)
        if process.poll() is not None:
            raise SystemExit('%s ended early' % command[0])
        yield process
    finally:
        stop_process(process, grace=10, group=False)


def measure(command, display, folder):
    """Runs the command on the display, with a frame log, over the warm-up and the window."""
    log = os.path.join(folder, 'frames-%d.log' % time.monotonic_ns())
    env = dict(os.environ, DISPLAY=display, BRISVANE_FRAME_LOG=log)
    with warmed_up(command, env, folder) as process:
        start_cpu, start_us = cpu_ns(process.pid), time.monotonic_ns() // 1000
        time.sleep(WINDOW_S)
        end_cpu, end_us = cpu_ns(process.pid), time.monotonic_ns() // 1000
        peak = peak_resident_kib(process.pid)
    stamps = [frame[0] for frame in read_frames(log)]
    inside = [t for t in stamps if start_us <= t <= end_us]
    if len(inside) < 2:
        raise SystemExit('%s presented no frames' % command[0])
    seconds = (end_us - start_us) / 1e6
    # Frames in each whole second of the window, one second after another.
    seconds_counted = [sum(1 for t in inside if start_us + k * 1000000 <= t < start_us + (k + 1) * 1000000)
                       for k in range(int(seconds))]
    return {
        'frames': len(inside),
        'fps': len(inside) / seconds,
        'fewest_in_a_second': min(seconds_counted),
        'most_in_a_second': max(seconds_counted),
        'cpu_per_frame_us': (end_cpu - start_cpu) / 1000 / len(inside),
        'cpu_share': (end_cpu - start_cpu) / 1e9 / seconds,
        'peak_kib': peak,
    }


def read_frames(path):
    """The frame log's frames (tests/support/frame_log.py's Frame tuples)."""
    return frame_log.read(path).frames


class BusyLoops:
    """Two processes that spin for as long as the block runs, one a core here."""

    def __enter__(self):
        self.loops = [subprocess.Popen([sys.executable, '-c', 'while True: pass'])
                      for _ in range(2)]
        return self

    def __exit__(self, *exc):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def present_run(command, server, folder, seconds, busy=False, keys=0, profile=False):
    """Runs the command for warm-up plus seconds; returns its frames in the window, the
    client's and the server's CPU per frame (us), for each key sent (Shift, which only toggles
    the panel) the time xdotool returned, and with profile the split of the client's samples
    over the window (profile_split.py)."""
    log = os.path.join(folder, 'present-%d.log' % time.monotonic_ns())
    env = dict(server.env, BRISVANE_FRAME_LOG=log)
    sent = []
    with warmed_up(command, env, folder) as process, \
            profile_split.Profile(process.pid) if profile else contextlib.nullcontext() as sampled:
        with BusyLoops() if busy else contextlib.nullcontext():
            start_client, start_server = cpu_ns(process.pid), cpu_ns(server.pid)
            start_us = time.monotonic_ns() // 1000
            if keys:
                for _ in range(keys):
                    time.sleep(seconds / keys * 0.9)
                    subprocess.run(['xdotool', 'key', 'Shift_L'], env=server.env, check=True)
                    sent.append(time.monotonic_ns() // 1000)
                time.sleep(max(0.0, seconds - (time.monotonic_ns() // 1000 - start_us) / 1e6))
            else:
                time.sleep(seconds)
            end_client, end_server = cpu_ns(process.pid), cpu_ns(server.pid)
            end_us = time.monotonic_ns() // 1000
    frames = [f for f in read_frames(log) if start_us <= f[0] <= end_us]
    count = max(len(frames), 1)
    return {
        'frames': frames,
        'share': frame_log.consecutive_share(frames),
        'client_us': (end_client - start_client) / 1000 / count,
        'server_us': (end_server - start_server) / 1000 / count,
        'sent': sent,
        'all': read_frames(log),
        'profile': sampled.shares if profile else None,
    }


def key_latency(run):
    """For each frame that a key press came in before: refreshes from the press reaching the
    program to that frame on the screen, and from the frame going out to the screen."""
    frames = [f for f in run['all'] if f[3] is not None]
    shown = [f for f in frames if f.mode != frame_log.SKIP]
    refresh = (shown[-1][3] - shown[0][3]) / (shown[-1][1] - shown[0][1])
    keyed = [f for f in frames if f[4] is not None]
    return ([(f[3] - f[4]) / refresh for f in keyed], [(f[3] - f[0]) / refresh for f in keyed],
            refresh)


def present_figures(build):
    """X Present at 1920x1080 under Xvfb: consecutive refreshes over 3,600 frames idle and
    under two busy loops, client and server CPU per frame, against present_loop presenting
    the same way; and the key-to-screen latency."""
    width, height = SCREEN
    seconds = 3600 / 60.0
    with xvfb.Xvfb(width, height) as server, \
            tempfile.TemporaryDirectory(prefix='brisvane-bench-') as folder:
        write_bmp(os.path.join(folder, 'image.bmp'), width, height)
        program = [os.path.join(build, 'brisvane')]
        loop = [os.path.join(build, 'bench', 'present_loop')]
        idle_loop = present_run(loop, server, folder, seconds)
        idle_program = present_run(program, server, folder, seconds)
        busy_loop = present_run(loop, server, folder, seconds, busy=True)
        busy_program = present_run(program, server, folder, seconds, busy=True)
        keyed = present_run(program, server, folder, 10.0, keys=20)
    to_screen, queued, refresh = key_latency(keyed)
    raw = {'idle_loop': idle_loop, 'idle_program': idle_program, 'busy_loop': busy_loop,
           'busy_program': busy_program, 'keys': {'to_screen': to_screen, 'queued': queued,
                                                  'refresh_us': refresh}}
    for run in (idle_loop, idle_program, busy_loop, busy_program, keyed):
        run.pop('all')
        run['frames'] = len(run['frames'])
    if not to_screen:
        raise SystemExit('no frame after a key press was marked in the frame log')
    return [
        ('present: consecutive MSC, idle (%)', 100 * idle_program['share'],
         100 * idle_loop['share'], ('at least', 99.9 / 100)),
        ('present: consecutive MSC, 2 busy loops (%)', 100 * busy_program['share'],
         100 * busy_loop['share'], ('at least', 99.0 / 100)),
        ('present: client CPU per frame (us)', idle_program['client_us'],
         idle_loop['client_us'], 1.3),
        ('present: Xvfb CPU per frame (us)', idle_program['server_us'],
         idle_loop['server_us'], 1.0),
        ('key to screen, median (refreshes)', median(to_screen), 1.0, None),
        ('key to screen, most (refreshes)', max(to_screen), 1.0, None),
        # Two refreshes; the time a frame goes out and the server's UST differ by a fraction
        # of a millisecond.
        ('frame out to screen, most (refreshes)', max(queued), 1.0, ('at most', 2.05)),
    ], raw


# The refresh rates the pacing is measured at: the server's vertical-blank clock set with
# -fakescreenfps, the screen's size, and the least share of frames on consecutive refreshes.
RATES = ((1920, 1080, 60, 0.999), (1920, 1080, 144, 0.999), (1920, 1080, 240, 0.99),
         (3840, 2160, 120, 0.99))
RATE_WINDOW_S = 10.0


def rate_figures(build):
    """At each rate of RATES, on a server of that size and clock: the program's and
    present_loop's frames per second and share on consecutive MSC, side by side, and the
    client's and the server's CPU per frame against present_loop's."""
    rows = []
    for width, height, hertz, least in RATES:
        name = '%dx%d at %d Hz' % (width, height, hertz)
        with xvfb.Xvfb(width, height, args=('-fakescreenfps', str(hertz))) as server, \
                tempfile.TemporaryDirectory(prefix='brisvane-bench-') as folder:
            write_bmp(os.path.join(folder, 'image.bmp'), width, height)
            loop = present_run([os.path.join(build, 'bench', 'present_loop')], server, folder,
                               RATE_WINDOW_S)
            program = present_run([os.path.join(build, 'brisvane')], server, folder,
                                  RATE_WINDOW_S)
        for run in (loop, program):
            run['fps'] = len(frame_log.shown(run['frames'])) / RATE_WINDOW_S
        rows += [
            ('%s: frames a second' % name, program['fps'], float(hertz), ('range', 0.995, 1.005)),
            ('%s: present_loop frames a second' % name, loop['fps'], float(hertz), None),
            ('%s: consecutive MSC (%%)' % name, 100 * program['share'], 100 * loop['share'],
             ('at least', least)),
            ('%s: client CPU per frame (us)' % name, program['client_us'], loop['client_us'], 1.3),
            ('%s: Xvfb CPU per frame (us)' % name, program['server_us'], loop['server_us'], None),
        ]
    return rows


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2


# The frame's cost: a picture smaller than the screen, tiled over it, and one of a photo's size,
# larger than either screen, at both sizes; each program runs COST_RUNS times, alternating with
# present_loop, and the medians count.
COST_PICTURES = (('tiled', 200, 150), ('photo', 4000, 3000))
COST_SIZES = ((1920, 1080), (3840, 2160))
COST_HERTZ = 144  # the faster rate the 3840x2160 pacing is measured at
COST_WINDOW_S = 6.0
COST_RUNS = 2
# Client CPU per frame at most this many times the floor client's, by picture kind.
COST_TARGETS = {'tiled': 0.8, 'photo': 1.05}


# The split of each cost row's client CPU (frame pass, panel, presenter, rest), printed after
# the table: (row name, [(client, shares, CPU per frame)]).
PROFILES = []


def interleaved(server, folder, commands, seconds):
    """Each command's present_run, alternating, COST_RUNS times; the last run of each is
    profiled."""
    runs = [[] for _ in commands]
    for index in range(COST_RUNS):
        for command, kept in zip(commands, runs):
            kept.append(present_run(command, server, folder, seconds,
                                    profile=index == COST_RUNS - 1))
    return runs


def note_profiles(name, clients):
    """Keeps the split of each (client name, runs) for the lines after the table."""
    PROFILES.append((name, [(client, profile_split.merged([r.get('profile') for r in runs]),
                             median([r['client_us'] for r in runs])) for client, runs in clients]))


def cost_figures(build):
    """X11 rows of the frame's cost: client CPU per frame against present_loop for each picture
    kind and screen size, then at 3840x2160 and COST_HERTZ the share of frames on the next
    refresh against present_loop's."""
    program = [os.path.join(build, 'brisvane')]
    loop = [os.path.join(build, 'bench', 'present_loop')]
    rows = []
    for width, height in COST_SIZES:
        with xvfb.Xvfb(width, height) as server:
            for kind, picture_width, picture_height in COST_PICTURES:
                with tempfile.TemporaryDirectory(prefix='brisvane-bench-cost-') as folder:
                    write_bmp(os.path.join(folder, 'image.bmp'), picture_width, picture_height)
                    programs, loops = interleaved(server, folder, (program, loop), COST_WINDOW_S)
                name = 'x11 %dx%d %s' % (width, height, kind)
                rows.append((name + ': client CPU per frame (us)',
                             median([r['client_us'] for r in programs]),
                             median([r['client_us'] for r in loops]), COST_TARGETS[kind]))
                note_profiles(name, (('brisvane', programs), ('present_loop', loops)))
    width, height = COST_SIZES[-1]
    with xvfb.Xvfb(width, height, args=('-fakescreenfps', str(COST_HERTZ))) as server:
        for kind, picture_width, picture_height in COST_PICTURES:
            with tempfile.TemporaryDirectory(prefix='brisvane-bench-cost-') as folder:
                write_bmp(os.path.join(folder, 'image.bmp'), picture_width, picture_height)
                programs, loops = interleaved(server, folder, (program, loop), COST_WINDOW_S)
            rows.append(('x11 %dx%d %d Hz %s: next refresh (%%)' % (width, height, COST_HERTZ, kind),
                         100 * median([r['share'] for r in programs]),
                         100 * median([r['share'] for r in loops]), ('points', 1.0)))
    return rows


def x11_figures(build):
    width, height = SCREEN
    server = xvfb.Xvfb(width, height)
    display = server.display
    try:
        with tempfile.TemporaryDirectory(prefix='brisvane-bench-') as folder:
            write_bmp(os.path.join(folder, 'image.bmp'), width, height)
            program = [os.path.join(build, 'brisvane')]
            loop = [os.path.join(build, 'bench', 'present_loop')]
            runs_program, runs_loop = [], []
            for _ in range(RUNS):
                runs_loop.append(measure(loop, display, folder))
                runs_program.append(measure(program, display, folder))
    finally:
        server.stop()
    program_cpu = median([r['cpu_per_frame_us'] for r in runs_program])
    loop_cpu = median([r['cpu_per_frame_us'] for r in runs_loop])
    fps = median([r['fps'] for r in runs_program])
    fewest = min(r['fewest_in_a_second'] for r in runs_program)
    most = max(r['most_in_a_second'] for r in runs_program)
    share = median([r['cpu_share'] for r in runs_program])
    peak = max(r['peak_kib'] for r in runs_program) * 1024
    # Background as large as the screen, plus the two buffers of the flipping chain.
    pixels = width * height * 3
    allowed = 4 * pixels + 40 * 1000 * 1000
    return [
        ('present %dx%d, CPU per frame (us)' % SCREEN, program_cpu, loop_cpu, 1.3),
        ('pacing: frames per second, mean', fps, 60.0, ('range', 59.0 / 60, 61.0 / 60)),
        ('pacing: fewest frames in a whole second', float(fewest), 60.0, ('range', 59.0 / 60, 61.0 / 60)),
        ('pacing: most frames in a whole second', float(most), 60.0, ('range', 59.0 / 60, 61.0 / 60)),
        ('pacing: CPU share of one core', share, 1.0, 0.5),
        ('peak resident memory (MB)', peak / 1e6, allowed / 1e6, 1.0),
    ], {'program': runs_program, 'loop': runs_loop}


def machine():
    model, cores = '?', os.cpu_count()
    try:
        out = subprocess.run(['lscpu'], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith('Model name:'):
                model = line.split(':', 1)[1].strip()
    except OSError:
        pass
    return '%s, %s cores' % (model, cores)


def print_table(rows):
    print('%-48s %12s %12s %8s %10s  %s' % ('figure', 'value', 'baseline', 'ratio', 'target', 'met?'))
    unmet = 0
    for name, value, base, target in rows:
        ratio = value / base if base else float('nan')
        if target is None:
            shown, met = '-', ''
        elif isinstance(target, tuple) and target[0] == 'at least':
            # Of the value itself (a share), not of its ratio to the baseline.
            shown = '>= %.3f' % target[1]
            met = 'yes' if value / 100 >= target[1] else 'NO'
        elif isinstance(target, tuple) and target[0] == 'points':
            # Shares in per cent: at most that many points under the baseline's.
            shown = '>= -%.1f pt' % target[1]
            met = 'yes' if value >= base - target[1] else 'NO'
        elif isinstance(target, tuple) and target[0] == 'at most':
            shown = '<= %.1f' % target[1]
            met = 'yes' if value <= target[1] else 'NO'
        elif isinstance(target, tuple):
            shown = '%.3f-%.3f' % target[1:]
            met = 'yes' if target[1] <= ratio <= target[2] else 'NO'
        else:
            shown = '<= %.2f' % target
            met = 'yes' if ratio <= target else 'NO'
        unmet += met == 'NO'
        print('%-48s %12.1f %12.1f %8.3f %10s  %s' % (name, value, base, ratio, shown, met))
    return unmet


def print_profiles(profiles):
    """The split of each cost row's client CPU per frame, one line a client."""
    if profiles:
        print('where the client CPU goes (perf samples of the last run of each, %d Hz):'
              % profile_split.SAMPLE_HZ)
    for name, clients in profiles:
        for client, shares, cpu_us in clients:
            print('  ' + profile_split.describe('%s, %s' % (name, client), shares, cpu_us))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/bench')
    if sys.argv[2:] == ['--rates']:  # the rate table alone
        print('machine: %s; load %.1f; %s' % (machine(), os.getloadavg()[0],
                                             time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())))
        print_table(rate_figures(build))
        return
    if sys.argv[2:3] == ['--cost']:
        parts = sys.argv[3:] or ['x11', 'wayland', 'large']
        print('machine: %s; load %.2f; %s' % (machine(), os.getloadavg()[0],
                                              time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())))
        rows = []
        if 'x11' in parts:
            rows += cost_figures(build)
        if 'wayland' in parts:
            rows += wayland_report.cost_figures(build, cpu_ns, write_bmp, COST_SIZES,
                                                COST_PICTURES, COST_TARGETS) or []
        if 'large' in parts:
            rows += large_report.first_frame_figures(build)
        print('load at the end %.2f' % os.getloadavg()[0])
        print_table(rows)
        print_profiles(PROFILES + wayland_report.PROFILES)
        return
    if sys.argv[2:] == ['--decode']:
        print('machine: %s; load %.1f; %s' % (machine(), os.getloadavg()[0],
                                             time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())))
        print_table(large_report.decode_exit_figures(build))
        return
    only_wayland = sys.argv[2:] == ['wayland']
    rows = [] if only_wayland else headless_figures(build)
    have_xvfb = subprocess.run(['sh', '-c', 'command -v Xvfb'], stdout=subprocess.DEVNULL).returncode == 0
    if only_wayland:
        pass  # the X11 rows left out on request
    elif have_xvfb:
        x11_rows, raw = x11_figures(build)
        rows += x11_rows
        with open(os.path.join(build, 'bench', 'x11.json'), 'w') as f:
            json.dump(raw, f, indent=1)
        present_rows, raw = present_figures(build)
        rows += present_rows + rate_figures(build) + cost_figures(build)
        rows += large_report.large_picture_figures(build)
        rows += large_report.decode_exit_figures(build)
        with open(os.path.join(build, 'bench', 'present.json'), 'w') as f:
            json.dump(raw, f, indent=1)
    else:
        print('Xvfb is not installed: presentation, pacing and memory left out')
    wayland_rows, raw = wayland_report.wayland_figures(build, cpu_ns, write_bmp)
    if wayland_rows:
        rows += wayland_rows
        rows += wayland_report.cost_figures(build, cpu_ns, write_bmp, COST_SIZES,
                                            COST_PICTURES, COST_TARGETS) or []
        with open(os.path.join(build, 'bench', 'wayland.json'), 'w') as f:
            json.dump(raw, f, indent=1)
    print('machine: %s; %s' % (machine(), time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())))
    unmet = print_table(rows)
    print('%d of the targets not met' % unmet if unmet else 'all targets met')


if __name__ == '__main__':
    main()
