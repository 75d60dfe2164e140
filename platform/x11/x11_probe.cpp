// SPDX-License-Identifier: MIT
// The probe of x11_probe.h: a connection to the local server's socket (the abstract name
// first, then the file, as Xlib tries them) and the smallest connection request; any reply,
// even a refusal, means the server answers. No Xlib and no SDL here.
#include "platform/x11/x11_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/frames/display_reach.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"

namespace {

struct X11ProbeState {
    X11Reach kept = X11Reach::NotProbed;  // the first result other than Answers
    int held = -1;  // the first connection the server accepted, kept until X11ProbeRelease
};

PlatformRecord<X11ProbeState> s_x11Probe(PlatformResetOrder::Backend);

// The display number of a local DISPLAY (":N", ":N.S", "unix:N"); -1 for any other.
int LocalDisplayNumber() {
    const XDisplayName name = ParseXDisplay(std::getenv("DISPLAY"));
    return name.valid && name.local ? name.number : -1;
}

// A connected, non-blocking socket to the display's server, or -1 with errno saying why:
// EAGAIN when a server listens but its backlog is full (one that takes no connections).
int ConnectToServer(int number) {
    int why = ENOENT;
    for (int abstract = 1; abstract >= 0; --abstract) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const int length =
            std::snprintf(address.sun_path + abstract, sizeof address.sun_path - size_t(abstract),
                          "/tmp/.X11-unix/X%d", number);
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + abstract + length);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) return fd;
        if (errno == EAGAIN || why != EAGAIN) why = errno;
        close(fd);
    }
    errno = why;
    return -1;
}

long long RemainingMs(long long deadlineNs) {
    const long long left = deadlineNs - PlatformMonotonicNs();
    return left > 0 ? (left + 999999) / 1000000 : 0;
}

// replied, when given, says whether the answer was a reply (the first bytes of one), not a
// hang-up. With hold, a connection the server accepted becomes the held one if none is held.
X11Reach Probe(int number, int deadlineMs, bool* replied = nullptr, bool hold = false) {
    const long long deadline = PlatformMonotonicNs() + deadlineMs * 1000000LL;
    int fd = ConnectToServer(number);
    while (fd < 0 && errno == EAGAIN && RemainingMs(deadline) > 0 && !PlatformQuitRequested()) {
        usleep(50000);
        fd = ConnectToServer(number);
    }
    if (fd < 0) {
        if (PlatformQuitRequested()) return X11Reach::GivenUp;
        return errno == EAGAIN ? X11Reach::Silent : X11Reach::NoServer;
    }
    // The connection request: byte order, protocol 11.0, no authorisation.
    const uint8_t request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t sent = 0;
    X11Reach reach = X11Reach::Silent;
    for (;;) {
        if (PlatformQuitRequested()) {
            reach = X11Reach::GivenUp;
            break;
        }
        const long long left = RemainingMs(deadline);
        if (left == 0) break;
        pollfd watched = {fd, short(sent < sizeof request ? POLLOUT | POLLIN : POLLIN), 0};
        const int ready = poll(&watched, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;  // a signal: the loop looks at the request
        if (ready <= 0) break;
        if (watched.revents & (POLLIN | POLLHUP | POLLERR)) {
            reach = X11Reach::Answers;  // a reply, a refusal or a hang-up: not silence
            uint8_t first = 0;
            const bool reply = recv(fd, &first, 1, MSG_PEEK) == 1;
            if (replied) *replied = reply;
            if (hold && reply && first == 1 && s_x11Probe->held < 0) {
                s_x11Probe->held = fd;  // accepted (1 is Success): this client stays
                return reach;
            }
            break;
        }
        if (watched.revents & POLLOUT) {
            const ssize_t wrote = send(fd, request + sent, sizeof request - sent, MSG_NOSIGNAL);
            if (wrote > 0) sent += size_t(wrote);
        }
    }
    close(fd);
    return reach;
}

}  // namespace

X11Reach X11ProbeDisplay() {
    if (s_x11Probe->kept != X11Reach::NotProbed) return s_x11Probe->kept;
    const int number = LocalDisplayNumber();
    if (number < 0) return X11Reach::NotProbed;
    const X11Reach reach = Probe(number, kX11AnswerDeadlineMs, nullptr, true);
    if (reach != X11Reach::Answers) s_x11Probe->kept = reach;
    return reach;
}

void X11ProbeRelease() {
    if (s_x11Probe->held >= 0) close(s_x11Probe->held);
    s_x11Probe->held = -1;
}

bool X11ServerReplies(int deadlineMs) {
    const int number = LocalDisplayNumber();
    bool replied = false;
    return number >= 0 && Probe(number, deadlineMs, &replied) == X11Reach::Answers && replied;
}

bool X11ServerListening() {
    const int number = LocalDisplayNumber();
    if (number < 0) return false;
    const int fd = ConnectToServer(number);
    if (fd < 0) return errno == EAGAIN;
    close(fd);
    return true;
}
