// SPDX-License-Identifier: MIT
// A window another program gives the program to draw in, as a screen saver's daemon does
// (XScreenSaver's XSCREENSAVER_WINDOW, --root, --window-id): SDL's window made of that X
// window, the frames shown in it at its size, and no input taken from it.
#pragma once

#include "platform/reason.h"

// Reads a window as --window-id and XSCREENSAVER_WINDOW give it: decimal, or hexadecimal after
// 0x; false for anything else, or 0.
bool X11ParseWindowId(const char* text, unsigned long* window);

// From now on the program draws in that X window of DISPLAY's server instead of a window of
// its own; 0 is the root window of DISPLAY's screen. Before it, the program has its own.
void X11GiveWindow(unsigned long window);
// Whether a window was given.
bool X11WindowGiven();
// Finds the given window on DISPLAY's server (the root window for 0) and keeps it for
// X11GivenWindowCreate: false, saying why, where there is no such server or window.
bool X11GivenWindowFind(Reason* reason);

// Makes SDL's window of the window found: false, saying why, where SDL cannot take it. Its size changes come as SDL's window events; keys and the pointer are not asked for.
bool X11GivenWindowCreate(Reason* reason);
// Whether the given window has gone: its owner took it away (XScreenSaver destroys its window
// as it ends a hack). Asked when SDL reports its end, and of every X error, which is then no
// fault of the program's: the first time, the program is asked to end, as by a close.
bool X11GivenWindowGone();
// The given window's size in pixels, as SDL last heard it; 0 x 0 before it is made.
void X11GivenWindowSize(int* width, int* height);
