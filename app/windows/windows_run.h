// SPDX-License-Identifier: MIT
// What the Windows command line asks for: the program's own run, or the screensaver's /s, /p
// and /c (saver_switch.h), with the setting options and the picture. Windows only.
#pragma once

#include <windows.h>

// The program's one window, as the run needs it.
struct WindowPlan {
    HWND parent;         // the desktop, or /p's preview window
    DWORD style;         // a top-level window, or a child filling the preview window
    WNDPROC procedure;   // the program's own, or the screensaver's, which ends at input
    int exitStatus = 0;  // when the run is over before any window
};

// Reads the command line in UTF-16, applies the saved settings and then the options to the
// motion, takes the picture, and sets the display's target and size for a preview. Returns
// false when the run is over already (the settings dialog, or a refused line after a box
// saying why), with plan->exitStatus.
bool PrepareWindowsRun(WindowPlan* plan);
