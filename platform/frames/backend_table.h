// SPDX-License-Identifier: MIT
// The frame half: the display backends behind platform/backend.h, one table of operations per
// display system, and the one chosen when the display is first opened (backends.cpp), as SDL's
// video bootstrap and glfw's platform table do. The tests ask for the headless one by name.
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
// depth is the same everywhere (backends.cpp); an entry left null is the shared one.
struct BackendOps {
    const char* name;  // "wayland", "x11", "sdl", "headless"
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
    // Whether anyone can answer a box on this backend's display (null: yes). Asked of every
    // real backend while none has the display yet, as a box may then reach any of them.
    bool (*boxAnswerable)();
    // The box, once it can be answered (null: the X11 backend's, SDL's box, which goes to the X
    // server DISPLAY names where there is one).
    bool (*messageBox)(const char* text, const char* caption, BackendBoxIcon icon,
                       void (*pumpNested)());
    void (*showCursor)(bool visible);
    long long (*nowNs)();                      // null: the machine's monotonic clock
    void (*sleepUntilNs)(long long deadline);  // null: a sleep on that clock
    void (*report)(const char* line);          // null: standard error
};

// In the order they are tried: the program's own Wayland client when a compositor answers,
// SDL's X11 window with X Present, then SDL's window surface on whatever driver SDL found.
extern const BackendOps kWaylandBackend;
extern const BackendOps kX11Backend;
extern const BackendOps kSdlBackend;
// The in-memory screen (headless/): never tried, only chosen by name.
extern const BackendOps kHeadlessBackend;

// From now on the backend of that name is the only one tried (a reset forgets it); false when
// there is none of that name. For the tests, which ask for "headless".
bool BackendChooseByName(const char* name);
// The chosen or open backend's name; null while there is neither.
const char* BackendChosenName();

// A backend that passes its display over to SDL's own driver for it (the Wayland backend, for a
// compositor its client cannot use): SDL's video is to start that driver, and the frame log is
// to say why. Kept here, so that no backend calls another.
void BackendPassOver(const char* driver, const char* why);
// That driver and why, or empty strings when nothing was passed over.
const char* BackendPassedOverDriver();
const char* BackendPassedOverWhy();
