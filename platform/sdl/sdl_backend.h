// SPDX-License-Identifier: MIT
// What the other backends ask of SDL's without including SDL: its message box, and the driver
// SDL is to use when the Wayland backend passes a compositor over to it. sdl_window.h has the
// rest.
#pragma once

#include "platform/backend.h"

// SDL's message box, on SDL's window where there is one; standard error is silenced while it
// runs and no box is tried while the X server DISPLAY names does not answer.
bool SdlMessageBox(const char* text, const char* caption, BackendBoxIcon icon);

// Before SDL's video starts: SDL is to use this driver, and the frame log is to say why the
// window surface shows the frames there (the native backend for that display was passed over).
void SdlPreferDriver(const char* driver, const char* why);
