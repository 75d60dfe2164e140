// SPDX-License-Identifier: MIT
// The Wayland backend: the program's own client (wayland_window.h) where a compositor answers,
// its frames shown by the presenter (wayland_present.h) where it is open, and by a timer at the
// output's refresh rate where it is not, so that a loop never spins. The message box is SDL's.
#include "platform/frames/backend_table.h"

#include "platform/frames/frame_log.h"
#include "platform/frames/refresh_timer.h"
#include "platform/platform_state.h"
#include "platform/wayland/wayland_present.h"
#include "platform/wayland/wayland_window.h"

#include <wayland-client.h>

#include <cstdarg>

namespace {

PlatformRecord<RefreshTimer> s_waylandTimer(
    PlatformResetOrder::Backend);  // for frames the presenter does not pace

// libwayland's own complaints ("XDG_RUNTIME_DIR is invalid or not set...") would reach
// standard error from every connection tried, SDL's included, as it shares this library. The
// program says in its own reason what went wrong, so they are dropped.
void WaylandDropLibraryMessage(const char*, va_list) {}

BackendOpened WaylandOpen(Reason* reason) {
    // Tried first, so this is in place before SDL's video or box reach libwayland.
    wl_log_set_handler_client(WaylandDropLibraryMessage);
    Reason route;
    switch (WaylandChooseRoute(&route)) {
    case WaylandRoute::Native: return BackendOpened::Yes;
    case WaylandRoute::Refused:
        ReasonSet(reason, "%s", route.text.c_str());
        return BackendOpened::Refused;
    case WaylandRoute::SdlWayland: BackendPassOver("wayland", route.text.c_str()); break;
    case WaylandRoute::NotWayland: break;
    }
    return BackendOpened::NotHere;
}

long long WaylandRefreshIntervalNs() {
    const long long reported = WaylandPresentRefreshNs();
    const long long output = WaylandOutputRefreshNs();
    return reported > 0 ? reported : output > 0 ? output : 1000000000LL / 60;
}

void WaylandWaitForTimer() { RefreshTimerWait(&*s_waylandTimer, WaylandRefreshIntervalNs()); }

// The presenter's buffers and queue go before the window they show frames in.
void WaylandBackendDestroyWindow() {
    WaylandPresentClose();
    WaylandDestroyWindow();
}

bool WaylandBackendCreateWindow(int width, int height, const char* title) {
    WaylandBackendDestroyWindow();
    return WaylandCreateWindow(width, height, title);
}

bool WaylandBackendSetFullscreen(bool fullscreen, Reason* reason) {
    if (!WaylandSetFullscreen(fullscreen)) {
        return ReasonSet(reason, "there is no Wayland window to make full-screen");
    }
    if (fullscreen && !WaylandPresentIsOpen() && !WaylandPresentOpen(reason)) {
        return false;
    }
    FrameLogPacedTo(WaylandRefreshIntervalNs());
    return true;
}

bool WaylandBackendPumpEvents() {
    WaylandPumpEvents();  // a lost compositor ends the process there
    return true;
}

void WaylandWaitForVerticalBlank() {
    if (!WaylandPresentWaitForVerticalBlank()) {
        WaylandWaitForTimer();
    }
}

void WaylandPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    const long long keyUs = WaylandTakeKeyTime();
    if (WaylandPresentIsOpen()) {
        WaylandPresentShow(pixels, width, height, pitchBytes, keyUs);
    } else {
        WaylandWaitForTimer();  // a window that shows nothing is paced all the same
    }
}

// The lent buffer stays as it is: the next frame may be lent it again.
void WaylandEndFrame() {}

// A compositor without a seat has no one to answer a box: the line on standard error is the
// message.
bool WaylandBoxAnswerable() { return !WaylandSeatless(); }

}  // namespace

const BackendOps kWaylandBackend = {
    "wayland",
    WaylandOpen,
    WaylandScreenSize,
    WaylandListDisplays,
    WaylandChooseDisplay,
    WaylandBackendCreateWindow,
    WaylandBackendDestroyWindow,
    WaylandShowWindow,
    WaylandBackendSetFullscreen,
    WaylandBackendPumpEvents,
    WaylandRefreshIntervalNs,
    WaylandWaitForVerticalBlank,
    WaylandPresent,
    WaylandPresentFrameMemory,
    WaylandEndFrame,
    WaylandBoxAnswerable,
    nullptr,  // SDL's box, as the X11 backend shows it
    WaylandShowCursor,
    nullptr,
    nullptr,
    nullptr,
};
