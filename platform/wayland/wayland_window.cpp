// SPDX-License-Identifier: MIT
// The connection, its globals and the xdg-shell toplevel of the program's own Wayland window
// (see wayland_window.h). Everything here runs on the default event queue, dispatched only from
// WaylandPumpEvents and the bounded waits of setup; the frames have a queue of their own
// (wayland_present.cpp).
#include "platform/wayland/wayland_window.h"

#include "platform/backend.h"
#include "platform/diagnostics.h"
#include "platform/frames/display_loss.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/reason.h"
#include "platform/wayland/wayland_client.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The client state that every function here reads and writes through s_wayland; WaylandConnect and
// WaylandClose reset it to a fresh WaylandClient.
PlatformRecord<WaylandClient> s_wayland(PlatformResetOrder::Backend);

namespace {

// How long setup waits for the compositor's answers before it gives up on them.
constexpr long long kSetupWaitNs = 1000 * 1000000LL;

// ---- Globals ----------------------------------------------------------------------------------

void WaylandShmFormat(void* data, wl_shm*, uint32_t format) {
    // wl_shm sends one event for each format after the bind, so the flag only ever turns on;
    // WaylandConnect reads it after its second round trip.
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    client.shmHasXrgb = client.shmHasXrgb || format == WL_SHM_FORMAT_XRGB8888;
}
const wl_shm_listener kShmListener = {WaylandShmFormat};

// The same serial must be sent back, or under xdg-shell the compositor may treat the client as
// unresponsive.
void WaylandPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {WaylandPing};

void WaylandSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
    // The seat is followed here only once a surface exists, because WaylandCreateWindow calls
    // WaylandInputFollowSeat itself for a new window.
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    client.seatCapabilities = capabilities;
    if (client.surface) {
        WaylandInputFollowSeat();
    }
}
// The seat's name is not used, but the listener needs a handler for each event.
void WaylandSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {WaylandSeatCapabilities, WaylandSeatName};

void WaylandPresentationClock(void* data, wp_presentation*, uint32_t clock) {
    // Presentation feedback timestamps are on this clock.
    static_cast<WaylandClient*>(data)->presentationClock = clockid_t(clock);
}
const wp_presentation_listener kPresentationListener = {WaylandPresentationClock};

void WaylandOutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                           const char*, const char*, int32_t transform) {
    // Odd transform values rotate by a quarter turn, with or without a flip: 1, 3, 5 and 7. The
    // value waits, with the mode and scale, for WaylandOutputApply.
    static_cast<WaylandOutput*>(data)->pendingTurned = transform % 2 == 1;  // 90, 270, flipped
}
// A change of mode or scale on the window's output is a new size for its frames.
void WaylandOutputApply(WaylandOutput* output) {
    // A turned output swaps the mode's sides: a 1920 x 1080 mode with transform 1 becomes width
    // 1080 and height 1920. changed is computed before the fields are overwritten, and the refresh
    // rate does not count toward it.
    const bool turned = output->pendingTurned;
    const int width = turned ? output->pendingHeight : output->pendingWidth;
    const int height = turned ? output->pendingWidth : output->pendingHeight;
    const bool changed =
        width != output->width || height != output->height || output->scale != output->pendingScale;
    output->width = width;
    output->height = height;
    output->refreshMilliHz = output->pendingRefreshMilliHz;
    output->scale = output->pendingScale;
    // Only the output the window is sized for recomputes the window's pixel size; changes on other
    // outputs are only recorded.
    if (changed && output == WaylandCurrentOutput()) {
        WaylandApplySize();
    }
}
void WaylandOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                       int32_t refresh) {
    auto* output = static_cast<WaylandOutput*>(data);
    // Only the current mode matters; the other modes the output lists are ignored.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) {
        return;
    }
    output->pendingWidth = width;
    output->pendingHeight = height;
    output->pendingRefreshMilliHz = refresh;
    // Before version 2 there is no done event to batch changes, so each current mode is applied as
    // it comes.
    if (output->version < WL_OUTPUT_DONE_SINCE_VERSION) {
        WaylandOutputApply(output);
    }
}
void WaylandOutputDone(void* data, wl_output*) {
    WaylandOutputApply(static_cast<WaylandOutput*>(data));
}
void WaylandOutputScale(void* data, wl_output*, int32_t scale) {
    // The scale is clamped to at least 1, so pixel sizes computed from it are never zero or
    // negative.
    static_cast<WaylandOutput*>(data)->pendingScale = std::max(scale, 1);
}
// Serves both the name and description slots of the listener; at the bound version 2 the
// compositor does not send those events.
void WaylandOutputText(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {WaylandOutputGeometry, WaylandOutputMode,
                                            WaylandOutputDone,     WaylandOutputScale,
                                            WaylandOutputText,     WaylandOutputText};

void WaylandGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // Each global is bound at the lower of the offered and wanted versions, so an older compositor
    // still works and no newer event arrives without a handler. Only the first of each kind is
    // kept.
    auto bind = [&](const wl_interface* type, uint32_t wanted) {
        return wl_registry_bind(registry, name, type, std::min(version, wanted));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !client.compositor) {
        // Version 4 is the one that has wl_surface_damage_buffer, which the placeholder uses.
        client.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !client.shm) {
        client.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        wl_shm_add_listener(client.shm, &kShmListener, &client);
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && !client.wmBase) {
        client.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(client.wmBase, &kWmBaseListener, nullptr);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !client.seat) {
        client.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(client.seat, &kSeatListener, &client);
    } else if (std::strcmp(interface, wp_presentation_interface.name) == 0 &&
               !client.presentation) {
        client.presentation = static_cast<wp_presentation*>(bind(&wp_presentation_interface, 1));
        wp_presentation_add_listener(client.presentation, &kPresentationListener, &client);
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0 &&
               !client.idleInhibitManager) {
        client.idleInhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            bind(&zwp_idle_inhibit_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && !client.viewporter) {
        client.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
               !client.fractionalScaleManager) {
        client.fractionalScaleManager = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 &&
               !client.activation) {
        client.activation = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // Every output is bound. Its registry name is kept for WaylandGlobalRemove, and its bound
        // version (at most 2) decides in WaylandOutputMode whether done events come.
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->version = std::min(version, 2u);
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        client.outputs.push_back(std::move(output));
    }
}

// Only outputs are looked up on removal; other globals going away are ignored.
void WaylandGlobalRemove(void* data, wl_registry*, uint32_t name) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    auto& outputs = client.outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if ((*it)->name == name) {
            // The chosen pointer is cleared before erase destroys the record, so it never points
            // at freed memory.
            if (client.chosenOutput == it->get()) {
                client.chosenOutput = nullptr;  // the compositor's choice from now on
            }
            wl_output_destroy((*it)->output);
            // Returns at once because erase invalidates the iterator.
            outputs.erase(it);
            return;
        }
    }
}
const wl_registry_listener kRegistryListener = {WaylandGlobal, WaylandGlobalRemove};

// The wl_output the window is to fill, null to leave it to the compositor.
wl_output* WaylandChosenOutput() {
    return s_wayland->chosenOutput ? s_wayland->chosenOutput->output : nullptr;
}

// Dispatches the default queue until done() holds, for at most limitNs; false when it did not.
template <typename Done>
bool WaylandDispatchUntil(Done done, long long limitNs) {
    // Follows libwayland's prepare_read, poll, read_events pattern. Events already queued are
    // dispatched first, and done() is checked again before waiting, so a wait begins only when
    // nothing queued can satisfy it.
    const long long end = PlatformMonotonicNs() + limitNs;
    while (!done()) {
        if (wl_display_dispatch_pending(s_wayland->display) < 0) {
            return false;
        }
        if (done()) {
            break;
        }
        const long long left = end - PlatformMonotonicNs();
        if (left <= 0) {
            return false;
        }
        // prepare_read refuses while events are queued, so those are dispatched until it succeeds.
        while (wl_display_prepare_read(s_wayland->display) != 0) {
            wl_display_dispatch_pending(s_wayland->display);
        }
        // Requests must reach the compositor before waiting for its answer.
        wl_display_flush(s_wayland->display);
        pollfd socket = {wl_display_get_fd(s_wayland->display), POLLIN, 0};
        // The remaining time in whole milliseconds, at least 1: with 400000 ns left, 400000 /
        // 1000000 is 0 and becomes 1, so the wait never turns into a zero-timeout poll.
        if (poll(&socket, 1, int(std::max(1LL, left / 1000000))) > 0) {
            if (wl_display_read_events(s_wayland->display) < 0) {
                return false;
            }
        } else {
            // After a timeout or a failed poll the read intent is given back, so the next loop can
            // prepare another read.
            wl_display_cancel_read(s_wayland->display);
        }
    }
    return true;
}

