// SPDX-License-Identifier: MIT
// The program's own window on a Wayland compositor, used instead of an SDL window there: SDL
// 2.26 loads OpenGL and makes an EGL surface for every Wayland window it creates, which the
// frames here never need. One connection of its own, an xdg-shell toplevel, the seat's keyboard
// (xkbcommon) and pointer, and the outputs' current modes. No SDL here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"

struct Reason;

// How the display is reached, decided before SDL starts (see WaylandChooseRoute).
enum class WaylandRoute {
    NotWayland,  // leave SDL to its own choice (or to SDL_VIDEODRIVER)
    Native,      // this window: the connection is open
    SdlWayland,  // SDL's Wayland driver, which the caller must ask for
    Refused,     // the compositor cannot be used; the reason says why
};

// Native Wayland is preferred when a compositor is there (WAYLAND_DISPLAY set and answering),
// unless SDL_VIDEODRIVER names another driver first; a compositor without a seat or a keyboard
// gets it too. SdlWayland, with the reason the native window cannot be had, when the compositor
// lacks what this window needs (xdg-shell, XRGB8888 shared memory); BRISVANE_PRESENT=0 asks for
// it too. Refused with its reason when it also has no seat, before SDL could crash on it.
WaylandRoute WaylandChooseRoute(Reason* reason);
bool WaylandIsOpen();
// Whether the route found a compositor with no seat, or one with neither keyboard nor pointer:
// no one there could answer a box.
bool WaylandSeatless();
// Ends the connection and everything on it.
void WaylandClose();

// The current size of the output the window is on: the chosen one, else the one it entered
// (the first output before it is on one).
void WaylandScreenSize(int* width, int* height);
// The outputs, in the order the compositor announced them, by their current modes.
std::vector<BackendDisplay> WaylandListDisplays();
// From now on the window goes full screen on output `index` of that list and the screen size is
// its size.
void WaylandChooseDisplay(int index);
// The refresh interval of that output, 0 when the compositor does not say.
long long WaylandOutputRefreshNs();

// The presenter (wayland_present.h) must be closed before the window goes.
bool WaylandCreateWindow(int width, int height, const char* title);
void WaylandDestroyWindow();
bool WaylandHasWindow();
// Maps the window: gives it its role and waits (bounded) for the compositor's first configure.
void WaylandShowWindow();
// Asks for full screen (or gives it up) and waits, bounded, for the compositor's answer; the
// size it brings arrives as WM_SIZE.
bool WaylandSetFullscreen(bool fullscreen);
// The window's size as the compositor last configured it (0 x 0 before it has).
void WaylandWindowSize(int* width, int* height);

// Turns pending events into window messages. Never waits. A lost compositor ends the process.
void WaylandPumpEvents();
void WaylandShowCursor(bool visible);
// When the first key press since the last call came in (monotonic microseconds), 0 if none;
// the next call starts again.
long long WaylandTakeKeyTime();
