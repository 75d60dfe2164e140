#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a test run skipped, and why, for the summary line of scripts/test. Standard library only.

scripts/test names a file in BRISVANE_SKIPS; each skip is one line of it, "WHAT (WHY)". From
Python (sys.path holding this folder):

    skips.note("the Wayland cases", "sway did not start")

adds a line there, and does nothing when BRISVANE_SKIPS is not set (a script run by hand).
case_runner.outcome notes every case it skips this way; CTest's tests run without
BRISVANE_SKIPS, since their skips are counted from CTest's own report.
From a shell:

    skips.py ctest JUNIT.xml [WHERE]

adds the tests CTest skipped or did not run, from the JUnit file of ctest --output-junit,
grouped by reason: "2 tests (no BMP reference set)", or with WHERE (a stage's words, "under the
sanitizers") "2 tests under the sanitizers (no BMP reference set)". A test's reason is what it printed when it
skipped (gtest's skip message, or a line starting SKIP), up to its first colon or semicolon.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def note(what, why):
    path = os.environ.get("BRISVANE_SKIPS")
    if path:
        with open(path, "a") as f:
            f.write(f"{what} ({why})\n")


def short(text):
    """A reason cut to its gist: up to its first colon or semicolon."""
    return re.split(r"[:;]", text, maxsplit=1)[0].strip()


def reason(output):
    """The short reason in a skipped test's output, or None when it gave none."""
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1]:
            text = lines[i + 1]  # gtest: "file.cpp:12: Skipped", then the message
        elif line.startswith("SKIP"):
            # "SKIP: why", "SKIP case: why", "SKIPPED: why"
            text = line.split(":", 1)[1].strip() if ":" in line else ""
        else:
            continue
        if short(text):
            return short(text)
    return None


def ctest_skips(junit):
    """(count, reason) pairs for the tests skipped in the JUnit file, most common first."""
    counts = {}
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        if case.get("status") not in ("notrun", "disabled") and case.find("skipped") is None:
            continue
        why = reason(case.findtext("system-out") or "")
        if why is None:
            skipped = case.find("skipped")
            why = (skipped.get("message") if skipped is not None else None) or "no reason given"
        counts[why] = counts.get(why, 0) + 1
    return sorted(((n, why) for why, n in counts.items()), key=lambda item: (-item[0], item[1]))


def main(argv):
    if len(argv) not in (3, 4) or argv[1] != "ctest":
        print("usage: skips.py ctest JUNIT.xml [WHERE]", file=sys.stderr)
        return 2
    where = f" {argv[3]}" if len(argv) == 4 else ""
    try:
        found = ctest_skips(argv[2])
    except (OSError, ElementTree.ParseError) as error:
        print(f"skips.py: cannot read {argv[2]}: {error}", file=sys.stderr)
        return 1
    for count, why in found:
        note(f"{count} test{'s' if count != 1 else ''}{where}", why)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
