// SPDX-License-Identifier: MIT
// What a screen backend does for the shared Linux platform code: only the parts that differ
// between a real display and the in-memory one. The program links the real backends (wayland/,
// x11/, sdl/), one of which takes the display when it is opened (backend_table.h); the tests
// link headless/. The shared code calls these; a backend calls back through PlatformPostNative
// to queue what the native side reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/reason.h"
#include "platform/win32.h"

// Opens the connection to the display if it is not open yet. On failure returns false and
// says why (for example the display that could not be reached).
bool BackendOpenDisplay(Reason* reason);

// The chosen display's size in physical pixels (0 x 0 when no display can be opened).
void BackendScreenSize(int* width, int* height);

// A display the program can be put on, by its size in physical pixels. Where no display is
// marked primary, the first one is.
struct BackendDisplay {
    int width = 0, height = 0;
    bool primary = false;
    std::string where;  // said after the size where not empty ("at 1280,0 on X screen 1 of 2")
};
// The displays there are, in the backend's order (on X11 the monitors of DISPLAY's screen, in
// RandR's order; elsewhere the primary one first). Opens the display
// first; empty when it cannot be opened.
std::vector<BackendDisplay> BackendListDisplays();
// From now on the screen is display `index` of that list: BackendScreenSize is its size and the
// window goes full screen on it. The primary one (0) unless chosen.
void BackendChooseDisplay(int index);

// The native window behind the program's one top-level window, created hidden.
bool BackendCreateWindow(int width, int height, const char* title);
void BackendDestroyWindow();
// Shows and raises the native window (its focus and size changes arrive as events).
void BackendShowWindow();
// Makes the native window cover the whole chosen display (true) or gives full-screen up;
// false, saying why, when it cannot.
bool BackendSetFullscreen(bool fullscreen, Reason* reason);
// Whether the display can show this depth; the backend keeps its own format (32-bit pixels).
bool BackendSupportsDepth(int bitsPerPixel);

// Turns pending native events into messages through PlatformPostNative. Never waits.
// Returns false when the display connection has been lost.
bool BackendPumpEvents();

// The screen's clock, monotonic, in nanoseconds, and a sleep to a time of it (never a busy
// wait). The headless screen's clock runs with the real one but never stands still across a
// presented frame or a sleep: it moves on by what they would have taken.
long long BackendNowNs();
void BackendSleepUntilNs(long long deadline);
// The display's refresh interval in nanoseconds: measured from its vertical-blank clock where
// the backend has one, otherwise from the refresh rate the display reports, read again with
// every BackendScreenSize (60 Hz when it says nothing, or a rate outside 24 to 500 Hz).
long long BackendRefreshIntervalNs();
// Returns at the display's next vertical blank (or the next refresh of the cadence where it
// has no vertical-blank clock). Never busy-waits.
void BackendWaitForVerticalBlank();

// Makes a frame of 0x00RRGGBB pixels visible at the next refresh and returns once it is
// queued: with the display's vsync where it has one, otherwise by sleeping to the next
// deadline of the refresh rate. Never busy-waits. Given the memory of the open frame (below),
// it shows that frame and ends it.
void BackendPresent(const uint32_t* pixels, int width, int height, int pitchBytes);
// A frame drawn straight into the memory the backend shows it from, so that presenting it
// copies nothing. BackendBeginFrame lends memory for a width x height frame (pitch width * 4
// bytes) holding an earlier frame, not necessarily the last; null when the backend has none
// for that size. The memory stays the caller's until the frame ends, whatever is called
// meanwhile (events pumped, the window made full-screen or not), except BackendDestroyWindow,
// before which the caller ends the frame. BackendPresent of that memory ends the frame, and
// BackendEndFrame ends it unshown. One frame is open at a time.
uint32_t* BackendBeginFrame(int width, int height);
void BackendEndFrame();

// The icon beside a message box's text.
enum class BackendBoxIcon { None, Information, Warning, Error };
// Shows a modal box; returns false when no box could be shown (its text has gone to standard
// error as a report line either way). While it is open the backend calls pumpNested where it
// can, so queued messages are still dispatched.
bool BackendMessageBox(const char* text, const char* caption, BackendBoxIcon icon,
                       void (*pumpNested)());

// Writes one report line (no line break in it) where the user of this backend reads them:
// standard error for the real display.
void BackendReport(const char* line);

// Hides or shows the mouse cursor over the program's window.
void BackendShowCursor(bool visible);

// Queues a message for the program's top-level window, as the native window reported it.
// Implemented by the shared code.
void PlatformPostNative(UINT message, WPARAM wParam, LPARAM lParam);
// Queues WM_KEYDOWN (down) or WM_KEYUP for a virtual key of the top-level window, with the
// lParam the system gives it; repeat says the native side reports an auto-repeat of a key held
// down. Input cannot pile up behind a program that takes one message a frame: an auto-repeat
// joins a repeat of the same key still waiting (its repeat count grows instead), and once about
// a second of frames' worth of key messages waits, further key-downs are dropped, as by a full
// type-ahead buffer, except Escape when none is waiting. A key-up is dropped only when no
// key-down of that key got through, so no key is left down. Implemented by the shared code.
void PlatformPostKey(WPARAM virtualKey, bool down, bool repeat);
