#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the Windows build ships, checked without running it: the resources of brisvane.exe
(read back with mingw-w64's windres) and the contents of the zip. Run by scripts/test-windows:

    package_checks.py --exe PATH --windres PATH --version X.Y.Z --zip PATH

Exit code 0 when every check passes, 1 when one fails."""

import argparse
import re
import subprocess
import sys
import zipfile


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def resources(options, failures):
    """The icon (a group of several sizes, 16 and 256 among them), a version resource whose
    numbers and text are the build's version, and a manifest declaring per-monitor DPI
    awareness with the older element as fallback."""
    listing = subprocess.run([options.windres, "-J", "coff", "-O", "rc", "-i", options.exe],
                             check=True, capture_output=True, text=True).stdout
    group = re.search(r"RT_GROUP_ICON \*/\s*BEGIN\s*0, 1, (\d+),(.*?)END", listing, re.S)
    check(group is not None, "no icon group", failures)
    if group:
        sizes = sorted({int(w, 8) or 256 for w in re.findall(r'"\\(\d{3})\\\d{3}', group[2])})
        check(int(group[1]) >= 2 and 16 in sizes and 256 in sizes,
              f"icon group of {group[1]} images, sizes {sizes}", failures)
    numbers = ", ".join(options.version.split(".") + ["0"])
    check(f"FILEVERSION {numbers}\n" in listing and f"PRODUCTVERSION {numbers}\n" in listing,
          f"version numbers are not {numbers}", failures)
    for name in ("FileVersion", "ProductVersion"):
        check(f'VALUE "{name}", "{options.version}"' in listing,
              f"{name} is not {options.version}", failures)
    manifest = re.search(r"1 24 /\* RT_MANIFEST \*/\s*BEGIN(.*?)\nEND", listing, re.S)
    check(manifest is not None, "no manifest with id 1", failures)
    if manifest:
        text = "".join(re.findall(r'^\s*"(.*)"$', manifest[1], re.M)).replace('""', '"')
        check(re.search(r"<dpiAwareness [^>]*>PerMonitorV2, PerMonitor</dpiAwareness>", text)
              is not None, "manifest: no per-monitor v2 dpiAwareness", failures)
        check(re.search(r"<dpiAware [^>]*>true/pm</dpiAware>", text) is not None,
              "manifest: no dpiAware fallback", failures)
        check(text.count("<supportedOS ") >= 4, "manifest: fewer than four supportedOS", failures)


def zip_contents(options, failures):
    """The zip holds the executable just built, a bitmap named image.bmp and README.txt, and
    nothing else, side by side at its top."""
    with zipfile.ZipFile(options.zip) as archive:
        names = sorted(archive.namelist())
        check(names == ["README.txt", "brisvane.exe", "image.bmp"], f"zip holds {names}", failures)
        if "brisvane.exe" in names:
            with open(options.exe, "rb") as exe:
                check(archive.read("brisvane.exe") == exe.read(),
                      "the zip's brisvane.exe is not the one built", failures)
        if "image.bmp" in names:
            check(archive.read("image.bmp")[:2] == b"BM", "image.bmp is no bitmap", failures)
        if "README.txt" in names:
            readme = archive.read("README.txt").decode("ascii")
            check("Escape" in readme and "Shift" in readme and "\r\n" in readme,
                  "README.txt lacks the keys or Windows line ends", failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("exe", "windres", "version", "zip"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    status = 0
    for step in (resources, zip_contents):
        failures = []
        step(options, failures)
        if failures:
            status = 1
            print(f"FAIL {step.__name__}: " + "; ".join(failures))
        else:
            print(f"PASS {step.__name__}")
    return status


if __name__ == "__main__":
    sys.exit(main())
