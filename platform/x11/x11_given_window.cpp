// SPDX-License-Identifier: MIT
// The window given by another program (x11_given_window.h): checked and its root found over a
// short xcb connection of its own, then handed to SDL as a foreign window on SDL's connection.
#include "platform/x11/x11_given_window.h"

// Before Xlib's names (None) are defined.
#include "platform/sdl/sdl_window.h"

#include "platform/backend.h"
#include "platform/platform_state.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct X11GivenWindowState {
    bool given = false;
    unsigned long window = 0;   // the X window; 0 with given: DISPLAY's root window
    unsigned long found = 0;    // the window found on the server; 0 before
    bool gone = false;          // an X error or event said it is no more
    bool watched = false;       // SDL's X events are watched for its end
    int width = 0, height = 0;  // its size as last known while it was there
};

PlatformRecord<X11GivenWindowState> s_x11Given(PlatformResetOrder::Backend);

// The root window of the screen a connection's DISPLAY names.
xcb_window_t X11RootOf(xcb_connection_t* connection, int screenNumber) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    return screens.rem ? screens.data->root : 0;
}

// Whether DISPLAY's server has the window, asked over a connection of its own (so also from
// inside Xlib's error handler). Window 0 is the root of DISPLAY's screen, which *window then
// gets.
bool X11WindowThere(unsigned long* window) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    if (*window == 0) *window = X11RootOf(connection, screen);
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, xcb_drawable_t(*window)), &error);
    const bool there = geometry != nullptr;
    std::free(geometry);
    std::free(error);
    xcb_disconnect(connection);
    return there;
}

// SDL passes a foreign window's DestroyNotify by: its X events are watched for it here.
int X11WatchGivenWindow(void*, SDL_Event* event) {
    if (event->type == SDL_SYSWMEVENT && event->syswm.msg &&
        event->syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event->syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == s_x11Given->found) {
            X11GivenWindowGone();
        }
    }
    return 1;
}

}  // namespace

bool X11ParseWindowId(const char* text, unsigned long* window) {
    const bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hexadecimal ? text + 2 : text;
    const char* allowed = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
    if (!*digits || std::strspn(digits, allowed) != std::strlen(digits)) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(digits, nullptr, hexadecimal ? 16 : 10);
    // X ids have 29 bits.
    if (errno != 0 || value == 0 || value > 0x1FFFFFFFull) return false;
    *window = (unsigned long)value;
    return true;
}

void X11GiveWindow(unsigned long window) {
    s_x11Given->given = true;
    s_x11Given->window = window;
}

bool X11WindowGiven() { return s_x11Given->given; }

bool X11GivenWindowFind(Reason* reason) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return ReasonSet(reason, "a window to draw in needs an X display: DISPLAY is not set");
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (!reached) {
        return ReasonSet(reason, "cannot connect to the X display %s", display);
    }
    unsigned long window = s_x11Given->window;
    if (!X11WindowThere(&window)) {
        return ReasonSet(reason, "the X display %s has no window 0x%lx", display, window);
    }
    s_x11Given->found = window;
    return true;
}

bool X11GivenWindowCreate(Reason* reason) {
    if (s_x11Given->found == 0 && !X11GivenWindowFind(reason)) {
        return false;
    }
    if (!SdlWindowCreateFrom(s_x11Given->found, reason)) {
        return false;
    }
    // SDL asks nothing of a foreign window's events: its size changes are asked for here, on
    // SDL's connection, so that SDL hears of them. No other client's input is taken.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(SdlWindow(), &info) && info.subsystem == SDL_SYSWM_X11) {
        XSelectInput(info.info.x11.display, info.info.x11.window, StructureNotifyMask);
        XFlush(info.info.x11.display);
    }
    if (!s_x11Given->watched) {
        s_x11Given->watched = true;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        SDL_AddEventWatch(X11WatchGivenWindow, nullptr);
    }
    return true;
}

bool X11GivenWindowGone() {
    if (!s_x11Given->given || s_x11Given->found == 0) {
        return false;
    }
    if (!s_x11Given->gone) {
        unsigned long window = s_x11Given->found;
        if (X11WindowThere(&window)) {
            return false;
        }
        s_x11Given->gone = true;
        PlatformPostNative(WM_CLOSE, 0, 0);
    }
    return true;
}

void X11GivenWindowSize(int* width, int* height) {
    // SDL's idea of a window that has gone is not to be trusted (it has been seen to hold
    // garbage): a new size counts once the window is seen to be still there.
    int newWidth = s_x11Given->width, newHeight = s_x11Given->height;
    if (SdlWindow() && !s_x11Given->gone) {
        SDL_GetWindowSize(SdlWindow(), &newWidth, &newHeight);
    }
    if ((newWidth != s_x11Given->width || newHeight != s_x11Given->height) &&
        !X11GivenWindowGone()) {
        s_x11Given->width = newWidth;
        s_x11Given->height = newHeight;
    }
    *width = s_x11Given->width;
    *height = s_x11Given->height;
}
