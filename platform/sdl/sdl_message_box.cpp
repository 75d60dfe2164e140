// SPDX-License-Identifier: MIT
// SDL's message box (sdl_window.h), kept quiet and bounded: SDL may hand the box to a helper
// program whose toolkit writes warnings on standard error, so its lines are caught. Whether
// anyone can answer it, and in what colours, is the backend's to say.
// While it is up a signal ends the process, and the box with it (PlatformEndAtOnceOnQuit).
#include "platform/sdl/sdl_window.h"

#include "platform/platform_shared.h"
#include "platform/stderr_capture.h"

bool SdlMessageBox(const char* text, const char* caption, BackendBoxIcon icon,
                   const SDL_MessageBoxColorScheme* (*colours)()) {
    // The user has already asked to end: no box to wait on.
    if (PlatformQuitRequested()) {
        return false;
    }
    // SDL's box runs its own loop until dismissed, so the program's queued messages wait.
    const Uint32 flags = icon == BackendBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                         : icon == BackendBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    int pressed = 0;
    bool shown = false;
    // The box's loop does not look at the quit request: a signal ends the process at once.
    PlatformEndAtOnceOnQuit(true);
    CaptureStandardError([&] {
        const SDL_MessageBoxData box = {
            flags, SdlWindow(), caption ? caption : "",       text ? text : "",
            1,     &ok,         colours ? colours() : nullptr};
        shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    });
    PlatformEndAtOnceOnQuit(false);
    return shown;
}
