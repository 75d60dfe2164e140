// SPDX-License-Identifier: MIT
// The window's surface at the screen's own pixels, and its keyboard focus (see wayland_client.h):
// frames are drawn at the output's pixel size and shown at the configured size through a
// wp_viewport, so a picture pixel is a screen pixel at 150 % as at 100 %; a window put on a
// chosen output asks for the focus with an xdg-activation token where it can have one.
#include "platform/frames/frame_log.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_shm.h"
#include "platform/wayland/wayland_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A black pixel shown over the whole window until the first frame: what maps a window before it
// has anything to show.
struct WaylandPlaceholder {
    WaylandShmBuffer* buffer = nullptr;
    ShmFrame frame;
};
struct WaylandSurfaceState {
    WaylandPlaceholder placeholder;

    // How the window's size in pixels was had, for the frame log once a frame of it is there (a
    // note before the first frame would give way to the presenter's).
    char sizeNote[200] = "";
    bool sizeNoted = true;  // the note has been given
};
PlatformRecord<WaylandSurfaceState> s_waylandSurface(PlatformResetOrder::Backend);

void WaylandPreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale) {
    s_wayland->preferredScale120 = int(scale);
    WaylandApplySize();
}
const wp_fractional_scale_v1_listener kFractionalScaleListener = {WaylandPreferredScale};

void WaylandTokenDone(void*, xdg_activation_token_v1* token, const char* name) {
    if (s_wayland->surface && s_wayland->activation) {
        xdg_activation_v1_activate(s_wayland->activation, name, s_wayland->surface);
    }
    xdg_activation_token_v1_destroy(token);
    if (s_wayland->activationToken == token) {
        s_wayland->activationToken = nullptr;
    }
}
const xdg_activation_token_v1_listener kTokenListener = {WaylandTokenDone};

// The window's size in pixels for a configure of unitWidth x unitHeight surface units, and how
// it was had. With a viewport the buffer is at the output's own pixels (the compositor's
// preferred fractional scale, else the full-screen output's mode) and its scale is 1; without
// one, the output's whole scale as the buffer scale.
void WaylandPixelSize(int* width, int* height, int* bufferScale, bool* viewed, char* how,
                      size_t howSize) {
    const WaylandOutput* output = WaylandCurrentOutput();
    const int scale = output ? output->scale : 1;
    const int unitWidth = s_wayland->unitWidth, unitHeight = s_wayland->unitHeight;
    *viewed = s_wayland->viewport && unitWidth > 0 && unitHeight > 0;
    *bufferScale = *viewed ? 1 : scale;
    const int preferred = s_wayland->preferredScale120;
    if (*viewed && preferred > 0) {
        // Rounded half away from zero, as wp_fractional_scale_v1 asks.
        *width = (unitWidth * preferred + 60) / 120;
        *height = (unitHeight * preferred + 60) / 120;
        std::snprintf(how, howSize, "scale %g from wp_fractional_scale_v1, through wp_viewport",
                      preferred / 120.0);
    } else if (*viewed && s_wayland->fullscreen && output && output->width > 0) {
        *width = output->width;
        *height = output->height;
        std::snprintf(how, howSize, "the output's own mode, through wp_viewport (scale %g)",
                      double(output->width) / unitWidth);
    } else if (unitWidth > 0 && unitHeight > 0) {
        *width = unitWidth * scale;
        *height = unitHeight * scale;
        std::snprintf(how, howSize, "buffer scale %d", scale);
    } else if (s_wayland->fullscreen) {
        WaylandScreenSize(width, height);  // the compositor leaves the size to the window
        std::snprintf(how, howSize, "the output's mode, buffer scale %d", scale);
    } else {
        *width = s_wayland->width;
        *height = s_wayland->height;
        std::snprintf(how, howSize, "the window's own size, buffer scale %d", scale);
    }
}

}  // namespace

void WaylandSurfaceStart() {
    if (s_wayland->viewporter) {
        s_wayland->viewport = wp_viewporter_get_viewport(s_wayland->viewporter, s_wayland->surface);
    }
    if (s_wayland->viewport && s_wayland->fractionalScaleManager) {
        s_wayland->fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            s_wayland->fractionalScaleManager, s_wayland->surface);
        wp_fractional_scale_v1_add_listener(s_wayland->fractionalScale, &kFractionalScaleListener,
                                            nullptr);
    }
}

