# Shared by the scripts: the Debian packages each command needs, installed only when missing.
# Sourced, not run.

# To build and run the program.
RUN_PACKAGES=(g++ cmake ninja-build pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev
    fonts-ipafont-gothic x11-utils)
# To build and run the tests as well. xfonts-base gives Xvfb the core fonts SDL's message box
# draws with; without them no box opens on the test server.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libpng-dev xvfb xauth xfonts-base
    xdotool imagemagick python3 libx11-dev libxfixes-dev valgrind)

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

# build_tree DIR BUILD_TYPE [CMAKE_OPTION...]: configures (once) and builds the tree.
build_tree() {
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir"
}
