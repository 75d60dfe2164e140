// SPDX-License-Identifier: MIT
// The window-surface backend: SDL's window on whatever driver SDL's video came up with when it
// is not X11 (kmsdrm, or SDL's Wayland driver where the program's own client was passed over),
// its frames copied into the window surface and paced to the refresh rate the display reports.
#include "platform/frames/backend_table.h"
#include "platform/frames/frame_log.h"
#include "platform/sdl/sdl_displays.h"
#include "platform/sdl/sdl_window.h"

namespace {

BackendOpened SdlOpen(Reason* reason) {
    return SdlVideoOpen(reason, nullptr) ? BackendOpened::Yes : BackendOpened::Refused;
}

bool SdlSetFullscreen(bool fullscreen, Reason* reason) {
    if (!SdlWindowSetFullscreen(fullscreen, reason)) {
        return false;
    }
    if (!fullscreen) {
        return true;
    }
    // A window that could never show a frame must not take the screen and run invisibly.
    FrameLogNote("window surface, timer-paced: %s", BackendPassedOverWhy()[0]
                                                        ? BackendPassedOverWhy()
                                                        : "the window is not an X11 window");
    return SdlSurfaceCheck(reason);
}

long long SdlRefreshIntervalNs() { return SdlReportedRefreshNs(); }

void SdlPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    SdlSurfacePresent(pixels, width, height, pitchBytes, SdlTakeKeyTime());
}

}  // namespace

const BackendOps kSdlBackend = {
    "sdl",
    SdlOpen,
    SdlScreenSize,
    SdlListDisplays,
    SdlChooseDisplay,
    SdlWindowCreate,
    SdlWindowDestroy,
    SdlWindowShow,
    SdlSetFullscreen,
    SdlPumpEvents,
    SdlRefreshIntervalNs,
    SdlWaitForNextRefresh,
    SdlPresent,
    SdlSurfaceBeginFrame,
    SdlSurfaceEndFrame,
    nullptr,
    nullptr,  // SDL's box, as the X11 backend shows it: it may go to the X server DISPLAY names
    SdlShowCursor,
    nullptr,
    nullptr,
    nullptr,
};