// One round trip on the default queue, bounded: false when the compositor did not answer.
bool WaylandRoundTrip() {
    bool answered = false;
    // The sync callback's done comes only after the compositor has handled every earlier request,
    // so it marks the end of their answers.
    wl_callback* sync = wl_display_sync(s_wayland->display);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(sync, &listener, &answered);
    const bool done = WaylandDispatchUntil([&] { return answered; }, kSetupWaitNs);
    // Destroyed in every case, since answered lives on this stack and no later event may write to
    // it.
    wl_callback_destroy(sync);
    return done;
}

// ---- The window -------------------------------------------------------------------------------

// The output's own record, null for one not bound here.
WaylandOutput* WaylandFindOutput(WaylandClient& client, wl_output* output) {
    // A linear search by proxy pointer.
    for (const auto& known : client.outputs) {
        if (known->output == output) {
            return known.get();
        }
    }
    return nullptr;
}
void WaylandSurfaceEnter(void* data, wl_surface*, wl_output* output) {
    if (WaylandOutput* known = WaylandFindOutput(*static_cast<WaylandClient*>(data), output)) {
        // An output the surface enters or leaves can change WaylandCurrentOutput, which prefers
        // entered outputs, so the pixel size is recomputed.
        known->entered = true;
        WaylandApplySize();
    }
}
void WaylandSurfaceLeave(void* data, wl_surface*, wl_output* output) {
    if (WaylandOutput* known = WaylandFindOutput(*static_cast<WaylandClient*>(data), output)) {
        known->entered = false;
        WaylandApplySize();
    }
}
const wl_surface_listener kSurfaceListener = {WaylandSurfaceEnter, WaylandSurfaceLeave};

void WaylandToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                              wl_array* states) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // Only pending values are stored here; they take effect at the xdg_surface configure that
    // follows. A width or height of 0 leaves the size to the client.
    client.pendingWidth = width;
    client.pendingHeight = height;
    // Each configure lists all current states, so fullscreen is reset and then set again if any
    // entry of the array names it.
    client.pendingFullscreen = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        client.pendingFullscreen =
            client.pendingFullscreen || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
    }
}
// The close request reaches the rest of the program as a WM_CLOSE message; nothing is destroyed
// here.
void WaylandToplevelClose(void*, xdg_toplevel*) { PlatformPostNative(WM_CLOSE, 0, 0); }
// Bounds and capabilities are not used; empty handlers fill their listener slots.
void WaylandToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void WaylandToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {WaylandToplevelConfigure, WaylandToplevelClose,
                                                 WaylandToplevelBounds,
                                                 WaylandToplevelCapabilities};

// A configure is complete: the size it gives takes effect with the next frame committed. Its
// size is in surface units; the frames are drawn in the output's pixels (WaylandApplySize).
void WaylandSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // Negative sizes are clamped to 0, the value meaning the size is the client's to choose.
    client.unitWidth = std::max(client.pendingWidth, 0);
    client.unitHeight = std::max(client.pendingHeight, 0);
    client.fullscreen = client.pendingFullscreen;
    xdg_surface_ack_configure(surface, serial);
    // configured is set before WaylandApplySize, which does nothing without it.
    client.configured = true;
    WaylandApplySize();
}
const xdg_surface_listener kXdgSurfaceListener = {WaylandSurfaceConfigure};

// WaylandChooseRoute maps each result to a route.
enum class WaylandConnectResult { Connected, Unreachable, Silent, NoSeat, Lacking };

// A compositor answered whose seat has nothing to answer a box with; kept past the client's
// close, as a box may be asked for after it.
struct WaylandSeat {
    // Kept in its own record so that WaylandClose, which resets s_wayland, does not clear it.
    bool seatless = false;
};
PlatformRecord<WaylandSeat> s_waylandSeat(PlatformResetOrder::Backend);

