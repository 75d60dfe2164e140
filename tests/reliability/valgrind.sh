#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# valgrind.sh PROGRAM DEMO_MAKER: runs the real program (the SDL build) under valgrind's memcheck
# on the X server in DISPLAY (CTest starts a small private one with tests/support/xvfb.py) in a
# folder holding the demo picture, presses Escape after a few seconds of frames, and fails on
# any invalid read or write, any use of uninitialised memory and any definite leak. Third-party
# frames only are suppressed (valgrind.supp, one comment per entry). Exits 77 (skipped) without
# valgrind or xdotool.
set -u
program=$(realpath "$1")
demo_maker=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
for tool in valgrind xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed; the valgrind run needs valgrind and xdotool"
        exit 77
    fi
done
if [ -z "${DISPLAY:-}" ]; then
    echo "valgrind.sh needs an X server: run it through tests/support/xvfb.py" >&2
    exit 1
fi

work=$(mktemp -d -t brisvane-valgrind.XXXXXX)
runner=
cleanup() {
    [ -n "$runner" ] && kill "$runner" 2>/dev/null && wait "$runner" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

"$demo_maker" "$work/image.bmp" || exit 1
cd "$work"
# No sound device is wanted; SDL must not try one.
export SDL_AUDIODRIVER=dummy
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --error-exitcode=1 --track-origins=yes \
    --suppressions="$here/valgrind.supp" --log-file="$work/valgrind.log" \
    "$program" &
runner=$!

# The mean brightness of the screen (0 to 1), or nothing when it cannot be read.
brightness() {
    import -window root "$work/screen.png" 2>/dev/null &&
        convert "$work/screen.png" -format '%[fx:mean]' info: 2>/dev/null
}
bright() { awk -v m="${1:-0}" 'BEGIN { exit !(m > 0.05) }'; }

# Frames first: wait until the program's window is mapped and its first frame is on the screen
# (valgrind makes the start slow, the more so on a busy machine), then run a few seconds of
# frames with the keys that change what is drawn, and Escape.
window=
for _ in $(seq 1200); do
    kill -0 "$runner" 2>/dev/null || break
    window=$(xdotool search --name '^Brisvane$' 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "the program's window never appeared" >&2
else
    # The picture must be on the screen: the run under valgrind drew frames, not just a window.
    shown=$(date +%s)
    mean=
    if command -v import >/dev/null; then
        while kill -0 "$runner" 2>/dev/null && [ $(( $(date +%s) - shown )) -lt 120 ]; do
            mean=$(brightness)
            bright "$mean" && break
            sleep 0.5
        done
        echo "the first frame was on the screen $(( $(date +%s) - shown )) s after the window"
    fi
    xdotool windowfocus --sync "$window" 2>/dev/null
    for key in Right Up Up Up F9 Left Down Shift Shift; do
        xdotool key "$key" 2>/dev/null
        sleep 0.2
    done
    sleep 1
    if command -v import >/dev/null; then
        bright "$mean" && mean=$(brightness)
        echo "screen brightness under valgrind: ${mean:-unknown}"
        if ! bright "$mean"; then
            echo "the screen is black: no frame of the picture was shown" >&2
            drew=no
        fi
    fi
    xdotool key Escape 2>/dev/null
    pressed=$(date +%s)
fi

# The run ends on Escape; past the limit it is stopped and counted as a failure.
status=
for _ in $(seq 900); do
    if ! kill -0 "$runner" 2>/dev/null; then
        wait "$runner"
        status=$?
        runner=
        break
    fi
    sleep 0.1
done
if [ -z "$status" ]; then
    echo "the program did not end within 90 s of Escape" >&2
    status=1
fi
[ -n "$window" ] && echo "the program ended $(( $(date +%s) - pressed )) s after Escape"
cat "$work/valgrind.log"
summary=$(grep -E 'ERROR SUMMARY|definitely lost' "$work/valgrind.log")
echo "valgrind: exit $status; ${summary//$'\n'/; }"
[ -n "$window" ] || status=1
[ "${drew:-yes}" = yes ] || status=1
exit "$status"
