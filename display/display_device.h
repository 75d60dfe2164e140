// SPDX-License-Identifier: MIT
// The DirectDraw device: exclusive full-screen cooperation, the display mode, the flipping chain
// of a primary surface with one back buffer, and their release. Its state, and the display's
// other handles, are g_display; the motion is g_motion's.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"
#include "platform/win32.h"

// A flip should not return before the display can take another frame, so that the passes keep
// to the refresh: it waits at its vertical retrace, or for a frame queued before it to be
// shown. Some drivers, and Wine, return at once: the loop would then spin and the picture
// scroll several times too fast. What the frame pass (app/frame.cpp) needs to tell the two
// apart and, for a flip that does not wait, to hold itself to the refresh rate.
struct FlipPace {
    LONGLONG ticksPerSecond = 0;  // of QueryPerformanceCounter; 0 before the first pass
    LONGLONG refreshTicks = 0;    // one refresh of the display, as last read
    uint32_t chainRead = 0;       // the flipping chain it was read for (chainsBuilt)
    LONGLONG lastPassEnd = 0;     // when the previous pass's flip returned (or its wait ended)
    int unpacedPasses = 0;        // passes in a row whose flip returned at once and early
    bool holding = false;         // the flip has been seen not to wait: passes are held
    int vblankWaitMisses = 0;     // WaitForVerticalBlank calls in a row that did not wait a
                                  // refresh or less
};

// Where the frames go: the whole screen, taken over exclusively and flipped to (the program's
// own run), or a window shared with others (a screensaver's preview), into which a back buffer
// of its size is copied by the entry's presentToWindow.
enum class DisplayTarget { WholeScreen, Window };

// The DirectDraw objects and the one surface description every creation and size query uses.
struct DisplayDevice {
    DisplayTarget target = DisplayTarget::WholeScreen;  // set before InitDisplayDevice
    HWND window = nullptr;                              // the window InitDisplayDevice was given
    void (*presentToWindow)() = nullptr;  // a Window target's frame: shows the back buffer in
                                          // window; set with the target
    bool keepDisplayOn = true;  // the display may not blank or sleep while the device is ready;
                                // a screensaver leaves that to the system's power settings
    LPDIRECTDRAW directDraw = nullptr;
    LPDIRECTDRAWSURFACE primarySurface = nullptr;  // head of the flipping chain; none for a window
    LPDIRECTDRAWSURFACE backBuffer = nullptr;      // held only while the primary exists, or for a
                                                   // window on its own, at ScreenSize
    int deviceReady = 0;       // 1 from InitDisplayDevice's success until ReleaseDisplay begins
    uint32_t chainsBuilt = 0;  // flipping chains made; the pace reads the refresh rate again
                               // for each new one
    FlipPace flipPace;         // how the passes are held to the refresh; a run starts afresh
    // The one description every surface creation and size query fills, as the design has it:
    // CreateSurfaces (the primary) and LoadBackgroundImage (the background) write it for
    // CreateSurface; RunFrame and ComposeBackground write the background's size into it with
    // GetSurfaceDesc and read it back for the wrap and the copies. A frame without a background
    // leaves it as it is, so its wrap uses the sizes last left there.
    DDSURFACEDESC surfaceDesc = {};
};

// The display module's one state record: the device and what is drawn with it. It exists for
// the whole run.
struct DisplayState {
    DisplayDevice displayDevice;
    LPDIRECTDRAWSURFACE backgroundSurface = nullptr;  // the tiled picture, in system memory
    HFONT panelFont = nullptr;                        // lives until the process ends
    int primaryErrorBoxOpen = 0;  // 1 while the box for a failed primary surface is open
};

extern DisplayState g_display;

// Takes the screen over for the window at ScreenSize and 24 bits per pixel (for a Window
// target: shares the screen as it is) and creates the panel font. Returns 1 once the device is
// ready, 0 after a message box has said why not.
int InitDisplayDevice(HWND hwnd);
// Rebuilds the flipping chain (for a Window target, the back buffer alone, at ScreenSize),
// releasing the one it replaces, and reloads the background.
// Returns 0 before the device is ready (silently) or when the primary surface cannot be made
// (after a message box); 1 otherwise, even without a back buffer or a background.
int CreateSurfaces(HWND hwnd);
// Ends the device's readiness, then releases the background surface, the back buffer, the
// primary surface and the DirectDraw object, in that order, each only if present. The panel
// font stays.
void ReleaseDisplay();