// Connects and binds what the window needs; the reason when the compositor cannot be reached or
// lacks any of it (the connection is closed again then).
WaylandConnectResult WaylandConnect(Reason* reason) {
    *s_wayland = WaylandClient();
    // The name is used only in messages; wl_display_connect(nullptr) reads WAYLAND_DISPLAY itself.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::snprintf(s_wayland->name, sizeof s_wayland->name, "%s", name ? name : "wayland-0");
    // libwayland says this on standard error in its own words; here it is a reason like any.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative socket name needs XDG_RUNTIME_DIR to be found, so the connection is not attempted
    // without it.
    if (s_wayland->name[0] != '/' && !(runtime && *runtime)) {
        ReasonSet(reason,
                  "no Wayland compositor at %s: XDG_RUNTIME_DIR, where its socket would "
                  "be, is not set",
                  s_wayland->name);
        return WaylandConnectResult::Unreachable;
    }
    s_wayland->display = wl_display_connect(nullptr);
    if (!s_wayland->display) {
        ReasonSet(reason, "no Wayland compositor at %s", s_wayland->name);
        return WaylandConnectResult::Unreachable;
    }
    s_wayland->registry = wl_display_get_registry(s_wayland->display);
    // The listener's data is the client record itself, which WaylandGlobal binds into.
    wl_registry_add_listener(s_wayland->registry, &kRegistryListener, &*s_wayland);
    // The second round trip brings what the globals bound in the first one say of themselves.
    WaylandConnectResult result = WaylandConnectResult::Connected;
    const char* missing = "";
    // If the first round trip fails, the second is not tried.
    if (!WaylandRoundTrip() || !WaylandRoundTrip()) {
        ReasonSet(reason, "the Wayland compositor %s does not answer", s_wayland->name);
        result = WaylandConnectResult::Silent;
    } else {
        // The first missing item in this order is the one reported.
        missing = !s_wayland->compositor   ? "no wl_compositor"
                  : !s_wayland->wmBase     ? "no xdg-shell"
                  : !s_wayland->shm        ? "no shared memory (wl_shm)"
                  : !s_wayland->shmHasXrgb ? "no XRGB8888 shared-memory buffers"
                                           : "";
    }
    // Computed on failure too. A seat with capabilities 0 has no input devices, so it counts as
    // seatless like no seat at all.
    s_waylandSeat->seatless = !s_wayland->seat || s_wayland->seatCapabilities == 0;
    if (*missing) {
        // SDL's Wayland window is the way left, but not without a seat: SDL 2.26 crashes there.
        ReasonSet(reason, "the Wayland compositor offers %s%s", missing,
                  s_wayland->seat ? "" : " and no seat");
        // A compositor lacking what is needed still gets the Lacking route when it has a seat;
        // without one the result is NoSeat.
        result = s_wayland->seat ? WaylandConnectResult::Lacking : WaylandConnectResult::NoSeat;
    }
    // Every failure closes the connection; the reason has already been set.
    if (result != WaylandConnectResult::Connected) {
        WaylandClose();
        return result;
    }
    // Created only once the connection is kept, and released again in WaylandClose.
    s_wayland->input.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    DisplayLossPrepare();
    return result;
}

// Whether SDL_VIDEODRIVER leaves the choice open (unset) or names wayland first.
bool WaylandDriverAllowed(bool* forced) {
    // An empty value counts as unset. "wayland" and "Wayland,x11" are allowed and forced;
    // "waylandx" fails on its eighth character, and "x11,wayland" fails because wayland is not
    // first.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    *forced = driver && *driver;
    if (!*forced) {
        return true;
    }
    return strncasecmp(driver, "wayland", 7) == 0 && (driver[7] == '\0' || driver[7] == ',');
}

}  // namespace

// ---- Operations -------------------------------------------------------------------------------

WaylandRoute WaylandChooseRoute(Reason* reason) {
    // A connection already open is reused as the native route.
    if (WaylandIsOpen()) {
        return WaylandRoute::Native;
    }
    bool forced = false;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Unforced and without WAYLAND_DISPLAY, Wayland is not tried. When forced, a connection is
    // attempted even without WAYLAND_DISPLAY.
    if (!WaylandDriverAllowed(&forced) || (!forced && !(name && *name))) {
        return WaylandRoute::NotWayland;
    }
    switch (WaylandConnect(reason)) {
    case WaylandConnectResult::Connected: break;
    case WaylandConnectResult::Unreachable: return WaylandRoute::NotWayland;  // X11 next
    case WaylandConnectResult::Lacking: return WaylandRoute::SdlWayland;
    case WaylandConnectResult::NoSeat: return WaylandRoute::Refused;
    case WaylandConnectResult::Silent: return WaylandRoute::Refused;
    }
    const char* present = std::getenv("BRISVANE_PRESENT");
    // Only the exact value "0" closes the connection just made and leaves the window to the
    // SdlWayland route.
    if (present && std::strcmp(present, "0") == 0) {
        WaylandClose();
        ReasonSet(reason, "BRISVANE_PRESENT=0");
        return WaylandRoute::SdlWayland;
    }
    return WaylandRoute::Native;
}

