// SPDX-License-Identifier: MIT
// The X server going away ends the process at once, with one line on standard error and exit
// status 1; it keeps nothing that an orderly end would save (the frame log is written
// line by line). Two things notice the loss, whichever comes first:
// - Xlib's I/O error handler, called from whatever call found the connection dead: inside
//   SDL's wait for the window to be mapped, inside a message box, in the frame loop. Left to
//   return, SDL would go on polling the dead connection.
// - A watcher thread that sleeps until the server hangs up, for the long stretches with no X
//   call at all, such as loading a large picture. It touches nothing but the socket's state.
// Xlib is reached at run time, as SDL reaches it, so nothing extra is linked. No SDL here: the
// backend hands in the connection behind its window.
#include "platform/sdl/x11_connection.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using X11IOErrorHandler = int (*)(Display*);
using X11SyncCall = int (*)(Display*, int);
using X11ConnectionNumberCall = int (*)(Display*);

struct X11Watch {
    bool handlerSet = false;
    pid_t owner = 0;          // the process that opened the display
    char lostLine[160] = {};  // written when the loss is found, so made beforehand
    size_t lostLineLength = 0;
    std::atomic<bool> ending{false};
    X11SyncCall sync = nullptr;
    X11ConnectionNumberCall connectionNumber = nullptr;
    bool watching = false;
    pthread_t watcher{};
    int stopWatching[2] = {-1, -1};  // a pipe: a byte written ends the watcher
};

X11Watch s_x11;

[[noreturn]] void X11EndForLostDisplay() {
    // SDL shows its message boxes from a forked copy of the process, which ends quietly: the
    // box's caller finds the loss itself.
    if (getpid() != s_x11.owner) {
        _exit(1);
    }
    if (s_x11.ending.exchange(true)) {
        for (;;) {
            pause();  // the other finder is writing the line and ending the process
        }
    }
    const ssize_t written = write(STDERR_FILENO, s_x11.lostLine, s_x11.lostLineLength);
    (void)written;
    _exit(1);
}

int X11OnIOError(Display*) { X11EndForLostDisplay(); }

void* X11WaitForHangUp(void* connection) {
    pollfd watched[2] = {{int(reinterpret_cast<intptr_t>(connection)), POLLRDHUP, 0},
                         {s_x11.stopWatching[0], POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL)) {
            return nullptr;
        }
        if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            X11EndForLostDisplay();
        }
    }
}

}  // namespace

void X11WatchForLoss() {
    const char* display = std::getenv("DISPLAY");
    if (s_x11.handlerSet || !display || !*display) {
        return;
    }
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib) {
        return;
    }
    using SetHandler = X11IOErrorHandler (*)(X11IOErrorHandler);
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    s_x11.sync = reinterpret_cast<X11SyncCall>(dlsym(xlib, "XSync"));
    s_x11.connectionNumber =
        reinterpret_cast<X11ConnectionNumberCall>(dlsym(xlib, "XConnectionNumber"));
    if (!setHandler) {
        return;
    }
    const int length =
        std::snprintf(s_x11.lostLine, sizeof s_x11.lostLine,
                      "brisvane: lost the display %s: its X server went away\n", display);
    s_x11.lostLineLength = size_t(std::clamp(length, 0, int(sizeof s_x11.lostLine) - 1));
    if (s_x11.lostLineLength > 0) {
        s_x11.lostLine[s_x11.lostLineLength - 1] = '\n';  // also when a long name was cut
    }
    s_x11.owner = getpid();
    // A write to the dead connection then fails with an error Xlib reports, instead of a
    // signal that would end the process before it can say why.
    signal(SIGPIPE, SIG_IGN);
    setHandler(X11OnIOError);
    s_x11.handlerSet = true;
}

void X11StartHangUpWatch(Display* display) {
    if (s_x11.watching || !s_x11.handlerSet || !s_x11.connectionNumber || !display ||
        pipe2(s_x11.stopWatching, O_CLOEXEC) != 0) {
        return;
    }
    const intptr_t connection = s_x11.connectionNumber(display);
    // Signals stay with the main thread, where SDL expects them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    s_x11.watching = pthread_create(&s_x11.watcher, nullptr, X11WaitForHangUp,
                                    reinterpret_cast<void*>(connection)) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!s_x11.watching) {
        close(s_x11.stopWatching[0]);
        close(s_x11.stopWatching[1]);
    }
}

void X11StopHangUpWatch() {
    if (!s_x11.watching) {
        return;
    }
    const char stop = 0;
    const ssize_t written = write(s_x11.stopWatching[1], &stop, 1);
    (void)written;
    pthread_join(s_x11.watcher, nullptr);
    close(s_x11.stopWatching[0]);
    close(s_x11.stopWatching[1]);
    s_x11.watching = false;
}

void X11CheckConnection(Display* display) {
    if (display && s_x11.sync) {
        s_x11.sync(display, 0);
    }
}
