#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package (scripts/package) and checks it without installing it: unpacked
# with dpkg -x into a temporary root, its brisvane answers --version with the package's
# upstream version and --help names the installed demo picture; started in its demo folder on
# a private Xvfb it shows that folder's image.bmp over the whole screen and ends with status 0
# on Escape (tests/e2e/entry_cases.py demo_folder); its desktop entry passes
# desktop-file-validate and its AppStream metadata appstreamcli, both under the one id; its
# manual page renders without a warning; it carries a machine-readable copyright file and its
# changelog; its description for XScreenSaver runs it as a hack with the sliders' ends the
# program takes; and lintian finds nothing, with no tag suppressed. Installs the tools it needs;
# removes the root afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

ensure_packages "${RUN_PACKAGES[@]}" "${DEB_PACKAGES[@]}" "${DEB_TEST_PACKAGES[@]}"
package=$(scripts/package deb | sed -n 's/^brisvane: //p')
[ -f "$package" ] || { echo "brisvane package: scripts/package made no package" >&2; exit 1; }
version=$(dpkg-deb -f "$package" Version)

work=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$package" "$root"
failures=0
fail() {
    echo "brisvane package: $*" >&2
    failures=$((failures + 1))
}

upstream=${version%-*}
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/brisvane" --version) || true
[ "$got" = "brisvane $upstream" ] || fail "installed --version says '$got', not 'brisvane $upstream'"
# Read whole before it is searched: grep -q leaving early would fail the program's write.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/brisvane" --help) || true
grep -q ' /usr/share/brisvane/image.bmp$' <<<"$help" || fail "--help does not name the installed demo picture"

# The desktop entry and the AppStream metadata share one id, which the metadata launches.
id=org.example.brisvane
entry=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refuses $metainfo"
grep -q "<id>$id</id>" "$metainfo" && grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$metainfo" ||
    fail "the metadata's id or launchable is not $id"
grep -q "<release version=\"$upstream\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "the metadata's release is not $upstream with a date"

doc=$root/usr/share/doc/brisvane
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
    grep -qx 'License: Expat' "$doc/copyright" || fail "no machine-readable copyright file of the MIT licence"
changelog=$(zcat "$doc/changelog.Debian.gz") || true
[[ ${changelog%%$'\n'*} == "brisvane ($version) "* ]] || fail "changelog.Debian.gz does not start with $version"
grep -qx 'Path=/usr/share/brisvane' "$entry" || fail "the desktop entry does not start in the demo folder"
[ -f "$root/usr/share/brisvane/image.bmp" ] || fail "no demo picture"
file "$root/usr/share/icons/hicolor/48x48/apps/brisvane.png" | grep -q 'PNG image data, 48 x 48' ||
    fail "no 48 x 48 icon"

# The hack's description for XScreenSaver's settings: it runs the program as a hack (--root),
# names the demo picture, and each of its sliders' ends is a value the program takes, one past
# them a usage error.
saver=$root/usr/share/xscreensaver/config/brisvane.xml
grep -q '/usr/share/brisvane/image.bmp' "$saver" || fail "$saver does not name the demo picture"
python3 - "$saver" "$root/usr/bin/brisvane" <<'CHECK' || fail "$saver does not fit the program"
import os, subprocess, sys, xml.etree.ElementTree as ElementTree
root = ElementTree.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "brisvane", root.attrib
assert root.find("command").get("arg") == "--root", "the command is not --root"
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
numbers = root.findall("number")
assert len(numbers) == 4, f"{len(numbers)} settings"
for number in numbers:
    for value, status in ((number.get("low"), 0), (number.get("high"), 0),
                          (str(int(number.get("high")) + 1), 2)):
        arg = number.get("arg").replace("%", value).split()
        got = subprocess.run([sys.argv[2], *arg, "--version"], env=env,
                             capture_output=True).returncode
        assert got == status, f"{' '.join(arg)}: status {got}, not {status}"
CHECK

page=$root/usr/share/man/man6/brisvane.6.gz
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/page.txt") || true
[ -z "$warnings" ] || fail "man warns about $page: $warnings"
grep -q 'EXIT STATUS' "$work/page.txt" || fail "the manual page has no EXIT STATUS section"

lintian --fail-on error,warning "$package" 2> >(grep -v 'root privileges' >&2) ||
    fail "lintian finds fault with the package"

# The installed program, from the installed demo folder, on a private X server; the X11 helper
# of the end-to-end suite is built here so that this check stands alone.
cc -O2 -o "$work/x11probe" tests/e2e/x11probe.c -lX11 -lXfixes
timeout --kill-after=10 150 python3 tests/e2e/entry_cases.py demo_folder \
    --program "$root/usr/bin/brisvane" --probe "$work/x11probe" \
    --folder "$root/usr/share/brisvane" </dev/null || fail "the installed demo did not run"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "brisvane: the package $package passed its checks"
