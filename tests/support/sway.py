# SPDX-License-Identifier: MIT
"""A headless sway for the tests and benchmarks: wlroots' headless backend and pixman renderer,
one output, a runtime folder of its own, run as an unprivileged user when started as root (sway
refuses root): the existing user BRISVANE_SWAY_USER names, or else nobody; no user is made.
Standard library only.

    with Sway(folder, 1280, 720) as sway:
        subprocess.run(["grim", "shot.png"], env=sway.env)

Raises case_runner.Skip, saying why, where sway cannot start.
"""

import contextlib
import json
import os
import pwd
import shutil
import subprocess
import time

import argparse
import tempfile

import case_runner
from case_runner import Skip, stop_process

DEFAULT_USER = "nobody"  # the compositor's user as root, unless BRISVANE_SWAY_USER names one


def as_user(user):
    """What goes before a command to run it as user (a pwd entry); nothing when user is None."""
    if user is None:
        return []
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups", "--"]


def run_as(user, args, **kwargs):
    """args run as user (a pwd entry), or as ourselves when user is None."""
    return subprocess.Popen(as_user(user) + list(args), **kwargs)


def compositor_checks(name, tools, checks, prefix):
    """The main of a compositor's checks: each of checks(program, folder) in turn, in a fresh
    folder, with --program from the command line; the case name's exit status (SKIP where a
    tool is missing, or setpriv as root)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    program = os.path.abspath(parser.parse_args().program)

    def run():
        missing = [tool for tool in tools if not shutil.which(tool)]
        if os.getuid() == 0 and not shutil.which("setpriv"):
            missing.append("setpriv")
        if missing:
            raise Skip(f"missing {', '.join(missing)}")
        for check in checks:
            folder = tempfile.mkdtemp(prefix=prefix)
            try:
                check(program, folder)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    return case_runner.outcome(name, run)


class CompositorUser:
    """The unprivileged user a compositor runs as when we are root (sway refuses root): the
    existing user BRISVANE_SWAY_USER names, or else nobody. No user is made, so the run leaves
    the user database as it was. user is its pwd entry, None when we are not root (the
    compositor runs as us)."""

    def __init__(self):
        self.user = None

    def take(self, folder):
        """The user (or None), with folder opened to it."""
        if os.getuid() != 0:
            return None
        name = os.environ.get("BRISVANE_SWAY_USER") or DEFAULT_USER
        try:
            self.user = pwd.getpwnam(name)
        except KeyError:
            raise SystemExit(f"sway.py: the user {name} (BRISVANE_SWAY_USER) does not exist") \
                from None
        if self.user.pw_uid == 0:
            raise SystemExit(f"sway.py: BRISVANE_SWAY_USER={name} is root; sway refuses root")
        os.chmod(folder, 0o755)
        return self.user

    def runtime_folder(self, path):
        """Makes path the compositor's XDG_RUNTIME_DIR, private to it: mode 0700, the user's."""
        os.mkdir(path, 0o700)
        os.chmod(path, 0o700)
        if self.user:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def release(self):
        """Nothing to undo: the user was there before the run and stays."""


class Sway:
    """A headless sway with one output; env reaches it (WAYLAND_DISPLAY, SWAYSOCK)."""

    def __init__(self, folder, width, height, image=None):
        self.folder = folder
        self.account = CompositorUser()
        self.user = None
        self.process = None
        self.runtime = os.path.join(folder, "runtime")
        self.width, self.height = width, height
        self.env = {}
        self.image = image

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.user = self.account.take(self.folder)
        self.account.runtime_folder(self.runtime)
        config = os.path.join(self.folder, "sway.config")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 mode {self.width}x{self.height}\n"
                    "default_border none\nxwayland disable\n")
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": self.folder, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.log_path = os.path.join(self.folder, "sway.log")
        with open(self.log_path, "wb") as log:
            self.process = run_as(self.user, ["sway", "-c", config], env=env,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and self.process.poll() is None:
            names = os.listdir(self.runtime)
            display = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc")]
            if display and ipc:
                self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                                WAYLAND_DISPLAY=display[0],
                                SWAYSOCK=os.path.join(self.runtime, ipc[0]))
                self.env.pop("DISPLAY", None)
                self.env.pop("SDL_VIDEODRIVER", None)
                if self.swaymsg("-t", "get_outputs", check=False).returncode == 0:
                    return
            time.sleep(0.1)
        raise Skip(f"sway did not start: {self.log_tail()}")

    def log_tail(self):
        with contextlib.suppress(OSError), open(self.log_path, errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
            errors = [line for line in lines if "ERROR" in line]
            return (errors or lines or ["(no output)"])[-1]
        return "(no log)"

    def swaymsg(self, *args, check=True):
        return subprocess.run(["swaymsg", *args], env=self.env, capture_output=True, text=True,
                              timeout=10, check=check)

    def set_mode(self, width, height):
        self.swaymsg("output", "HEADLESS-1", "mode", f"{width}x{height}")
        self.width, self.height = width, height

    def screenshot(self, output="HEADLESS-1", size=None, scale=None):
        """The output as an Image (the caller's image class, with from_ppm), with the times
        (monotonic, microseconds) grim ran between. size is the output's, when not the first
        one's; scale, where given, is the output's (grim would take the next whole one)."""
        width, height = size or (self.width, self.height)
        started = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
        scaled = ["-s", str(scale)] if scale else []
        png = subprocess.run(["grim", "-o", output, *scaled, "-t", "ppm", "-"], env=self.env,
                             capture_output=True, timeout=20, check=True).stdout
        ended = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
        image = self.image.from_ppm(png)
        if (image.width, image.height) != (width, height):
            raise AssertionError(f"the screenshot is {image.width}x{image.height}, not the "
                                 f"output's {width}x{height}")
        return image, started, ended

    def add_output(self, width, height):
        """A second headless output, to the right of the first; its name (HEADLESS-2)."""
        self.swaymsg("create_output")
        names = [o["name"] for o in json.loads(self.swaymsg("-t", "get_outputs").stdout)]
        name = names[-1]
        self.swaymsg("output", name, "mode", f"{width}x{height}", "position", f"{self.width}", "0")
        return name

    def views(self):
        """Every window in sway's tree, as the dicts of swaymsg -t get_tree."""
        found, nodes = [], [json.loads(self.swaymsg("-t", "get_tree").stdout)]
        while nodes:
            node = nodes.pop()
            if node.get("pid") is not None:
                found.append(node)
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def key(self, name):
        # wtype's keyboard appears with its first key; the pause lets the program bind it first.
        subprocess.run(["wtype", "-s", "300", "-k", name], env=self.env, timeout=10, check=True)

    def stop(self):
        try:
            if self.process is not None:
                stop_process(self.process)
                self.process = None
            shutil.rmtree(self.runtime, ignore_errors=True)
        finally:
            self.account.release()


