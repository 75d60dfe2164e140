// SPDX-License-Identifier: MIT
// SDL's message box (sdl_window.h), kept quiet and bounded: SDL may hand the box to a helper
// program whose toolkit writes warnings on standard error, and without a video driver up it
// tries the X server DISPLAY names, so a server that does not answer (x11_probe.h) gets no box.
#include "platform/sdl/sdl_window.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/x11/x11_probe.h"

bool SdlMessageBox(const char* text, const char* caption, BackendBoxIcon icon) {
    const X11Reach reach = X11ProbeDisplay();
    if (reach == X11Reach::Silent || reach == X11Reach::GivenUp) {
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
    const bool shown =
        SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", SdlWindow()) == 0;
    if (kept >= 0 && quiet >= 0) {
        dup2(kept, STDERR_FILENO);
    }
    if (kept >= 0) close(kept);
    if (quiet >= 0) close(quiet);
    return shown;
}
