# SPDX-License-Identifier: MIT
# Shared by the scripts: the Debian packages each command needs, installed only when missing.
# Sourced, not run.

# To build and run the program. The xcb ones present frames through X Present on SDL's own
# X connection (Xlib's xcb connection, Present, MIT-SHM pixmaps, RandR to tell Xwayland by its
# outputs' names); the Wayland ones are for the
# program's own Wayland window (libwayland-client, wayland-scanner and the protocols' XML it makes
# code from, xkbcommon for the keyboard). The pictures that are not bitmaps are read with libpng,
# libjpeg-turbo, libtiff and libwebp directly, for their limits and row-by-row reading, and with
# SDL2_image for GIF, QOI and TGA.
RUN_PACKAGES=(g++ cmake ninja-build pkg-config libsdl2-dev libsdl2-image-dev libfreetype-dev
    libfontconfig-dev fonts-ipafont-gothic x11-utils libx11-xcb-dev libxcb1-dev libxcb-present-dev
    libxcb-shm0-dev libxcb-randr0-dev libwayland-dev wayland-protocols libxkbcommon-dev libpng-dev
    libjpeg62-turbo-dev libtiff-dev libwebp-dev)
# To build and run the tests as well. xfonts-base gives Xvfb the core fonts SDL's message box
# draws with; without them no box opens on the test server. xrandr (x11-xserver-utils) resizes
# the test server's screen and sets its monitors; openbox is the window manager of the cases
# that run under one; xscreensaver's daemon runs the program as its hack, and setpriv
# (util-linux) runs it as an unprivileged user, since it refuses root.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libpng-dev xvfb xauth xfonts-base
    xdotool imagemagick python3 libx11-dev libxfixes-dev valgrind x11-xserver-utils openbox
    xscreensaver util-linux)
# To run the program on a headless Wayland compositor (scripts/test-wayland): sway, grim for
# screenshots, wtype for keys; setpriv (util-linux) runs sway as an unprivileged user.
WAYLAND_TEST_PACKAGES=(sway grim wtype util-linux python3)
# To run the benchmarks (scripts/bench): Google Benchmark, an Xvfb and xdotool for the X11
# rows, and perf for the split of each client's CPU that the cost rows print.
BENCH_PACKAGES=(libbenchmark-dev xvfb xdotool python3 linux-perf)
# To run it on a compositor that sends presentation feedback (scripts/test-weston): weston's X11
# backend in an Xvfb, xdotool for its window and keys, ImageMagick's import for screenshots,
# and xwayland for weston's X server, which the program must tell from any other.
WESTON_TEST_PACKAGES=(weston xwayland xvfb xauth xdotool imagemagick util-linux python3)
# To check the formatting (scripts/check-format): the clang-format that .clang-format is for.
FORMAT_PACKAGES=(clang-format-14 git)

# To fuzz the picture reader (scripts/fuzz): clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev cmake ninja-build pkg-config libsdl2-dev
    libsdl2-image-dev libfreetype-dev libfontconfig-dev libgtest-dev libpng-dev
    libjpeg62-turbo-dev libtiff-dev libwebp-dev libwayland-dev wayland-protocols libxkbcommon-dev)
# To cross-build the Windows program, 64-bit and 32-bit, and check it under Wine on Xvfb
# (scripts/test-windows, which also builds the Linux program to compare their panels); gcc and
# the X11 headers build the end-to-end suite's probe helper for this machine. Only the 64-bit
# Wine is installed: a 32-bit one would bring hundreds of i386 packages. openbox is the window
# manager the checks run under, as a Windows desktop has one; xprop (x11-utils) sees it start.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 xvfb xauth xdotool imagemagick
    python3 gcc libx11-dev libxfixes-dev fonts-ipafont-gothic openbox x11-utils)

# To pack the Windows zip (scripts/package): the cross compiler, and the build machine's own
# for the tools that make the icon and the demo picture.
ZIP_PACKAGES=(g++ cmake ninja-build g++-mingw-w64-x86-64)

# To make the Debian package (scripts/package deb): dpkg-shlibdeps, which finds its Depends, is in
# dpkg-dev; file is what CPack tells binaries apart with.
DEB_PACKAGES=(dpkg-dev file)
# To check the package (tests/package/check_package.sh): desktop-file-validate, appstreamcli,
# man, lintian, and what the demo run under Xvfb needs.
DEB_TEST_PACKAGES=(desktop-file-utils appstream man-db lintian xvfb xauth xdotool imagemagick
    python3 gcc libx11-dev libxfixes-dev)

# The sanitizers of scripts/sanitize and scripts/fuzz, for compiling and linking alike: any
# report ends the run.
SANITIZER_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# ensure_packages PACKAGE...: installs those not yet installed, with one apt-get update first.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "brisvane: these packages are missing and installing them needs root: ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "brisvane: installing ${missing[*]}" >&2
    if [ -z "${BRISVANE_APT_UPDATED:-}" ]; then
        "${sudo[@]}" apt-get update -q >&2
        export BRISVANE_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null >&2
}

