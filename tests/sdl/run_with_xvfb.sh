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
ready=$(mktemp -t brisvane-xvfb-ready.XXXXXX)
server=
for number in $(seq 90 99); do
    # A lock left by a server that died is no obstacle: Xvfb clears it itself.
    if [ -e "/tmp/.X${number}-lock" ] && kill -0 "$(tr -d ' ' <"/tmp/.X${number}-lock")" 2>/dev/null; then
        continue
    fi
    : >"$ready"
    Xvfb ":${number}" -screen 0 "${size}x24" -nolisten tcp -noreset -displayfd 3 3>"$ready" >"$log" 2>&1 &
    server=$!
    for _ in $(seq 100); do  # the server writes its number once it accepts connections
        [ -s "$ready" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if [ -s "$ready" ] && kill -0 "$server" 2>/dev/null; then
        display=":${number}"
        break
    fi
    kill "$server" 2>/dev/null  # taken meanwhile by another server: try the next number
    wait "$server" 2>/dev/null
    server=
done
rm -f "$ready"
if [ -z "$server" ]; then
    echo "no free X display from :90 to :99 for Xvfb:" >&2
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi

trap 'kill "$server" 2>/dev/null' EXIT
trap 'exit 143' TERM INT
echo "Xvfb ${display} (${size}x24), pid ${server}"
DISPLAY=$display BRISVANE_SMOKE_SCREEN=$size BRISVANE_SMOKE_XVFB_PID=$server "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$log"
trap - EXIT
exit $status
