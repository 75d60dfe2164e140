# SPDX-License-Identifier: MIT
"""Where a client's CPU goes, from perf samples of its process while a benchmark measures it:
the frame pass (the rows written into the frame), the panel (its text and glyphs), the
presenter (X Present, xcb, Wayland) and the rest, as shares of the samples. Used by the cost
rows of report.py and wayland_report.py; without perf, or where it may not sample, nothing."""
import os
import re
import shutil
import signal
import subprocess
import tempfile

SAMPLE_HZ = 999
PARTS = ('pass', 'panel', 'presenter', 'rest')

# By symbol first, then by library; the first part that matches takes the sample.
_PASS = re.compile(r'SettleFrame|CopyTileRow|StreamCopy|StreamFill|PlainCopy|PlainFill|TileRun|'
                   r'DrawTiles|CopyRect|FillRect|mem(cpy|move|set)|RunFrame|ComposeBackground|'
                   r'FillFrame|CopyFrame')
_PANEL = re.compile(r'DrawText|Glyph|Text|Layout|^FT_|DrawStatusPanel|BuildStatusText')
_PRESENTER = re.compile(r'Present|Xcb|xcb_|Wayland|wl_|BeginFrame|EndFrame|Shm')
_PANEL_LIBRARY = re.compile(r'libfreetype|libfontconfig|libharfbuzz')
_PRESENTER_LIBRARY = re.compile(r'libxcb|libX11|libXext|libwayland')


def part_of(library, symbol):
    if _PANEL.search(symbol) or _PANEL_LIBRARY.search(library):
        return 'panel'
    if _PASS.search(symbol):
        return 'pass'
    if _PRESENTER.search(symbol) or _PRESENTER_LIBRARY.search(library):
        return 'presenter'
    return 'rest'


class Profile:
    """Samples the process from entry to exit; .shares is then {part: share of the samples},
    or None when nothing could be sampled."""

    def __init__(self, pid):
        self.pid = pid
        self.shares = None
        self._folder = None
        self._perf = None

    def __enter__(self):
        if not shutil.which('perf'):
            return self
        self._folder = tempfile.mkdtemp(prefix='brisvane-profile-')
        self._data = os.path.join(self._folder, 'perf.data')
        self._perf = subprocess.Popen(['perf', 'record', '-q', '-F', str(SAMPLE_HZ), '-p', str(self.pid),
                                       '-o', self._data], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        if not self._perf:
            return False
        try:
            self._perf.send_signal(signal.SIGINT)
            self._perf.wait(timeout=30)
            report = subprocess.run(['perf', 'report', '-i', self._data, '--no-children', '--stdio',
                                     '-q', '--sort', 'dso,sym', '-F', 'overhead,dso,sym'],
                                    capture_output=True, text=True, timeout=120).stdout
            self.shares = shares_of(report)
        except (subprocess.TimeoutExpired, OSError):
            self._perf.kill()
        finally:
            shutil.rmtree(self._folder, ignore_errors=True)
        return False


def shares_of(report):
    """{part: share} from perf report's lines 'overhead% dso [.] symbol'."""
    totals = dict.fromkeys(PARTS, 0.0)
    for line in report.splitlines():
        match = re.match(r'\s*([\d.]+)%\s+(\S+)\s+\[.\]\s+(.*)', line)
        if match:
            totals[part_of(match.group(2), match.group(3).strip())] += float(match.group(1)) / 100
    return totals if sum(totals.values()) > 0 else None


def describe(name, shares, cpu_us):
    """One line: each part's share and its CPU per frame."""
    if not shares:
        return '%s: no profile (perf missing or not allowed)' % name
    return '%s: ' % name + ', '.join('%s %.0f %% (%.0f us)' % (part, 100 * shares[part],
                                                             shares[part] * cpu_us)
                                     for part in PARTS)


def merged(runs):
    """The parts' shares averaged over the runs that have a profile."""
    found = [r for r in runs if r]
    if not found:
        return None
    return {part: sum(r[part] for r in found) / len(found) for part in PARTS}
