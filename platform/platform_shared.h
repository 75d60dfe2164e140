// SPDX-License-Identifier: MIT
// What the shared Linux platform files tell each other and the backends, beyond the public
// declarations in win32.h and ddraw.h: live-object counts, injected faults, the display's
// last error and the hooks the headless backend reads its state through.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/ddraw.h"
#include "platform/platform_state.h"
#include "platform/reason.h"
#include "platform/win32.h"

// ---- Live objects --------------------------------------------------------------------------

struct PlatformCounts {
    int directDraws = 0;     // live DirectDraw objects
    int primaries = 0;       // live primary surfaces
    int backBuffers = 0;     // live back buffers (alive while referenced or their primary lives)
    int offscreens = 0;      // live off-screen surfaces
    int deviceContexts = 0;  // surface and memory device contexts not yet given back
    int bitmaps = 0;         // live bitmaps (stock objects not counted)
    int fonts = 0;           // live fonts (stock objects not counted)
};
extern PlatformRecord<PlatformCounts> g_platformCounts;

// ---- Faults a test can inject ----------------------------------------------------------------

enum class PlatformFault {
    DirectDrawCreate,  // DirectDrawCreate fails: no display connection
    CooperativeLevel,  // SetCooperativeLevel is refused
    CreatePrimary,     // CreateSurface for the primary fails
    CreateOffscreen,   // CreateSurface for an off-screen surface returns DDERR_OUTOFMEMORY
    SurfaceGetDC,      // GetDC on a surface fails
    CreateFont,        // CreateFontIndirectA finds no font
    DisplayLost,       // the display connection is lost: the native window closes
    Count,
};
// The next `times` checks of the fault report it (-1: every check until cleared).
void PlatformSetFault(PlatformFault fault, int times);
void PlatformClearFaults();
// Whether this operation must fail now; consumes one occurrence.
bool PlatformTakeFault(PlatformFault fault);

// ---- The process ----------------------------------------------------------------------------

// Run first in main: opens each closed descriptor of 0-2 on /dev/null, makes SIGINT, SIGTERM
// and SIGHUP ask the program to end instead of killing it, and ignores SIGPIPE.
void PlatformStartProcess();
// The descriptors a run may need open at once: the display's connection and the watcher's
// pipe, the frame log, the picture, Fontconfig's files, the frames' shared memory, SDL's own.
constexpr unsigned kDescriptorsNeeded = 32;
// Whether the process may open that many: a lower limit is raised where the hard limit allows,
// else it is said on standard error (a run would fail later with a cause that hides this one:
// no display, no font) and the result is false.
bool PlatformEnoughDescriptors();
// The request to end: once made it stays. The message queue then delivers one WM_CLOSE to the
// top-level window, and a load in progress gives up at once (and every later one too).
void PlatformRequestQuit();
bool PlatformQuitRequested();
// Between true and false, a box the program cannot leave is up (a message box runs its own
// loop): a signal that asks the program to end ends the process at once instead, with status
// 1 (the box tells of an error), after closing the frame log and ending the processes the box
// started (SDL's helper that draws it, or its forked copy of this one).
void PlatformEndAtOnceOnQuit(bool atOnce);

// The system's monotonic clock in nanoseconds: what real time the backends measure with, and
// a sleep to a time of it that a signal does not cut short.
long long PlatformMonotonicNs();
void PlatformSleepUntilNs(long long deadline);

// ---- Display -------------------------------------------------------------------------------

// Why the display could not be used the last time it was tried (opened, or taken over for the
// full screen); empty once it opened. The next message box reports this instead of its text.
const char* PlatformLastDisplayError();
// Opens the display through the backend, keeping the reason when it fails.
bool PlatformOpenDisplay();
// Whether the last opening failed because the program was asked to end (a signal while the
// display was still being waited for), rather than because the display refused.
bool PlatformDisplayGivenUp();
// The display cannot be used for this reason (ignored when it gives none).
void PlatformNoteDisplayError(const Reason& reason);

