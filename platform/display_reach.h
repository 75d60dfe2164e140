// SPDX-License-Identifier: MIT
// Why no display could be used, in a Linux user's words: which of DISPLAY and WAYLAND_DISPLAY
// are set, and whether anything listens where they point. POSIX only; no SDL or Xlib here.
#pragma once

#include <cstddef>

#include "platform/reason.h"

// Says why SDL found no display that shows anything. driver is the video driver SDL settled for (null when none came up); sdlError is
// SDL's own reason, used when the displays named are listening and so the fault lies beyond.
void DisplayUnreachableReason(Reason* reason, const char* driver, const char* sdlError);

// "the X display :0", "the Wayland display wayland-0", or "the display" for any other driver:
// how a reason names the display SDL came up on.
void DisplayName(char* name, size_t size, const char* driver);
