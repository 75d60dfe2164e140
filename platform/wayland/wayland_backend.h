// SPDX-License-Identifier: MIT
// The backend operations (platform/backend.h) that differ on the program's own Wayland window:
// full screen with its presenter, the refresh, the vertical blank and the frames. sdl_backend.cpp
// hands them over here once WaylandChooseRoute has given it the compositor.
#pragma once

#include <cstdint>

struct Reason;

// As BackendSetFullscreen; the presenter is set up the first time. False, with the reason, when
// the window cannot show frames.
bool WaylandBackendSetFullscreen(bool fullscreen, Reason* reason);
long long WaylandBackendRefreshIntervalNs();
void WaylandBackendWaitForVerticalBlank();
void WaylandBackendPresent(const uint32_t* pixels, int width, int height, int pitchBytes);

// Off X11, SDL's window surface is a texture behind SDL's renderer (OpenGL). Whether the update
// that began at startNs (monotonic) and startCpuNs (this process's CPU time) waited for the
// compositor rather than worked; the frame log's "#" line is told whenever what paces the frames
// changes: the update's own cost when it takes over a refresh, else the compositor, else the
// timer.
long long WaylandProcessCpuNs();
bool WaylandRendererWaited(long long startNs, long long startCpuNs, long long periodNs);
