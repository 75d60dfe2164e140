// SPDX-License-Identifier: MIT
// Frame half: the plain reasons of display_reach.h. A display is asked nothing: whether a server or
// a compositor listens is learnt by connecting to its local socket and hanging up at once.
#include "platform/frames/display_reach.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An environment variable's value; an empty one counts as unset, as Xlib and libwayland do.
const char* EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

// Whether something accepts connections on the local socket at path (abstract when the first
// byte is '@'). errno is left as the failed connect set it.
bool SocketListening(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@') {
        address.sun_path[0] = '\0';
    } else {
        length += 1;  // the terminating zero of a path name
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool listening = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    const int saved = errno;
    close(fd);
    errno = saved;
    return listening;
}

// Why the X display named by DISPLAY cannot be reached, or empty when its server listens (or
// it is not a local display, whose server is not looked for here).
std::string X11Unreachable(const char* display) {
    const XDisplayName name = ParseXDisplay(display);
    if (!name.valid) return "it is not of the form :NUMBER";
    if (!name.local) return "";  // reached over the network
    const long number = name.number;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (SocketListening("@" + socket) || SocketListening(socket)) return "";
    if (errno == ENOENT || errno == ECONNREFUSED) return "no server is listening";
    return socket + ": " + std::strerror(errno);
}

// The same for the Wayland display named by WAYLAND_DISPLAY: a socket in XDG_RUNTIME_DIR, or
// the absolute path it gives.
std::string WaylandUnreachable(const char* display) {
    std::string socket = display;
    if (socket[0] != '/') {
        const char* runtime = EnvironmentValue("XDG_RUNTIME_DIR");
        if (!runtime) return "XDG_RUNTIME_DIR, where its socket would be, is not set";
        socket = std::string(runtime) + "/" + socket;
    }
    if (SocketListening(socket)) return "";
    if (errno == ENOENT || errno == ECONNREFUSED) return "no compositor is listening";
    return socket + ": " + std::strerror(errno);
}

}  // namespace

XDisplayName ParseXDisplay(const char* display) {
    XDisplayName name;
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    if (!colon) return name;
    const std::string host(display, size_t(colon - display));
    char* end = nullptr;
    const long number = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || (*end != '\0' && *end != '.') || number < 0 || number > 65535 ||
        colon[1] == '-' || colon[1] == '+' || colon[1] == ' ') {
        return name;
    }
    name.valid = true;
    name.local = host.empty() || host == "unix";
    name.number = int(number);
    return name;
}

void DisplayUnreachableReason(Reason* reason, const char* driver, const char* sdlError) {
    const char* x11 = EnvironmentValue("DISPLAY");
    const char* wayland = EnvironmentValue("WAYLAND_DISPLAY");
    std::string text;
    if (!x11 && !wayland) {
        text = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
    } else {
        // Each display named that nobody answers on is a cause; both go in the one line.
        const std::string waylandWhy = wayland ? WaylandUnreachable(wayland) : "";
        const std::string x11Why = x11 ? X11Unreachable(x11) : "";
        if (!waylandWhy.empty() && !x11Why.empty()) {
            text = "cannot connect to the Wayland display " + std::string(wayland) + " (" +
                   waylandWhy + ") nor to the X display " + x11 + " (" + x11Why + ")";
        } else if (!waylandWhy.empty()) {
            text =
                "cannot connect to the Wayland display " + std::string(wayland) + ": " + waylandWhy;
        } else if (!x11Why.empty()) {
            text = "cannot connect to the X display " + std::string(x11) + ": " + x11Why;
        }
        if (text.empty()) {
            // Someone listens where the variables point, and still SDL has nothing to show on:
            // it was told to use another driver, or the server turned it away.
            const char* chosen = EnvironmentValue("SDL_VIDEODRIVER");
            if (driver && chosen) {
                text = std::string("SDL_VIDEODRIVER=") + chosen + " chose SDL's \"" + driver +
                       "\" video driver, which shows nothing";
            } else {
                text = std::string("cannot use the ") + (x11 ? "X display " : "Wayland display ") +
                       (x11 ? x11 : wayland) + ": " +
                       (sdlError && sdlError[0] ? sdlError : "SDL found no video driver for it");
            }
        }
    }
    ReasonSet(reason, "%s", text.c_str());
}

void DisplayName(char* name, size_t size, const char* driver) {
    const char* x11 = EnvironmentValue("DISPLAY");
    const char* wayland = EnvironmentValue("WAYLAND_DISPLAY");
    if (driver && std::strcmp(driver, "x11") == 0 && x11) {
        std::snprintf(name, size, "the X display %s", x11);
    } else if (driver && std::strcmp(driver, "wayland") == 0) {
        std::snprintf(name, size, "the Wayland display %s", wayland ? wayland : "wayland-0");
    } else {
        std::snprintf(name, size, "the display");
    }
}
