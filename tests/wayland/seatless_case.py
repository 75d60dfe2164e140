#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Wayland compositor without a seat (tests/wayland/seatless_compositor.c) is refused before
SDL starts, with its reason on standard error and status 1, not a crash.

    seatless_case.py --program build/test/brisvane --compositor build/test/.../seatless_compositor
"""
import argparse
import os
import subprocess
import sys
import tempfile

WANTED = "brisvane: the Wayland compositor offers no seat (no keyboard)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="brisvane-seatless-") as runtime:
        os.chmod(runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-seatless")
        compositor = subprocess.Popen([args.compositor, "wayland-seatless"], env=env,
                                      stdout=subprocess.PIPE, text=True)
        try:
            if compositor.stdout.readline().strip() != "ready":
                print("the seatless compositor did not start")
                return 1
            done = subprocess.run([args.program], cwd=runtime, env=env, capture_output=True,
                                  text=True, timeout=30, stdin=subprocess.DEVNULL)
        finally:
            compositor.kill()
            compositor.wait()
    lines = done.stderr.splitlines()
    if done.returncode != 1 or WANTED not in lines:
        print(f"status {done.returncode}, standard error: {done.stderr!r}; wanted status 1 "
              f"and {WANTED!r}")
        return 1
    print(f"refused with status 1: {WANTED}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
