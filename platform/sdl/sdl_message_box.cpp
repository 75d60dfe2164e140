// SPDX-License-Identifier: MIT
// SDL's message box (sdl_window.h), kept quiet and bounded: SDL may hand the box to a helper
// program whose toolkit writes warnings on standard error, and without a video driver up it
// tries the X server DISPLAY names, so a server that does not answer (x11_probe.h), or a
// compositor with no seat, gets no box.
// While it is up a signal ends the process, and the box with it (PlatformEndAtOnceOnQuit).
#include "platform/sdl/sdl_window.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform_shared.h"
#include "platform/wayland/wayland_window.h"
#include "platform/x11/x11_probe.h"

bool SdlMessageBox(const char* text, const char* caption, BackendBoxIcon icon) {
    const X11Reach reach = X11ProbeDisplay();
    // No one to answer it (a server that does not answer, a compositor without a seat, where
    // the line on standard error is the message), or the user has already asked to end.
    if (reach == X11Reach::Silent || reach == X11Reach::GivenUp || WaylandSeatless() ||
        PlatformQuitRequested()) {
        return false;
    }
    // SDL's box runs its own loop until dismissed, so the program's queued messages wait.
    const Uint32 flags = icon == BackendBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                         : icon == BackendBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept >= 0 && quiet >= 0) {
        dup2(quiet, STDERR_FILENO);
    }
    // The box's loop does not look at the quit request: a signal ends the process at once.
    PlatformEndAtOnceOnQuit(true);
    const bool shown =
        SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", SdlWindow()) == 0;
    PlatformEndAtOnceOnQuit(false);
    if (kept >= 0 && quiet >= 0) {
        dup2(kept, STDERR_FILENO);
    }
    if (kept >= 0) close(kept);
    if (quiet >= 0) close(quiet);
    return shown;
}
