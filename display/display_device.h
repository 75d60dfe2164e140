// SPDX-License-Identifier: MIT
// The DirectDraw device: exclusive full-screen cooperation, the display mode, the flipping chain
// of a primary surface with one back buffer, and their release. State lives in g_motion.
#pragma once

#include "platform/ddraw.h"
#include "platform/win32.h"

// Takes the screen over for the window at ScreenSize and 24 bits per pixel and creates the
// panel font. Returns 1 once the device is ready, 0 after a message box has said why not.
int InitDisplayDevice(HWND hwnd);
// Rebuilds the flipping chain, releasing the one it replaces, and reloads the background.
// Returns 0 before the device is ready (silently) or when the primary surface cannot be made
// (after a message box); 1 otherwise, even without a back buffer or a background.
int CreateSurfaces(HWND hwnd);
// Ends the device's readiness, then releases the background surface, the back buffer, the
// primary surface and the DirectDraw object, in that order, each only if present. The panel
// font stays.
void ReleaseDisplay();
