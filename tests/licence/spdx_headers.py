#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every source file of the tree says its licence in its first lines, as
"SPDX-License-Identifier: MIT": code, build lists, scripts, resources and the files the build
fills in. Data (pictures, fuzz inputs) and prose (README, LICENSE, the usage text, the
changelog) are left out.

    spdx_headers.py SOURCE_DIR

Exit code 0 when every source file has the line, 1 when one lacks it (each is named)."""

import os
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".py", ".sh", ".cmake", ".rc", ".manifest", ".supp",
                   ".in")
SCRIPT_FOLDERS = ("scripts", ".ci")  # their programs have no suffix
MARK = "SPDX-License-Identifier: MIT"


def tree_files(top):
    """The files of the checkout, new ones not yet added included: git's list where there is
    one (less what it ignores), else every file outside the build trees."""
    try:
        listing = subprocess.run(["git", "-C", top, "ls-files", "-z", "--cached", "--others",
                                  "--exclude-standard"], check=True,
                                 capture_output=True).stdout.decode()
        return [name for name in listing.split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, subfolders, names in os.walk(top):
            subfolders[:] = [s for s in subfolders if s not in (".git", "build")]
            found += [os.path.relpath(os.path.join(folder, n), top) for n in names]
        return found


def is_source(name):
    base = os.path.basename(name)
    if base == "CMakeLists.txt" or base.endswith(SOURCE_SUFFIXES):
        return True
    return name.split("/")[0] in SCRIPT_FOLDERS and "." not in base


def main():
    top = sys.argv[1]
    missing = []
    for name in sorted(tree_files(top)):
        path = os.path.join(top, name)
        if not is_source(name) or not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            head = [source.readline() for _ in range(3)]
        if not any(MARK in line for line in head):
            missing.append(name)
    for name in missing:
        print(f"no '{MARK}' in the first three lines of {name}")
    print(f"{'FAIL' if missing else 'PASS'} spdx_headers")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