bool WaylandIsOpen() { return s_wayland->display != nullptr; }

const WaylandOutput* WaylandCurrentOutput() {
    // Order of choice: the chosen output; otherwise the entered output with the largest scale, the
    // first one winning ties; otherwise the first output bound; null when there are none. With
    // entered outputs of scale 1 and 2, the scale 2 output is used.
    if (s_wayland->chosenOutput) {
        return s_wayland->chosenOutput;
    }
    const WaylandOutput* best = nullptr;
    for (const auto& output : s_wayland->outputs) {
        if (output->entered && (!best || output->scale > best->scale)) {
            best = output.get();
        }
    }
    if (best) {
        return best;
    }
    return s_wayland->outputs.empty() ? nullptr : s_wayland->outputs.front().get();
}

bool WaylandSeatless() { return s_waylandSeat->seatless; }

void WaylandClose() {
    if (!s_wayland->display) {
        return;
    }
    // The window goes first, then the globals, with the display disconnected last so that no proxy
    // outlives the connection it belongs to.
    WaylandDestroyWindow();
    for (const auto& output : s_wayland->outputs) {
        wl_output_destroy(output->output);
    }
    if (s_wayland->idleInhibitManager)
        zwp_idle_inhibit_manager_v1_destroy(s_wayland->idleInhibitManager);
    if (s_wayland->viewporter) wp_viewporter_destroy(s_wayland->viewporter);
    if (s_wayland->fractionalScaleManager)
        wp_fractional_scale_manager_v1_destroy(s_wayland->fractionalScaleManager);
    if (s_wayland->activation) xdg_activation_v1_destroy(s_wayland->activation);
    if (s_wayland->seat) wl_seat_destroy(s_wayland->seat);
    if (s_wayland->presentation) wp_presentation_destroy(s_wayland->presentation);
    if (s_wayland->wmBase) xdg_wm_base_destroy(s_wayland->wmBase);
    if (s_wayland->shm) wl_shm_destroy(s_wayland->shm);
    if (s_wayland->compositor) wl_compositor_destroy(s_wayland->compositor);
    if (s_wayland->registry) wl_registry_destroy(s_wayland->registry);
    if (s_wayland->input.context) xkb_context_unref(s_wayland->input.context);
    wl_display_disconnect(s_wayland->display);
    *s_wayland = WaylandClient();
}

// Gives 0 x 0 when no output is known, and also until a mode arrives.
void WaylandScreenSize(int* width, int* height) {
    const WaylandOutput* output = WaylandCurrentOutput();
    *width = output ? output->width : 0;
    *height = output ? output->height : 0;
}

// One entry for each bound output, in binding order, which is the index WaylandChooseDisplay
// takes. Sizes are after rotation.
std::vector<BackendDisplay> WaylandListDisplays() {
    std::vector<BackendDisplay> displays;
    for (const auto& output : s_wayland->outputs) {
        displays.push_back({output->width, output->height, false, ""});
    }
    return displays;
}

void WaylandChooseDisplay(int index) {
    // A negative index becomes 0; an index past the end clears the choice and leaves the output to
    // the compositor.
    const size_t chosen = size_t(std::max(index, 0));
    s_wayland->chosenOutput =
        chosen < s_wayland->outputs.size() ? s_wayland->outputs[chosen].get() : nullptr;
}

long long WaylandOutputRefreshNs() {
    const WaylandOutput* output = WaylandCurrentOutput();
    if (!output || output->refreshMilliHz <= 0) {
        return 0;
    }
    // Converts from millihertz: 60000 mHz gives 1000000000000 / 60000 = 16666666 ns. 0 means the
    // rate is unknown.
    return 1000000000000LL / output->refreshMilliHz;
}

