// SPDX-License-Identifier: MIT
// The least a Wayland client can do to show full-screen frames: one full-screen xdg-shell
// window, shared-memory buffers, and one copy of a frame into an idle buffer on every frame
// callback, committed at once, through the program's own frame ring and wl_shm buffers
// (shm_frames.h, wayland_shm.h). scripts/bench compares the program's own Wayland window with
// this, for its CPU time per frame and the compositor's. Logs its frames through the program's
// frame log (BRISVANE_FRAME_LOG) as the program does when only frame callbacks pace it; runs
// until it is killed (SIGTERM) or its window is closed.
#include "platform/frames/frame_log.h"
#include "platform/frames/shm_frames.h"
#include "platform/platform_shared.h"
#include "platform/wayland/wayland_shm.h"

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Loop {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    int width = 0, height = 0;              // as configured
    int outputWidth = 0, outputHeight = 0;  // the output's current mode
    bool configured = false;
    bool frameDue = true;  // the last frame's callback has come
    ShmFrameRing ring;
    WaylandShmBuffer* buffers[kShmFrameCount] = {};
};

Loop g_loop;
bool g_quit = false;

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        g_loop.outputWidth = width;
        g_loop.outputHeight = height;
    }
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
const wl_output_listener kOutput = {OutputGeometry, OutputMode, OutputDone,
                                    OutputScale,    nullptr,    nullptr};

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        g_loop.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        g_loop.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !g_loop.outputWidth) {
        wl_output_add_listener(
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2)),
            &kOutput, nullptr);
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        g_loop.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {Ping};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    if (width > 0 && height > 0) {
        g_loop.width = width;
        g_loop.height = height;
    }
}
void ToplevelClose(void*, xdg_toplevel*) { g_quit = true; }
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                         ToplevelCapabilities};

void SurfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    g_loop.configured = true;
}
const xdg_surface_listener kXdgSurface = {SurfaceConfigure};

void FrameDone(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    g_loop.frameDue = true;
}
const wl_callback_listener kFrame = {FrameDone};

bool MakeBuffers() {
    for (int i = 0; i < kShmFrameCount; ++i) {
        g_loop.buffers[i] = WaylandShmBufferMake(g_loop.shm, g_loop.width, g_loop.height, nullptr,
                                                 &g_loop.ring.frames[i]);
        if (!g_loop.buffers[i]) return false;
    }
    g_loop.ring.width = g_loop.width;
    g_loop.ring.height = g_loop.height;
    return true;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_loop: no Wayland compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);  // the output's mode
    if (!g_loop.compositor || !g_loop.shm || !g_loop.wmBase) {
        std::fprintf(stderr, "wayland_loop: the compositor lacks wl_shm or xdg-shell\n");
        return 1;
    }
    xdg_wm_base_add_listener(g_loop.wmBase, &kWmBase, nullptr);
    wl_surface* surface = wl_compositor_create_surface(g_loop.compositor);
    xdg_surface* shell = xdg_wm_base_get_xdg_surface(g_loop.wmBase, surface);
    xdg_surface_add_listener(shell, &kXdgSurface, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell);
    xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    wl_surface_commit(surface);
    // The first configure may come before full screen is granted, without a size: the output's
    // then, as the compositor gives it once the window is shown.
    while (!g_loop.configured && wl_display_dispatch(display) >= 0) {}
    if (g_loop.width <= 0) {
        g_loop.width = g_loop.outputWidth;
        g_loop.height = g_loop.outputHeight;
    }
    if (g_loop.width <= 0 || !MakeBuffers()) {
        std::fprintf(stderr, "wayland_loop: no full-screen size or no buffers\n");
        return 1;
    }
    FrameLogNote("Wayland frame callbacks alone");

    // A frame that changes every time, as the program's does.
    const size_t pixels = size_t(g_loop.width) * g_loop.height;
    std::vector<uint32_t> frame(pixels + 64);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;

    for (uint32_t count = 0; !g_quit; ++count) {
        while (!g_quit && !g_loop.frameDue) {
            if (wl_display_dispatch(display) < 0) g_quit = true;
        }
        const int idle = g_quit ? -1
                                : ShmFramesTake(g_loop.ring, frame.data() + count % 64,
                                                g_loop.width, g_loop.height, g_loop.width * 4);
        if (idle < 0) {
            if (!g_quit && wl_display_dispatch(display) < 0) break;
            continue;
        }
        wl_surface_attach(surface, WaylandShmBufferGet(g_loop.buffers[idle]), 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, g_loop.width, g_loop.height);
        wl_callback_add_listener(wl_surface_frame(surface), &kFrame, nullptr);
        wl_surface_commit(surface);
        g_loop.ring.frames[idle].busy = true;
        g_loop.frameDue = false;
        wl_display_flush(display);
        FrameLogFrame logged;
        logged.outUs = PlatformMonotonicNs() / 1000;
        logged.mode = FrameLogMode::Callback;
        FrameLogWrite(logged);
    }
    FrameLogClose();
    wl_display_disconnect(display);
    return 0;
}
