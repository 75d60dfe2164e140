#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the Windows build ships, checked without running it: the resources of brisvane.exe
(read back with mingw-w64's windres) and the contents of the zip. Run by scripts/test-windows:

    package_checks.py --exe PATH --exe32 PATH --windres PATH --version X.Y.Z --zip PATH

Exit code 0 when every check passes, 1 when one fails."""

import argparse
import re
import struct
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


def headers(options, failures):
    """Both executables are Windows GUI programs for x86-64 and i386 whose headers ask for
    Windows Vista (6.0) or later, the first system with every function they import."""
    for path, machine in ((options.exe, 0x8664), (options.exe32, 0x14C)):
        with open(path, "rb") as exe:
            data = exe.read(4096)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            failures.append(f"{path}: not a PE executable")
            continue
        got_machine = struct.unpack_from("<H", data, pe + 4)[0]
        optional = pe + 24  # the signature, then the 20-byte file header
        os_version = struct.unpack_from("<HH", data, optional + 40)
        subsystem_version = struct.unpack_from("<HH", data, optional + 48)
        subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        check(got_machine == machine, f"{path}: machine {got_machine:#x}, not {machine:#x}",
              failures)
        check(subsystem == 2, f"{path}: subsystem {subsystem}, not 2 (Windows GUI)", failures)
        check(subsystem_version == (6, 0) and os_version == (6, 0),
              f"{path}: subsystem version {subsystem_version}, OS version {os_version}, "
              "not 6.0", failures)


def zip_contents(options, failures):
    """The zip holds one folder, brisvane-VERSION-win64/, and in it the executable just built,
    the same program as the screensaver brisvane.scr, a bitmap named image.bmp, LICENSE.txt and
    README.txt, and nothing else. The README says what the panel needs under Wine and how the
    screensaver is installed and set up; both texts have Windows line ends."""
    folder = f"brisvane-{options.version}-win64/"
    want = sorted(folder + name for name in ("LICENSE.txt", "README.txt", "brisvane.exe",
                                             "brisvane.scr", "image.bmp"))
    with zipfile.ZipFile(options.zip) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        check(names == want, f"zip holds {names}, not {want}", failures)
        check(all(name.startswith(folder) for name in archive.namelist()),
              f"zip has entries outside {folder}", failures)
        names = set(names)
        with open(options.exe, "rb") as exe:
            built = exe.read()
        for program in ("brisvane.exe", "brisvane.scr"):
            if folder + program in names:
                check(archive.read(folder + program) == built,
                      f"the zip's {program} is not the one built", failures)
        if folder + "image.bmp" in names:
            check(archive.read(folder + "image.bmp")[:2] == b"BM", "image.bmp is no bitmap",
                  failures)
        if folder + "README.txt" in names:
            readme = archive.read(folder + "README.txt").decode("ascii")
            check("Escape" in readme and "Shift" in readme and "\r\n" in readme,
                  "README.txt lacks the keys or Windows line ends", failures)
            check("Wine" in readme and "ja_JP.UTF-8" in readme and "MS Gothic" in readme,
                  "README.txt does not say what the panel needs under Wine", failures)
            check("brisvane.scr" in readme and "Install" in readme and "HKEY_CURRENT_USER" in
                  readme, "README.txt does not say how to install and set up the screensaver",
                  failures)
        if folder + "LICENSE.txt" in names:
            license = archive.read(folder + "LICENSE.txt").decode("ascii")
            check(license.startswith("MIT License\r\n") and "Permission is hereby granted" in
                  license, "LICENSE.txt is not the MIT licence with Windows line ends", failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("exe", "exe32", "windres", "version", "zip"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    status = 0
    for step in (resources, headers, zip_contents):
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
