// SPDX-License-Identifier: MIT
// Frame half: why no display could be used, in a Linux user's words: which of DISPLAY and
// WAYLAND_DISPLAY are set, and whether anything listens where they point. POSIX only; no SDL or
// Xlib here.
#pragma once

#include <cstddef>

#include "platform/reason.h"

// What DISPLAY names: [HOST]:NUMBER[.SCREEN], where an empty HOST or "unix" is this machine's
// server, reached through its socket /tmp/.X11-unix/XNUMBER. The one reading of DISPLAY.
struct XDisplayName {
    bool valid = false;  // of that form, NUMBER 0 to 65535
    bool local = false;  // this machine's server
    int number = -1;
};
XDisplayName ParseXDisplay(const char* display);

// Says why SDL found no display that shows anything. driver is the video driver SDL settled for (null when none came up); sdlError is
// SDL's own reason, used when the displays named are listening and so the fault lies beyond.
void DisplayUnreachableReason(Reason* reason, const char* driver, const char* sdlError);

// "the X display :0", "the Wayland display wayland-0", or "the display" for any other driver:
// how a reason names the display SDL came up on.
void DisplayName(char* name, size_t size, const char* driver);
