#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whether a test run left the machine as it found it: the user and group databases (with
the backups that useradd and userdel leave beside them) unchanged, and none of the programs
the stages start (X servers, compositors, XScreenSaver, Wine, the program) left running on its
own. Standard library only.

    machine.py snapshot FILE   notes the databases and the time, in FILE
    machine.py check FILE      exit status 1, saying what, when the databases differ from
                               FILE or such a process was orphaned (its parent is init) since

A process left behind is told by its parent: whatever a stage starts and fails to end is
taken over by init. Another person's run on the same machine that leaks the same programs at
the same time would be counted too; on a machine of its own (CI) nothing else runs."""

import hashlib
import json
import os
import sys
import time

DATABASES = ("/etc/passwd", "/etc/passwd-", "/etc/group", "/etc/group-", "/etc/shadow",
             "/etc/shadow-", "/etc/gshadow", "/etc/gshadow-")
# The names (as /proc/PID/comm has them, 15 characters at most) of what the stages start.
PROGRAMS = {"Xvfb", "Xwayland", "sway", "swaybg", "weston", "xscreensaver", "xscreensaver-gf",
            "xscreensaver-sy", "xscreensaver-au", "brisvane", "brisvane.exe", "wineserver",
            "openbox", "wine", "wine64", "wine64-preloader", "grim", "wtype"}


def digests():
    found = {}
    for path in DATABASES:
        try:
            with open(path, "rb") as f:
                found[path] = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            found[path] = None  # absent, or not ours to read
    return found


def ticks_now():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0]) * os.sysconf("SC_CLK_TCK")


def orphans_since(ticks):
    """(pid, name) of the stages' programs whose parent is init, started after ticks."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        parent, state, started = int(fields[1]), fields[0], int(fields[19])
        if name in PROGRAMS and parent == 1 and state not in "ZX" and started > ticks:
            found.append((int(pid), name))
    return found


def main(argv):
    if len(argv) != 3 or argv[1] not in ("snapshot", "check"):
        print("usage: machine.py snapshot|check FILE", file=sys.stderr)
        return 2
    if argv[1] == "snapshot":
        with open(argv[2], "w") as f:
            json.dump({"databases": digests(), "ticks": ticks_now()}, f)
        return 0
    with open(argv[2]) as f:
        before = json.load(f)
    changed = [path for path, digest in digests().items()
               if digest != before["databases"].get(path)]
    # A few seconds for what is ending by itself: Wine's server outlives its last client by 3.
    deadline = time.monotonic() + 10
    left = orphans_since(before["ticks"])
    while left and time.monotonic() < deadline:
        time.sleep(0.5)
        left = orphans_since(before["ticks"])
    for path in changed:
        print(f"brisvane machine: {path} changed during the run")
    for pid, name in left:
        print(f"brisvane machine: {name} (process {pid}) was left running")
    return 1 if changed or left else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