// The display mode's bits per pixel (32 unless SetDisplayMode changed it).
int PlatformDisplayDepth();

// The pixels a surface or bitmap holds: 0x00RRGGBB, row-major, pitch in pixels.
struct PixelTarget {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int pitch = 0;
};
// A DirectDraw surface as GDI and the runs of tiles reach it: the one way to its pixels, for
// DirectDraw's own calls and GDI's alike. Whatever is held back on the surface (a whole-surface
// fill, a run of tiles) is drawn first, so what the caller reads or draws follows every call
// before it. GDI calls this and DirectDraw implements it, so neither calls into the other.
class PixelSource {
public:
    virtual PixelTarget Pixels() = 0;

protected:
    ~PixelSource() = default;
};
// The front buffer of the most recently created primary still alive; false when there is none.
bool PlatformFrontBuffer(PixelTarget* target);

// ---- Windows and messages ------------------------------------------------------------------

int PlatformCursorCounter();
// Whether the handle names a window that exists (the desktop is not one of the program's).
bool PlatformIsWindow(HWND hwnd);
// Queues a message for the program's top-level window exactly as given (no filtering of
// repeated activations, unlike PlatformPostNative). Dropped when there is no window.
void PlatformQueueForWindow(UINT message, WPARAM wParam, LPARAM lParam);
// Gathers the native events into the queue, as every look at the queue does, and dispatches
// nothing: for a caller that waits on other work and must keep the window answering.
void PlatformGatherNative();
// The program is on its way out: asked to end (a signal), its window being destroyed, or a
// close, the quit message or an Escape key-down waiting in the queue. Work done only for what
// the screen would show next (a picture read) is not worth starting or finishing then.
bool PlatformEnding();
// Exclusive full-screen use as the system gives it: the window covers the screen, its place
// remembered, and before this returns its procedure has received WM_MOVE (0, 0), WM_SIZE with
// the screen's size and, unless it was active already, WM_ACTIVATE with WA_ACTIVE.
void PlatformEnterFullScreen(HWND hwnd);
// Gives a window that covers the screen its remembered place back; before this returns its
// procedure has received WM_MOVE and WM_SIZE with that place. Nothing once the window is gone.
void PlatformLeaveFullScreen(HWND hwnd);

// The message box being shown: its owner, the type MessageBoxA was given and how deeply it is
// nested (0 when none is open).
struct PlatformBoxContext {
    HWND owner = nullptr;
    UINT type = 0;
    int depth = 0;
};
PlatformBoxContext PlatformCurrentBox();

// The process's exit status on Linux once WinMain has returned: 0 after a run that showed its
// window and kept its display to the end, 1 when the display could not be taken at startup
// (the window was never shown) or was lost while running.
int PlatformExitStatus();

// ---- Between the shared files ---------------------------------------------------------------

// Merges a notification the native window reports (posted, with its hwnd) into the queue:
// a focus change cancels the opposite one still waiting, a move or size updates the one still
// waiting. True when merged, so nothing more is to be queued.
bool PlatformMergeNotification(std::deque<MSG>& queue, const MSG& posted);

struct TileRun;
// A device context drawing onto a surface, for GetDC; ReleaseDC gives it back. BitBlt holds
// runs of tiles back in tiles, the surface's own run.
HDC PlatformCreateSurfaceDC(PixelSource* surface, TileRun* tiles);
void PlatformDeleteSurfaceDC(HDC dc);
// A frame being drawn in memory the backend lent (backend.h) is copied into the back buffer's
// own and the backend's frame ended: for before the native window goes, with that memory.
void PlatformEndLentFrame();

// Forgets everything the program created, without calling it back; counts return to zero.
// Resets every module's record, in the order of PlatformResetOrder (platform_state.h).
void PlatformResetState();
