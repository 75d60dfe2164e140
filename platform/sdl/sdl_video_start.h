// SPDX-License-Identifier: MIT
// What the SDL backend settles before SDL's video starts and around SDL's message box, so that
// a display that does not answer cannot hang the program and the program's own report line
// is the only thing on standard error.
#pragma once

#include <SDL.h>

#include "platform/reason.h"

// Before SDL_InitSubSystem(SDL_INIT_VIDEO): with only an X display named (DISPLAY set,
// WAYLAND_DISPLAY and SDL_VIDEODRIVER unset), SDL is held to its x11 driver rather than trying
// Wayland, the console and memory-only drivers after it; and the X server is probed. False,
// with a one-line reason, when the server does not answer within the deadline or the program
// was asked to end while waiting.
bool SdlPrepareVideo(Reason* reason);

// SDL_ShowSimpleMessageBox with the process's standard error silenced while it runs (SDL may
// hand the box to a helper program whose toolkit writes warnings there). Shows nothing and
// returns false when the X server was found not to answer, since any box would wait on it.
bool SdlShowQuietMessageBox(Uint32 flags, const char* caption, const char* text,
                            SDL_Window* window);
