// SPDX-License-Identifier: MIT
// Watching SDL's X11 connection for the server going away. Once the server is gone the
// process ends at once: one line on standard error ("brisvane: lost the display ..."), exit
// status 1, and nothing returns into SDL or Xlib on the dead connection.
#pragma once

#include <X11/Xlib.h>

// Installs Xlib's I/O error handler before SDL connects to the X server named by DISPLAY, so
// that a loss while SDL sets its video up is caught too. Nothing when DISPLAY is unset.
void X11WatchForLoss();
// Starts, once, a thread that sleeps until the server hangs up the connection, for the long
// stretches without any X call (loading a large picture). Nothing for a null display.
void X11StartHangUpWatch(Display* display);
// Ends that thread, before the program closes the connection itself.
void X11StopHangUpWatch();
// One round trip to the server, so that a loss while nothing was sent (during a message box
// shown by a forked copy, for one) is found now.
void X11CheckConnection(Display* display);
// Ends the process for the program's window destroyed by another program, as for a lost
// display: one line, exit status 1.
[[noreturn]] void X11EndForDestroyedWindow();
// The depth of the X screen DISPLAY names, from a short connection of its own; 0 when there
// is no X server to ask.
int X11ScreenDepth();
