// SPDX-License-Identifier: MIT
// SDL's video and its one window, as both the X11 backend (x11/) and the window-surface backend
// (sdl_backend.cpp) use them: the start of SDL's video, the window and its events turned into
// window messages, the displays SDL lists, and frames shown through the window surface, paced
// to the refresh rate the display reports.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/backend.h"
#include "platform/reason.h"

// Starts SDL's video once; true at once when it is up. False, with a one-line reason, when no
// driver that shows anything came up, or the display's pixels cannot take 32-bit frames.
// screenDepth, where given, tells the depth of an X screen SDL cannot name the format of.
bool SdlVideoOpen(Reason* reason, int (*screenDepth)());
// The driver SDL's video came up with ("x11", "wayland", "kmsdrm"); null before.
const char* SdlVideoDriver();

// The chosen display's size (sdl_displays.h), in pixels.
void SdlScreenSize(int* width, int* height);

bool SdlWindowCreate(int width, int height, const char* title);
// SDL's window made of a window another program owns (an X window id on X11), which SDL does
// not destroy; false, saying why, when SDL cannot take it.
bool SdlWindowCreateFrom(unsigned long native, Reason* reason);
void SdlWindowDestroy();
void SdlWindowShow();
// Full screen on the chosen display, or given up; the window surface is not asked for here.
bool SdlWindowSetFullscreen(bool fullscreen, Reason* reason);
// SDL's message box, on SDL's window where there is one, its standard error caught; none once
// the user has asked to end. colours, asked while the box's lines are caught, gives the box's
// colours (null, or returning null: SDL's own).
bool SdlMessageBox(const char* text, const char* caption, BackendBoxIcon icon,
                   const SDL_MessageBoxColorScheme* (*colours)());

// The window, null when there is none.
SDL_Window* SdlWindow();
bool SdlPumpEvents();
void SdlShowCursor(bool visible);
// When the first key press since the last call came in (monotonic microseconds), 0 if none.
long long SdlTakeKeyTime();

// The refresh interval the window's display reports (60 Hz when it says nothing or a rate
// outside 24 to 500 Hz), read again at every window change and screen size, and at once by
// SdlReadRefreshFrom. Where a source was given and says a rate (above 0), it is the source's.
long long SdlReportedRefreshNs();
void SdlReadRefreshFrom(long long (*sourceNs)());
// Sleeps to the next refresh slot of that rate.
void SdlWaitForNextRefresh();

// The window surface as a presenter, for backend.h's BeginFrame, Present and EndFrame.
// SdlSurfaceCheck: false, saying why, when the window has no surface to show frames in.
bool SdlSurfaceCheck(Reason* reason);
uint32_t* SdlSurfaceBeginFrame(int width, int height);
void SdlSurfaceEndFrame();
void SdlSurfacePresent(const uint32_t* pixels, int width, int height, int pitchBytes,
                       long long keyUs);
