// SPDX-License-Identifier: MIT
// SDL's message box (sdl_window.h), kept quiet and bounded: SDL may hand the box to a helper
// program whose toolkit writes warnings on standard error, and without a video driver up it
// tries the X server DISPLAY names, so a server that does not answer (x11_probe.h), or a
// compositor with no seat, gets no box.
// While it is up a signal ends the process, and the box with it (PlatformEndAtOnceOnQuit).
#include "platform/sdl/sdl_window.h"

#include "platform/platform_shared.h"
#include "platform/stderr_capture.h"
#include "platform/wayland/wayland_window.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_probe.h"

namespace {

// SDL's X11 box takes its colours' RGB values for pixel values, so on a palette screen (8 bits)
// their low byte picks a colour map entry; only 0 (black) and 1 (white) are sure to be there,
// and SDL's own grey scheme comes out all black, its button's label with it.
const SDL_MessageBoxColorScheme kPaletteColours = {{
    {0, 0, 1},  // background: white
    {0, 0, 0},  // text: black
    {0, 0, 0},  // button border
    {0, 0, 1},  // button background
    {0, 0, 1},  // the button under the pointer
}};

}  // namespace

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
    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    int pressed = 0;
    bool shown = false;
    // The box's loop does not look at the quit request: a signal ends the process at once.
    PlatformEndAtOnceOnQuit(true);
    CaptureStandardError([&] {
        const SDL_MessageBoxData box = {flags,
                                        SdlWindow(),
                                        caption ? caption : "",
                                        text ? text : "",
                                        1,
                                        &ok,
                                        X11ScreenDepth() == 8 ? &kPaletteColours : nullptr};
        shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    });
    PlatformEndAtOnceOnQuit(false);
    return shown;
}
