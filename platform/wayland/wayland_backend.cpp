// SPDX-License-Identifier: MIT
// The program's own Wayland window behind the backend operations (see wayland_backend.h): the
// presenter where it is open, and a refresh-rate timer where it is not, so that a loop never
// spins.
#include "platform/wayland/wayland_backend.h"

#include "platform/platform_shared.h"
#include "platform/reason.h"
#include "platform/frame_log.h"
#include "platform/wayland/wayland_present.h"
#include "platform/wayland/wayland_window.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

struct WaylandBackend {
    long long nextDeadlineNs = 0;  // of the timer, 0 before its first wait
    int rendererPacing = 0;        // what paces SDL's renderer: 0 the timer, 1 the
                                   // compositor, 2 the update's own cost
    int rendererChangeSeen = 0;    // updates in a row that were paced otherwise
};

WaylandBackend s_wlBackend;

// Sleeps to the next slot of the output's refresh rate.
void WaylandWaitForTimer() {
    const long long period = WaylandBackendRefreshIntervalNs();
    const long long now = PlatformMonotonicNs();
    if (s_wlBackend.nextDeadlineNs == 0 || now > s_wlBackend.nextDeadlineNs + period) {
        s_wlBackend.nextDeadlineNs = now;
    }
    const long long deadline = s_wlBackend.nextDeadlineNs;
    timespec until = {time_t(deadline / 1000000000LL), long(deadline % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
    s_wlBackend.nextDeadlineNs = deadline + period;
}

}  // namespace

bool WaylandBackendSetFullscreen(bool fullscreen, Reason* reason) {
    if (!WaylandSetFullscreen(fullscreen)) {
        return ReasonSet(reason, "there is no Wayland window to make full-screen");
    }
    if (fullscreen && !WaylandPresentIsOpen() && !WaylandPresentOpen(reason)) {
        return false;
    }
    FrameLogPacedTo(WaylandBackendRefreshIntervalNs());
    return true;
}

long long WaylandBackendRefreshIntervalNs() {
    const long long reported = WaylandPresentRefreshNs();
    const long long output = WaylandOutputRefreshNs();
    return reported > 0 ? reported : output > 0 ? output : 1000000000LL / 60;
}

void WaylandBackendWaitForVerticalBlank() {
    if (!WaylandPresentWaitForVerticalBlank()) {
        WaylandWaitForTimer();
    }
}

void WaylandBackendPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    const long long keyUs = WaylandTakeKeyTime();
    if (WaylandPresentIsOpen()) {
        WaylandPresentShow(pixels, width, height, pitchBytes, keyUs);
    } else {
        WaylandWaitForTimer();  // a window that shows nothing is paced all the same
    }
}

long long WaylandProcessCpuNs() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool WaylandRendererWaited(long long startNs, long long startCpuNs, long long periodNs) {
    const long long wallNs = PlatformMonotonicNs() - startNs;
    const long long cpuNs = WaylandProcessCpuNs() - startCpuNs;
    const bool waited = wallNs - cpuNs > periodNs / 4;
    const int paced = wallNs > periodNs ? 2 : waited ? 1 : 0;
    // A change is told once it has held for half a second's worth of updates.
    s_wlBackend.rendererChangeSeen =
        paced == s_wlBackend.rendererPacing ? 0 : s_wlBackend.rendererChangeSeen + 1;
    if (s_wlBackend.rendererChangeSeen >= 30) {
        s_wlBackend.rendererPacing = paced;
        s_wlBackend.rendererChangeSeen = 0;
        if (paced == 1) {
            FrameLogNote("window surface, paced by SDL's renderer waiting for the compositor");
        } else if (paced == 2) {
            FrameLogNote(
                "window surface, paced by SDL's renderer's own cost: %lld us an update, "
                "over a refresh",
                wallNs / 1000);
        } else {
            FrameLogNote("window surface, timer-paced");
        }
    }
    return waited;
}
