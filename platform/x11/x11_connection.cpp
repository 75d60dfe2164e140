// SPDX-License-Identifier: MIT
// The X server going away, or closing the program's connection, or refusing a request, ends
// the process at once, with one line on standard error and exit status 1, the frame log's
// closing line written first (display_loss.h). Two things notice the loss, whichever comes
// first:
// - Xlib's I/O error handler, called from whatever call found the connection dead: inside
//   SDL's wait for the window to be mapped, inside a message box, in the frame loop. Left to
//   return, SDL would go on polling the dead connection.
// - A watcher thread that sleeps until the server hangs up, for the long stretches with no X
//   call at all, such as loading a large picture. It touches nothing but the socket's state.
// Xlib is reached at run time, as SDL reaches it, so nothing extra is linked. No SDL here: the
// backend hands in the connection behind its window.
#include "platform/x11/x11_connection.h"
#include "platform/frames/display_loss.h"
#include "platform/platform_state.h"
#include "platform/x11/x11_given_window.h"
#include "platform/x11/x11_probe.h"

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
using X11ErrorHandler = int (*)(Display*, XErrorEvent*);
using X11ErrorTextCall = int (*)(Display*, int, char*, int);
using X11SyncCall = int (*)(Display*, int);
using X11ConnectionNumberCall = int (*)(Display*);

struct X11Watch {
    bool handlerSet = false;
    char lostLine[160] = {};  // written when the loss is found, so made beforehand
    char display[64] = {};    // DISPLAY, for the lines made when an error comes
    X11ErrorTextCall errorText = nullptr;
    X11SyncCall sync = nullptr;
    X11ConnectionNumberCall connectionNumber = nullptr;
    bool watching = false;
    pthread_t watcher{};
    int stopWatching[2] = {-1, -1};  // a pipe: a byte written ends the watcher
};

PlatformRecord<X11Watch> s_x11(PlatformResetOrder::Backend);

[[noreturn]] void X11EndForLostDisplay() {
    // SDL shows its message boxes from a forked copy of the process, which ends quietly: the
    // box's caller finds the loss itself.
    DisplayLossClaim();
    // The server closing the connection itself (XKillClient) is not the server going away;
    // a server that is ending closes its clients a while before it stops listening (long on a
    // loaded machine), and meanwhile takes no new client: one that replies to a new
    // connection is still there.
    const bool closedByServer = X11ServerListening() && X11ServerReplies(1000);
    if (closedByServer) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "brisvane: the X server of the display %s closed the program's connection",
                      s_x11->display);
        DisplayLossEnd(line);
    }
    DisplayLossEnd(s_x11->lostLine);
}

int X11OnIOError(Display*) { X11EndForLostDisplay(); }

// An X error that reaches the program's own handler (SDL handles those it expects around
// the calls that may cause them) ends the process as Xlib's default handler would, with status
// 1, but with one line that says what happened.
int X11OnError(Display* display, XErrorEvent* error) {
    if (X11GivenWindowGone()) {
        return 0;  // the window its owner gave it went with the owner: the program ends
    }
    if (error->error_code == BadWindow) {
        X11EndForDestroyedWindow();
    }
    DisplayLossClaim();
    char text[120] = "unknown error";
    if (s_x11->errorText) {
        s_x11->errorText(display, error->error_code, text, int(sizeof text));
    }
    char line[300];
    std::snprintf(line, sizeof line,
                  "brisvane: the X server of the display %s refused a request of the program: "
                  "%s (request %d.%d)",
                  s_x11->display, text, error->request_code, error->minor_code);
    DisplayLossEnd(line);
}

void* X11WaitForHangUp(void* connection) {
    pollfd watched[2] = {{int(reinterpret_cast<intptr_t>(connection)), POLLRDHUP, 0},
                         {s_x11->stopWatching[0], POLLIN, 0}};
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

void X11EndForDestroyedWindow() {
    DisplayLossClaim();
    char line[300];
    std::snprintf(line, sizeof line,
                  "brisvane: the program's window on the display %s was destroyed by another "
                  "program",
                  s_x11->display);
    DisplayLossEnd(line);
}

void X11WatchForLoss() {
    const char* display = std::getenv("DISPLAY");
    if (s_x11->handlerSet || !display || !*display) {
        return;
    }
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib) {
        return;
    }
    using SetHandler = X11IOErrorHandler (*)(X11IOErrorHandler);
    using SetErrorHandler = X11ErrorHandler (*)(X11ErrorHandler);
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
    s_x11->errorText = reinterpret_cast<X11ErrorTextCall>(dlsym(xlib, "XGetErrorText"));
    s_x11->sync = reinterpret_cast<X11SyncCall>(dlsym(xlib, "XSync"));
    s_x11->connectionNumber =
        reinterpret_cast<X11ConnectionNumberCall>(dlsym(xlib, "XConnectionNumber"));
    if (!setHandler) {
        return;
    }
    std::snprintf(s_x11->lostLine, sizeof s_x11->lostLine,
                  "brisvane: lost the display %s: its X server went away", display);
    std::snprintf(s_x11->display, sizeof s_x11->display, "%s", display);
    DisplayLossPrepare();
    // A write to the dead connection then fails with an error Xlib reports, instead of a
    // signal that would end the process before it can say why.
    signal(SIGPIPE, SIG_IGN);
    setHandler(X11OnIOError);
    // Set before SDL connects: SDL's own safety net passes on to it what it does not expect.
    if (setErrorHandler) {
        setErrorHandler(X11OnError);
    }
    s_x11->handlerSet = true;
}

void X11StartHangUpWatch(Display* display) {
    if (s_x11->watching || !s_x11->handlerSet || !s_x11->connectionNumber || !display ||
        pipe2(s_x11->stopWatching, O_CLOEXEC) != 0) {
        return;
    }
    const intptr_t connection = s_x11->connectionNumber(display);
    // Signals stay with the main thread, where SDL expects them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    s_x11->watching = pthread_create(&s_x11->watcher, nullptr, X11WaitForHangUp,
                                     reinterpret_cast<void*>(connection)) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!s_x11->watching) {
        close(s_x11->stopWatching[0]);
        close(s_x11->stopWatching[1]);
    }
}

void X11StopHangUpWatch() {
    if (!s_x11->watching) {
        return;
    }
    const char stop = 0;
    const ssize_t written = write(s_x11->stopWatching[1], &stop, 1);
    (void)written;
    pthread_join(s_x11->watcher, nullptr);
    close(s_x11->stopWatching[0]);
    close(s_x11->stopWatching[1]);
    s_x11->watching = false;
}

void X11CheckConnection(Display* display) {
    if (display && s_x11->sync) {
        s_x11->sync(display, 0);
    }
}

int X11ScreenDepth() {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib || X11ProbeDisplay() != X11Reach::Answers) {
        return 0;
    }
    using OpenCall = Display* (*)(const char*);
    using DepthCall = int (*)(Display*, int);
    using CloseCall = int (*)(Display*);
    auto open = reinterpret_cast<OpenCall>(dlsym(xlib, "XOpenDisplay"));
    auto screen = reinterpret_cast<X11ConnectionNumberCall>(dlsym(xlib, "XDefaultScreen"));
    auto depth = reinterpret_cast<DepthCall>(dlsym(xlib, "XDefaultDepth"));
    auto closeDisplay = reinterpret_cast<CloseCall>(dlsym(xlib, "XCloseDisplay"));
    Display* display = open && screen && depth && closeDisplay ? open(nullptr) : nullptr;
    if (!display) {
        return 0;
    }
    const int bits = depth(display, screen(display));
    closeDisplay(display);
    return bits;
}