bool WaylandCreateWindow(int width, int height, const char* title) {
    if (!s_wayland->display) {
        return false;
    }
    // Any earlier window is destroyed first, so there is only ever one surface.
    WaylandDestroyWindow();
    s_wayland->surface = wl_compositor_create_surface(s_wayland->compositor);
    if (!s_wayland->surface) {
        return false;
    }
    wl_surface_add_listener(s_wayland->surface, &kSurfaceListener, &*s_wayland);
    std::snprintf(s_wayland->title, sizeof s_wayland->title, "%s", title ? title : "");
    // Sizes are clamped to at least 1. This is the size used until a configure gives one, since
    // configured is false until then.
    s_wayland->width = std::max(width, 1);
    s_wayland->height = std::max(height, 1);
    s_wayland->configured = false;
    s_wayland->fullscreen = s_wayland->wantFullscreen = false;
    s_wayland->unitWidth = s_wayland->unitHeight = 0;
    // The surface is only created here; it gets no role and is not shown until WaylandShowWindow.
    WaylandSurfaceStart();
    WaylandInputFollowSeat();
    return true;
}

void WaylandDestroyWindow() {
    // Everything attached to the surface is destroyed first, then the xdg roles, then the
    // wl_surface itself, which xdg-shell requires to outlive its roles.
    WaylandInputRelease();
    if (s_wayland->idleInhibitor) zwp_idle_inhibitor_v1_destroy(s_wayland->idleInhibitor);
    s_wayland->idleInhibitor = nullptr;
    WaylandSurfaceStop();
    if (s_wayland->toplevel) xdg_toplevel_destroy(s_wayland->toplevel);
    if (s_wayland->xdgSurface) xdg_surface_destroy(s_wayland->xdgSurface);
    if (s_wayland->surface) wl_surface_destroy(s_wayland->surface);
    s_wayland->toplevel = nullptr;
    s_wayland->xdgSurface = nullptr;
    s_wayland->surface = nullptr;
    for (const auto& output : s_wayland->outputs) {
        // A new surface gets its own enter events, so no output stays marked as entered.
        output->entered = false;
    }
    s_wayland->configured = s_wayland->mapped = false;
    if (s_wayland->display) {
        // Sends the destroy requests now rather than at the next pump.
        wl_display_flush(s_wayland->display);
    }
}

bool WaylandHasWindow() { return s_wayland->surface != nullptr; }

void WaylandShowWindow() {
    // The roles are made once per surface; a window already shown is left alone.
    if (!s_wayland->surface || s_wayland->toplevel) {
        return;
    }
    s_wayland->xdgSurface = xdg_wm_base_get_xdg_surface(s_wayland->wmBase, s_wayland->surface);
    xdg_surface_add_listener(s_wayland->xdgSurface, &kXdgSurfaceListener, &*s_wayland);
    s_wayland->toplevel = xdg_surface_get_toplevel(s_wayland->xdgSurface);
    xdg_toplevel_add_listener(s_wayland->toplevel, &kToplevelListener, &*s_wayland);
    xdg_toplevel_set_title(s_wayland->toplevel, s_wayland->title);
    xdg_toplevel_set_app_id(s_wayland->toplevel, "brisvane");
    // A sign or a kiosk has no keyboard: the picture is shown all the same, and a signal or the
    // compositor ends it.
    if (!WaylandHasKeyboard()) {
        // A window without a keyboard is still shown, but the missing keyboard is reported.
        PlatformReport(ReportTopic::Display,
                       std::string("the Wayland compositor ") + s_wayland->name +
                           (s_wayland->seat ? " has no keyboard on its seat"
                                            : " offers no seat (no keyboard)") +
                           ": no keys can reach the program until one comes; SIGTERM, SIGINT "
                           "or SIGHUP ends it");
    }
    // The screen stays on while the picture is shown, where the compositor can be asked.
    if (s_wayland->idleInhibitManager && !s_wayland->idleInhibitor) {
        s_wayland->idleInhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(
            s_wayland->idleInhibitManager, s_wayland->surface);
    }
    const bool fullscreen = s_wayland->wantFullscreen;
    // Without a chosen output, fullscreen is asked for before the first commit, so the first
    // configure already carries it; with a chosen output the window is first mapped and then moved
    // by WaylandSetFullscreen.
    if (fullscreen && !WaylandChosenOutput()) {
        xdg_toplevel_set_fullscreen(s_wayland->toplevel, nullptr);
    }
    wl_surface_commit(s_wayland->surface);  // no buffer before the first configure
    // Waits at most kSetupWaitNs for the first configure; the window goes on even if none comes in
    // that time.
    WaylandDispatchUntil([] { return s_wayland->configured; }, kSetupWaitNs);
    if (fullscreen && WaylandChosenOutput()) {
        WaylandSetFullscreen(true);
    }
}

