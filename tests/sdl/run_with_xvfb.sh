#!/usr/bin/env bash
# run_with_xvfb.sh WIDTHxHEIGHT PROGRAM [ARG...]: runs PROGRAM on a private 24-bit Xvfb of that
# size on the first free display from :90, then stops the server by its process id. The
# program learns the server's size and pid from BRISVANE_SMOKE_SCREEN and BRISVANE_SMOKE_XVFB_PID.
# Exits 77 (skipped) when Xvfb is not installed.
set -u
size=$1
shift
if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed (Debian package xvfb); the SDL smoke test needs an X server"
    exit 77
fi

log=$(mktemp -t brisvane-xvfb.XXXXXX)
server=
for number in $(seq 90 99); do
    [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ] && continue
    Xvfb ":${number}" -screen 0 "${size}x24" -nolisten tcp -noreset >"$log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X${number}" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$server" 2>/dev/null && [ -e "/tmp/.X11-unix/X${number}" ]; then
        display=":${number}"
        break
    fi
    wait "$server" 2>/dev/null  # taken meanwhile by another server: try the next number
    server=
done
if [ -z "$server" ]; then
    echo "no free X display from :90 to :99 for Xvfb:" >&2
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi

echo "Xvfb ${display} (${size}x24), pid ${server}"
DISPLAY=$display BRISVANE_SMOKE_SCREEN=$size BRISVANE_SMOKE_XVFB_PID=$server "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$log"
exit $status
