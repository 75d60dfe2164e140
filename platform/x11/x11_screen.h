// SPDX-License-Identifier: MIT
// The X screen the program covers, followed through RandR on an xcb connection of the
// program's own: the screen's size, its monitors (RandR 1.5) and their changes as the server
// reports them, and a window made on that screen where SDL cannot make one. No SDL here.
#pragma once

#include <vector>

// A rectangle of the screen, in pixels from the screen's top-left corner.
struct X11Area {
    int x = 0, y = 0, width = 0, height = 0;
};
bool operator==(const X11Area& a, const X11Area& b);

struct X11Monitor {
    X11Area area;
    bool primary = false;
    unsigned output = 0;  // its first RandR output, 0 for none
};

// Connects to the screen DISPLAY names (":N.S" names screen S) and asks RandR to tell of its
// changes; false when no connection can be made. Once open, stays open until X11ScreenClose.
bool X11ScreenOpen();
void X11ScreenClose();
bool X11ScreenIsOpen();

// The screen DISPLAY names, and how many screens its server has.
int X11ScreenNumber();
int X11ScreenCount();

// The monitors of that screen, in RandR's order; empty where the server has no RandR 1.5.
const std::vector<X11Monitor>& X11ScreenMonitors();

// Where SDL's X11 driver lists the first display of that screen: it lists the primary output
// of DISPLAY's screen first, then every screen's outputs that show something, in order.
int X11ScreenFirstSdlDisplay();

// From now on the area covered is monitor `index` of that list; -1 (the start) is the whole
// screen.
void X11ScreenChoose(int index);

// The area covered: the chosen monitor's, else the whole screen's; 0 x 0 when not open.
X11Area X11ScreenArea();

// The refresh interval of the mode the area covered shows (the chosen monitor's first output,
// else the screen's primary one, else its first one that shows something), in nanoseconds; 0
// when RandR does not say.
long long X11ScreenRefreshNs();

// What the server has told of RandR since the last call, taken in without waiting (and the
// monitors, which SetMonitor changes untold, looked at once a second): whether the area
// covered grew, shrank or moved, and whether its refresh rate changed.
struct X11ScreenNews {
    bool area = false;
    bool rate = false;
    bool windowGone = false;  // the window X11ScreenWatchWindow named was destroyed
    bool closeAsked = false;  // a window manager's close came to X11ScreenMakeWindow's window
};
X11ScreenNews X11ScreenFollow();

// A window of the program's own on that screen over the area covered, for SDL to draw in
// where SDL cannot put a window of its own (x11_backend.cpp): black, titled, closed through
// WM_DELETE_WINDOW, and full screen (_NET_WM_STATE_FULLSCREEN) under a window manager. Its X id,
// 0 when the screen is not open; it lasts until X11ScreenDestroyMadeWindow or the connection's
// end.
unsigned X11ScreenMakeWindow(const char* title);
// That window while it lasts, else 0.
unsigned X11ScreenMadeWindow();
void X11ScreenDestroyMadeWindow();

// From now on X11ScreenFollow tells when window is destroyed, by another program as well: the
// program learns of it at once, also while it draws nothing (a long picture read). 0 stops
// watching, before the program destroys the window itself.
void X11ScreenWatchWindow(unsigned window);