bool WaylandSetFullscreen(bool fullscreen) {
    if (!s_wayland->surface) {
        return false;
    }
    // The wish is remembered even before the window is shown; WaylandShowWindow reads it back.
    s_wayland->wantFullscreen = fullscreen;
    if (!s_wayland->toplevel) {
        return true;  // asked for when the window is shown
    }
    // A new window takes the keyboard focus where the compositor opens it (sway gives none to
    // one that opens full screen on an output other than the focused one); so a window meant
    // for a chosen output is mapped first, black, where the compositor puts it, and then goes
    // full screen there, taking the focus along, and asks for the focus too where it can.
    const bool moving = fullscreen && WaylandChosenOutput();
    if (moving && !s_wayland->mapped) {
        // The placeholder is attached only once per mapping; mapped stays false if its buffer
        // could not be made, so a later call tries again.
        s_wayland->mapped = WaylandAttachPlaceholder();
    }
    if (fullscreen) {
        xdg_toplevel_set_fullscreen(s_wayland->toplevel, WaylandChosenOutput());
    } else {
        xdg_toplevel_unset_fullscreen(s_wayland->toplevel);
    }
    wl_surface_commit(s_wayland->surface);
    // Bounded wait until a configure reports the asked state. A compositor that refuses fullscreen
    // costs up to kSetupWaitNs.
    WaylandDispatchUntil([&] { return s_wayland->fullscreen == fullscreen; }, kSetupWaitNs);
    if (moving) {
        WaylandRequestActivation();
    }
    return true;
}

// Gives 0 x 0 until the first configure, even though a size was set at creation.
void WaylandWindowSize(int* width, int* height) {
    *width = s_wayland->configured ? s_wayland->width : 0;
    *height = s_wayland->configured ? s_wayland->height : 0;
}

void WaylandPumpEvents() {
    if (!s_wayland->display) {
        return;
    }
    // Same read pattern as WaylandDispatchUntil but with a poll timeout of 0, so pumping never
    // blocks. A failed dispatch or read, or a protocol error on the display, ends the program
    // through WaylandEndForLostDisplay.
    bool lost = wl_display_dispatch_pending(s_wayland->display) < 0;
    if (!lost && wl_display_prepare_read(s_wayland->display) == 0) {
        wl_display_flush(s_wayland->display);
        pollfd socket = {wl_display_get_fd(s_wayland->display), POLLIN, 0};
        if (poll(&socket, 1, 0) > 0) {
            lost = wl_display_read_events(s_wayland->display) < 0;
        } else {
            wl_display_cancel_read(s_wayland->display);
        }
        lost = lost || wl_display_dispatch_pending(s_wayland->display) < 0;
    }
    if (lost || wl_display_get_error(s_wayland->display) != 0) {
        WaylandEndForLostDisplay();
    }
    // Key repeat is driven by the pump's clock, so repeats come only as often as events are
    // pumped.
    WaylandInputRepeat(PlatformMonotonicNs());
    // Sends what the event handlers requested during this pump.
    wl_display_flush(s_wayland->display);
}

void WaylandShowCursor(bool visible) {
    s_wayland->cursorVisible = visible;
    WaylandInputApplyCursor();
}

long long WaylandTakeKeyTime() {
    // Each key time is handed out once; a second call with no key since then returns 0.
    const long long came = s_wayland->input.keyCameUs;
    s_wayland->input.keyCameUs = 0;
    return came;
}

void WaylandEndForLostDisplay() {
    // The loss is claimed before the message is made.
    DisplayLossClaim();
    const int error = s_wayland->display ? wl_display_get_error(s_wayland->display) : 0;
    char line[300];
    // A broken pipe, a reset or no recorded error means the compositor went away; any other error
    // is named through strerror.
    if (error == EPIPE || error == ECONNRESET || error == 0) {
        std::snprintf(line, sizeof line, "brisvane: lost the display %s: its compositor went away",
                      s_wayland->name);
    } else {
        std::snprintf(line, sizeof line,
                      "brisvane: lost the display %s: the compositor ended the connection (%s)",
                      s_wayland->name, std::strerror(error));
    }
    DisplayLossEnd(line);
}