void WaylandSurfaceStop() {
    if (s_wayland->activationToken) xdg_activation_token_v1_destroy(s_wayland->activationToken);
    if (s_wayland->fractionalScale) wp_fractional_scale_v1_destroy(s_wayland->fractionalScale);
    if (s_wayland->viewport) wp_viewport_destroy(s_wayland->viewport);
    s_wayland->activationToken = nullptr;
    s_wayland->fractionalScale = nullptr;
    s_wayland->viewport = nullptr;
    s_wayland->viewSetWidth = s_wayland->viewSetHeight = 0;
    s_wayland->preferredScale120 = 0;
    WaylandShmBufferDrop(s_waylandSurface->placeholder.buffer, false);
    s_waylandSurface->placeholder = WaylandPlaceholder();
}

void WaylandApplySize() {
    if (!s_wayland->configured) {
        return;
    }
    int width = 0, height = 0, bufferScale = 1;
    bool viewed = false;
    char how[120];
    WaylandPixelSize(&width, &height, &bufferScale, &viewed, how, sizeof how);
    s_wayland->bufferScale = bufferScale;
    s_wayland->viewWidth = viewed ? s_wayland->unitWidth : 0;
    s_wayland->viewHeight = viewed ? s_wayland->unitHeight : 0;
    if (width <= 0 || height <= 0) {
        return;
    }
    char note[sizeof s_waylandSurface->sizeNote];
    std::snprintf(note, sizeof note,
                  "Wayland window of %d x %d pixels for %d x %d surface units: %s", width, height,
                  s_wayland->unitWidth, s_wayland->unitHeight, how);
    if (std::strcmp(note, s_waylandSurface->sizeNote) != 0) {
        std::memcpy(s_waylandSurface->sizeNote, note, sizeof note);
        s_waylandSurface->sizeNoted = false;
    }
    if (width != s_wayland->width || height != s_wayland->height) {
        s_wayland->width = width;
        s_wayland->height = height;
        PlatformPostNative(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    }
}

void WaylandNoteSize() {
    if (!s_waylandSurface->sizeNoted) {
        FrameLogNote("%s", s_waylandSurface->sizeNote);
        s_waylandSurface->sizeNoted = true;
    }
}

void WaylandSetViewport() {
    if (!s_wayland->viewport || (s_wayland->viewWidth == s_wayland->viewSetWidth &&
                                 s_wayland->viewHeight == s_wayland->viewSetHeight)) {
        return;
    }
    s_wayland->viewSetWidth = s_wayland->viewWidth;
    s_wayland->viewSetHeight = s_wayland->viewHeight;
    const bool set = s_wayland->viewWidth > 0 && s_wayland->viewHeight > 0;
    wp_viewport_set_destination(s_wayland->viewport, set ? s_wayland->viewWidth : -1,
                                set ? s_wayland->viewHeight : -1);
}

bool WaylandAttachPlaceholder() {
    if (!s_waylandSurface->placeholder.buffer) {
        s_waylandSurface->placeholder.buffer = WaylandShmBufferMake(
            s_wayland->shm, 1, 1, nullptr, &s_waylandSurface->placeholder.frame);
        if (!s_waylandSurface->placeholder.buffer) {
            return false;
        }
        *s_waylandSurface->placeholder.frame.pixels = 0;
    }
    WaylandSetViewport();
    wl_surface_set_buffer_scale(s_wayland->surface, 1);
    wl_surface_attach(s_wayland->surface, WaylandShmBufferGet(s_waylandSurface->placeholder.buffer),
                      0, 0);
    wl_surface_damage_buffer(s_wayland->surface, 0, 0, 1, 1);
    s_waylandSurface->placeholder.frame.busy = true;
    wl_surface_commit(s_wayland->surface);
    return true;
}

void WaylandRequestActivation() {
    if (!s_wayland->activation || !s_wayland->surface) {
        return;
    }
    // A token the launcher gave is the one the compositor honours first; it is used once.
    const char* given = std::getenv("XDG_ACTIVATION_TOKEN");
    if (given && *given) {
        xdg_activation_v1_activate(s_wayland->activation, given, s_wayland->surface);
        unsetenv("XDG_ACTIVATION_TOKEN");
        return;
    }
    if (s_wayland->activationToken) {
        return;  // one is on its way
    }
    s_wayland->activationToken = xdg_activation_v1_get_activation_token(s_wayland->activation);
    xdg_activation_token_v1_add_listener(s_wayland->activationToken, &kTokenListener, nullptr);
    xdg_activation_token_v1_set_surface(s_wayland->activationToken, s_wayland->surface);
    xdg_activation_token_v1_set_app_id(s_wayland->activationToken, "brisvane");
    if (s_wayland->seat && s_wayland->input.lastSerial) {
        xdg_activation_token_v1_set_serial(s_wayland->activationToken, s_wayland->input.lastSerial,
                                           s_wayland->seat);
    }
    xdg_activation_token_v1_commit(s_wayland->activationToken);
}
