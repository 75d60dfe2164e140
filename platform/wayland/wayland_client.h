// SPDX-License-Identifier: MIT
// The state of the program's own Wayland window, shared by the files that make it up: the
// connection, its globals and the xdg-shell window (wayland_window.cpp), its size in pixels and
// focus (wayland_surface.cpp), keyboard and pointer (wayland_input.cpp), and the frames
// (wayland_present.cpp). Other code goes through wayland_window.h and wayland_present.h.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fractional-scale-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <ctime>
#include <memory>
#include <vector>
#include "platform/platform_state.h"

// One wl_output, its listener's data. What an output says of itself takes effect together,
// at its done event (at once on a version-1 output, which has none).
struct WaylandOutput {
    wl_output* output = nullptr;
    uint32_t name = 0;          // the registry's name for it
    uint32_t version = 1;       // of the bound wl_output
    int width = 0, height = 0;  // its current mode, in pixels, turned as the output is
    int refreshMilliHz = 0;     // 0 when the compositor did not say
    int scale = 1;              // pixels per surface unit (2 on many high-density screens)
    int pendingWidth = 0, pendingHeight = 0, pendingRefreshMilliHz = 0, pendingScale = 1;
    bool pendingTurned = false;  // a transform of 90 or 270 degrees: the mode's sides swap
    bool entered = false;        // the window's surface is on it (it may be on several)
};

struct WaylandInput {
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    uint32_t pointerSerial = 0;  // of the last pointer enter, for hiding the cursor
    uint32_t lastSerial = 0;     // of the last input event, for an activation token
    bool pointerInside = false;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    int repeatPerSecond = 25;  // as the compositor says; 0: keys do not repeat
    int repeatDelayMs = 600;
    uint32_t repeatKey = 0;  // evdev code of the key repeating, 0 when none
    unsigned repeatVirtualKey = 0;
    long long repeatDueNs = 0;  // monotonic time of its next repeat
    long long keyCameUs = 0;    // when the first key press since the last frame came in
};

struct WaylandClient {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    bool shmHasXrgb = false;  // the compositor takes XRGB8888 buffers (0x00RRGGBB)
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatCapabilities = 0;
    wp_presentation* presentation = nullptr;
    clockid_t presentationClock = CLOCK_MONOTONIC;
    // Each null where not offered.
    zwp_idle_inhibit_manager_v1* idleInhibitManager = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScaleManager = nullptr;
    xdg_activation_v1* activation = nullptr;
    // In the order the compositor announced them: --display N is the Nth.
    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    const WaylandOutput* chosenOutput = nullptr;  // --display; null leaves it to the compositor
    char name[64] = "";                           // WAYLAND_DISPLAY, for messages

    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwp_idle_inhibitor_v1* idleInhibitor = nullptr;  // keeps the screen on while it is shown
    wp_viewport* viewport = nullptr;                 // where wp_viewporter is offered
    wp_fractional_scale_v1* fractionalScale = nullptr;
    xdg_activation_token_v1* activationToken = nullptr;  // asked for and not yet given
    int preferredScale120 = 0;  // the compositor's preferred scale in 120ths, 0 before it says
    char title[128] = "";
    int width = 0, height = 0;  // the window's size in pixels: what frames cover
    int bufferScale = 1;        // pixels per surface unit of the frames' buffers
    // The size in surface units the frames are shown at through the viewport (0 x 0: the
    // buffer's own size over bufferScale), and the last configure's size (0 where it left the
    // size to the window).
    int viewWidth = 0, viewHeight = 0;
    int viewSetWidth = 0, viewSetHeight = 0;  // as last set on the viewport
    int unitWidth = 0, unitHeight = 0;
    int pendingWidth = 0, pendingHeight = 0;  // of the configure not yet acknowledged
    bool pendingFullscreen = false;
    bool fullscreen = false;  // the compositor has made it full-screen
    bool wantFullscreen = false;
    bool configured = false;  // the first configure has been acknowledged
    bool mapped = false;      // a buffer has been committed
    bool cursorVisible = true;

    WaylandInput input;
};

extern PlatformRecord<WaylandClient> s_wayland;

// Keyboard and pointer follow the seat's capabilities (wayland_input.cpp).
void WaylandInputFollowSeat();
void WaylandInputRelease();
// Posts the key repeats that are due, as the compositor's rate and delay say.
void WaylandInputRepeat(long long nowNs);
void WaylandInputApplyCursor();
// Whether the seat has a keyboard now.
bool WaylandHasKeyboard();

// The output the window is on: the one chosen, or else the entered one with the most pixels per
// surface unit (the window's frames are drawn for it), or else the first; null when there is none.
const WaylandOutput* WaylandCurrentOutput();

// The surface at the screen's own pixels and its focus (wayland_surface.cpp). Start makes the
// surface's viewport and fractional scale where offered; Stop gives them up.
void WaylandSurfaceStart();
void WaylandSurfaceStop();
// Works out the window's size in pixels from the last configure and the output it is on; a new
// size arrives as WM_SIZE, with a frame-log note saying how it was had.
void WaylandApplySize();
// Notes in the frame log how the window's last size in pixels was had, once after it changed.
void WaylandNoteSize();
// Sets the viewport's destination to the configured size, for the next commit.
void WaylandSetViewport();
// Commits a black pixel over the window: what maps it before any frame.
bool WaylandAttachPlaceholder();
// Asks the compositor to give the window the focus (xdg_activation_v1), where it offers that.
void WaylandRequestActivation();

// Ends the process when the compositor has gone: one line on standard error, status 1.
[[noreturn]] void WaylandEndForLostDisplay();
