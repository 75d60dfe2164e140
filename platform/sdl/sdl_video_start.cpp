// SPDX-License-Identifier: MIT
// The start of SDL's video and its message box, kept quiet and bounded (sdl_video_start.h);
// the probe of the X server is x11_probe.h's.
#include "platform/sdl/sdl_video_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/x11_probe.h"

// Sets SDL's x11 hint only when DISPLAY is non-empty and neither WAYLAND_DISPLAY nor
// SDL_VIDEODRIVER is; the X server is probed in every case, and any reach other than Silent or
// GivenUp counts as ready.
bool SdlPrepareVideo(Reason* reason) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (x11 && *x11 && !(wayland && *wayland) && !(chosen && *chosen)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    switch (X11ProbeDisplay()) {
    case X11Reach::Silent: return ReasonSet(reason, "the display %s does not answer", x11);
    case X11Reach::GivenUp:
        return ReasonSet(reason, "asked to end while waiting for the display %s to answer", x11);
    default: return true;
    }
}

bool SdlShowQuietMessageBox(Uint32 flags, const char* caption, const char* text,
                            SDL_Window* window) {
    const X11Reach reach = X11ProbeDisplay();
    if (reach == X11Reach::Silent || reach == X11Reach::GivenUp) {
        return false;
    }
    // Copies standard error to a descriptor numbered 3 or above, closed on exec, so it can be put
    // back after the box.
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Silences standard error only when both descriptors opened; otherwise the box runs with
    // standard error as it was.
    if (kept >= 0 && quiet >= 0) {
        dup2(quiet, STDERR_FILENO);
    }
    const bool shown = SDL_ShowSimpleMessageBox(flags, caption, text, window) == 0;
    if (kept >= 0 && quiet >= 0) {
        dup2(kept, STDERR_FILENO);
    }
    // Closes each descriptor on its own, so one that opened is still closed when the other failed.
    if (kept >= 0) close(kept);
    if (quiet >= 0) close(quiet);
    return shown;
}