# configure_tree DIR BUILD_TYPE [CMAKE_OPTION...]: configures the tree with Ninja unless it was
# already configured with exactly these options. Afterwards the build itself re-runs CMake when
# a CMakeLists.txt changes; options set by hand in the tree's cache (cmake -D...) are kept.
configure_tree() {
    local dir=$1 type=$2
    shift 2
    local options
    options=$(printf '%s\n' -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@")
    if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/brisvane-configured" 2>/dev/null)" = "$options" ]; then
        return 0
    fi
    rm -f "$dir/brisvane-configured"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null || return
    printf '%s\n' "$options" >"$dir/brisvane-configured"
}

# build_tree DIR BUILD_TYPE [CMAKE_OPTION...]: configures the tree (see configure_tree) and
# builds all of it.
build_tree() {
    configure_tree "$@" && cmake --build "$1"
}

# note_skip WHAT WHY: adds "WHAT (WHY)" to the run's list of skips (the file BRISVANE_SKIPS,
# which scripts/test sets; without it nothing is noted) and says it on standard output.
note_skip() {
    echo "brisvane: SKIPPED $1: $2"
    if [ -n "${BRISVANE_SKIPS:-}" ]; then
        echo "$1 ($2)" >>"$BRISVANE_SKIPS"
    fi
}

# run_ctest DIR [CTEST_ARG...]: runs DIR's tests and notes those CTest skipped, grouped by the
# reason each printed (tests/support/skips.py), with the words BRISVANE_SKIPS_WHERE holds after
# their count where it is set (a stage of its own: "under the sanitizers"). Returns CTest's
# status.
run_ctest() {
    local dir=$1 status=0
    shift
    rm -f "$dir/ctest-results.xml"
    # The tests' own notes would count them twice.
    BRISVANE_SKIPS= ctest --test-dir "$dir" --output-junit ctest-results.xml "$@" || status=$?
    if [ -f "$dir/ctest-results.xml" ]; then
        python3 tests/support/skips.py ctest "$dir/ctest-results.xml" \
            ${BRISVANE_SKIPS_WHERE:+"$BRISVANE_SKIPS_WHERE"} || true
    fi
    return $status
}

# Stages of a long run (scripts/test). stage NAME [--needs STAGE] COMMAND [ARG...] runs the
# command (a program or a function of this file) in a subshell with -e, prints
# "brisvane stage NAME: pass|FAIL|skipped (N s)" and carries on whatever the outcome; with
# --needs it is skipped unless that earlier stage passed. stage_summary repeats the stage lines,
# prints one summary line, with what the stages noted as skipped (note_skip) and why, and
# returns non-zero when any stage did not pass.
STAGE_LINES=()
STAGE_FAILED=()
STAGE_PASSED=()
stage() {
    local name=$1 needs= status start line
    shift
    if [ "${1:-}" = --needs ]; then
        needs=$2
        shift 2
    fi
    start=$SECONDS
    echo "brisvane stage $name: starting"
    if [ -n "$needs" ] && [[ " ${STAGE_PASSED[*]} " != *" $needs "* ]]; then
        line="brisvane stage $name: skipped, as $needs did not pass (0 s)"
        STAGE_FAILED+=("$name")
    else
        set +e
        (set -e; "$@")
        status=$?
        set -e
        if [ "$status" -eq 0 ]; then
            line="brisvane stage $name: pass ($((SECONDS - start)) s)"
            STAGE_PASSED+=("$name")
        else
            line="brisvane stage $name: FAIL, exit $status ($((SECONDS - start)) s)"
            STAGE_FAILED+=("$name")
        fi
    fi
    echo "$line"
    STAGE_LINES+=("$line")
}

stage_summary() {
    local line total=$((${#STAGE_PASSED[@]} + ${#STAGE_FAILED[@]})) skipped="nothing skipped"
    local notes=()
    echo
    for line in "${STAGE_LINES[@]}"; do
        echo "$line"
    done
    if [ -s "${BRISVANE_SKIPS:-}" ]; then
        mapfile -t notes <"$BRISVANE_SKIPS"
    fi
    if [ ${#notes[@]} -gt 0 ]; then
        printf -v skipped '%s, ' "${notes[@]}"
        skipped="skipped: ${skipped%, }"
    fi
    if [ ${#STAGE_FAILED[@]} -eq 0 ]; then
        echo "brisvane: $total stages passed in ${SECONDS} s; $skipped"
        return 0
    fi
    echo "brisvane: ${#STAGE_FAILED[@]} of $total stages did not pass (${STAGE_FAILED[*]})" \
        "in ${SECONDS} s; $skipped"
    return 1
}
