// SPDX-License-Identifier: MIT
// The program-wide state record and the pure motion logic: the four parameters, the keyboard
// commands, the per-frame countdowns and the wrap of the background position. Nothing here
// calls the platform; the display handles are only typed with its names.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

struct ScreenSize {
    int32_t width = 640;   // pixels
    int32_t height = 480;  // pixels
};

// One parameter the arrow keys can change, kept within minimum..maximum.
struct MotionParameter {
    const char* label;  // shown in the status panel
    int32_t minimum;
    int32_t value;
    int32_t maximum;
};

// Indices into the parameter table; the index is also the selection.
enum MotionParameterIndex : int32_t {
    SpeedX = 0,   // horizontal pixels per step, plus 127
    SpeedY = 1,   // vertical pixels per step, plus 127
    FSpeedX = 2,  // frames waited between horizontal steps
    FSpeedY = 3,  // frames waited between vertical steps
    MotionParameterCount = 4,
};

// The screen point at which the background's top-left pixel is shown. Additions wrap in
// two's complement.
struct BackgroundPosition {
    int32_t x = 0;  // larger moves the picture right
    int32_t y = 0;  // larger moves the picture down
};

// Frames left before an axis steps again.
using StepCountdown = uint32_t;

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

// The DirectDraw objects and the one surface description every creation and size query uses.
struct DisplayDevice {
    LPDIRECTDRAW directDraw = nullptr;
    LPDIRECTDRAWSURFACE primarySurface = nullptr;  // head of the flipping chain
    LPDIRECTDRAWSURFACE backBuffer = nullptr;      // held only while the primary exists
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

struct MotionState {
    ScreenSize screenSize;  // pixels; width raised to a multiple of 4 on refresh
    MotionParameter motionParameters[MotionParameterCount] = {
        {"SpeedX  :", 0, 128, 255},
        {"SpeedY    :", 0, 128, 255},
        {"FSpeedX :", 0, 0, 255},
        {"FSpeedY   :", 0, 0, 255},
    };
    int32_t selectedParameter = 0;          // 0..3, the parameter the arrow keys act on
    int32_t keyStep = 1;                    // 1..16, grows while Up or Down repeats
    BackgroundPosition backgroundPosition;  // pixels
    StepCountdown horizontalCountdown = 0;  // frames
    StepCountdown verticalCountdown = 0;    // frames
    int panelVisible = 0;                   // 1 while the status panel is drawn
    DisplayDevice displayDevice;
    LPDIRECTDRAWSURFACE backgroundSurface = nullptr;  // the tiled picture, in system memory
    HFONT panelFont = nullptr;                        // lives until the process ends
    int primaryErrorBoxOpen = 0;  // 1 while the box for a failed primary surface is open
};

// The one state record of the program; it exists for the whole run.
extern MotionState g_motion;

// Applies one key-down message (auto-repeats included). Returns true when the window is to be
// closed (Escape); nothing else changes then.
bool HandleKeyDown(uint32_t virtualKey);
// Applies any key-up message: the key step starts again from 1.
void HandleKeyUp();
// One frame of motion: each axis whose countdown has run out steps by its speed and reloads
// the countdown from its interval; the others count down.
void AdvanceMotion();
// Brings the position back by at most one width and one height; the bounds are inclusive.
void WrapPosition(int32_t width, int32_t height);
// The value the status panel shows for a parameter of the state: speeds relative to 127,
// intervals as they are.
int32_t DisplayValue(const MotionState& state, int32_t index);
