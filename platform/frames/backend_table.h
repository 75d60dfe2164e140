// SPDX-License-Identifier: MIT
// The real program's display backends behind platform/backend.h: one table of operations per
// display system, and the one chosen when the display is first opened (backends.cpp), as SDL's
// video bootstrap and glfw's platform table do. The tests link the headless backend instead,
// which implements backend.h itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/reason.h"

// What a backend's open made of the display the environment names.
enum class BackendOpened {
    Yes,      // it is this backend's: the table below runs the display from now on
    NotHere,  // not this backend's display; the next one in the order is tried
    Refused,  // the display is there but cannot be used; the reason says why, no other is tried
};

// The operations of backend.h that differ between the backends, each as backend.h says. The
// clock, the sleep, the report line and the depth are the same everywhere (backends.cpp).
struct BackendOps {
    const char* name;  // "wayland", "x11", "sdl"
    BackendOpened (*open)(Reason* reason);
    void (*screenSize)(int* width, int* height);
    std::vector<BackendDisplay> (*listDisplays)();
    void (*chooseDisplay)(int index);
    bool (*createWindow)(int width, int height, const char* title);
    void (*destroyWindow)();
    void (*showWindow)();
    bool (*setFullscreen)(bool fullscreen, Reason* reason);
    bool (*pumpEvents)();
    long long (*refreshIntervalNs)();
    void (*waitForVerticalBlank)();
    void (*present)(const uint32_t* pixels, int width, int height, int pitchBytes);
    uint32_t* (*beginFrame)(int width, int height);
    void (*endFrame)();
    bool (*messageBox)(const char* text, const char* caption, BackendBoxIcon icon,
                       void (*pumpNested)());
    void (*showCursor)(bool visible);
};

// In the order they are tried: the program's own Wayland client when a compositor answers,
// SDL's X11 window with X Present, then SDL's window surface on whatever driver SDL found.
extern const BackendOps kWaylandBackend;
extern const BackendOps kX11Backend;
extern const BackendOps kSdlBackend;
