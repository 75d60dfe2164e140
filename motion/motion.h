// SPDX-License-Identifier: MIT
// The motion state record and its pure logic: the four parameters, the keyboard commands, the
// per-frame countdowns and the wrap of the background position. Nothing here touches the
// platform; the display's own state is display/display_device.h's.
#pragma once

#include <cstdint>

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
};

// The motion's one state record; it exists for the whole run.
extern MotionState g_motion;

// The keys the commands answer to, numbered as the platform numbers its virtual keys: the
// window procedure passes a key message's code on as it is (app/main.cpp checks the numbers).
enum MotionKey : uint32_t {
    MotionKeyShift = 0x10,
    MotionKeyEscape = 0x1B,
    MotionKeyLeft = 0x25,
    MotionKeyUp = 0x26,
    MotionKeyRight = 0x27,
    MotionKeyDown = 0x28,
    MotionKeyF1 = 0x70,  // F1..F9 are consecutive
    MotionKeyF9 = 0x78,
};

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
