// SPDX-License-Identifier: MIT
// The in-memory screen the tests run on, an entry of the backend table chosen by name: a screen
// size the test sets, scripted input, every presented frame, recorded message boxes, injected
// faults and counts of live objects. Only tests include this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_shared.h"
#include "platform/win32.h"

// Forgets every window, class, queued message, DirectDraw and GDI object, fault, recorded
// frame and box, chooses this screen (and no real display) and sets its size for what
// follows. Objects the program still holds become invalid, so call it between runs only.
void HeadlessReset(int screenWidth, int screenHeight);

// Queue input as the native window would report it, for the program's top-level window.
// Keys take the shared platform's key posting: a fresh press, an auto-repeat of a held key
// (merged into a waiting repeat of the same key) and a release, each bounded as native input.
void HeadlessPushKeyDown(WPARAM virtualKey);
void HeadlessPushKeyRepeat(WPARAM virtualKey);
void HeadlessPushKeyUp(WPARAM virtualKey);
void HeadlessPushMessage(UINT message, WPARAM wParam, LPARAM lParam);  // WM_ACTIVATE, WM_CLOSE...
// A move, size or focus notification as the native window reports it: repeats of what the
// window was told are dropped and what still waits is merged, as for the real display.
void HeadlessPushNative(UINT message, WPARAM wParam, LPARAM lParam);

struct HeadlessFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major, width x height
    uint32_t At(int column, int row) const { return pixels[size_t(row) * width + column]; }
};

// Called at every Flip, after the frame became visible; the test may inspect it and queue
// input (or post WM_CLOSE to end the run). frameIndex counts from 0 since the last reset.
using HeadlessFrameHook = std::function<void(const HeadlessFrame& frame, uint64_t frameIndex)>;
void HeadlessSetFrameHook(HeadlessFrameHook hook);
// The most recently presented frame and how many have been presented since the reset.
const HeadlessFrame& HeadlessLastFrame();
uint64_t HeadlessFrameCount();
// When set, Flip copies nothing into the recorded frame (the hook still runs, with the last
// frame left as it was): for benchmarks that only want the program's own work.
void HeadlessSetRecordFrames(bool record);
// When set, frames of the screen's size are drawn in memory the screen lends for each frame,
// as a real display's are, instead of the chain's own buffers. How many frames were, and how
// often the lent memory was misused: a frame begun inside another, one ended or shown after
// it had ended, or the window destroyed inside one.
void HeadlessSetLendFrames(bool lend);
uint64_t HeadlessLentFrames();
int HeadlessFrameMisuses();
// The pixels currently on the primary's front buffer, without a Flip.
HeadlessFrame HeadlessFrontBuffer();

struct HeadlessMessageBox {
    HWND owner = nullptr;
    std::string text, caption;
    UINT type = 0;
    int depth = 0;  // 1 for a box opened from the main loop, 2 for one opened while another is open
};
const std::vector<HeadlessMessageBox>& HeadlessMessageBoxes();
// Called while a box is open, before its nested loop dispatches the queued messages; the
// test may queue messages that then reach the window procedure from inside the box.
using HeadlessBoxHook = std::function<void(const HeadlessMessageBox& box)>;
void HeadlessSetMessageBoxHook(HeadlessBoxHook hook);

// The report lines the program would have written to standard error since the reset.
const std::vector<std::string>& HeadlessReports();
// The exit status the Linux entry would return after this run of WinMain.
int HeadlessExitStatus();

// Makes the next `times` operations of the kind fail (-1: every one until cleared).
void HeadlessInjectFault(PlatformFault fault, int times = -1);
void HeadlessClearFaults();

// The objects the program has not given back yet.
PlatformCounts HeadlessLiveObjects();
// How many times a picture file was read since the reset, shown or refused (a load of the same
// unchanged file reuses the last read).
int HeadlessPictureDecodes();

// Window and display state as the user would see it.
int HeadlessCursorCounter();  // ShowCursor's counter; the cursor is hidden while it is < 0
bool HeadlessWindowExists();
bool HeadlessWindowVisible();
bool HeadlessFullscreen();
int HeadlessDisplayDepth();  // the display mode's bits per pixel (32 unless changed)
