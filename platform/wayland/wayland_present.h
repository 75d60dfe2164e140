// SPDX-License-Identifier: MIT
// Frames shown in the program's own Wayland window (wayland_window.h) from shared-memory
// buffers it draws into straight, one per wl_surface.frame callback. Where the compositor gives
// presentation feedback (wp_presentation), each frame is logged with the time it was shown, its
// refresh and the output's frame counter; where it does not, the frame callbacks alone pace the
// frames. No SDL and no OpenGL here.
#pragma once

#include <cstdint>

struct Reason;

// Sets presentation up in the window; false, with a one-line reason, when it has none or its
// buffers cannot be made. Every frame goes to the frame log (frame_log.h) as the compositor
// reports it, in order: Copy or Flip with the output's frame counter as MSC (0 where it counts
// none: the log numbers the refreshes then) and the refresh interval, the time it was
// shown as UST, Skip for one it discarded, or Callback (no MSC or UST) where only the frame
// callbacks pace the frames; the log's note says which.
bool WaylandPresentOpen(Reason* reason);
void WaylandPresentClose();
bool WaylandPresentIsOpen();

// Shared memory that the next WaylandPresentShow commits without a copy, for a width x height
// frame (pitch width * 4) when that is the window's size; null otherwise, or when every buffer
// is still the compositor's. It holds an earlier frame. Valid until the next WaylandPresentShow.
uint32_t* WaylandPresentFrameMemory(int width, int height);

// Commits the frame (from the window's top-left corner; what it does not cover is black) and
// waits for the compositor's frame callback, so the next frame is drawn when it can be shown.
// Never busy-waits; a compositor that sends no callback (a hidden window) is waited for a
// bounded time. keyUs is only handed back with the frame.
void WaylandPresentShow(const uint32_t* pixels, int width, int height, int pitchBytes,
                        long long keyUs);

// Sleeps to the output's next refresh as the presentation feedback predicts it; false, at once,
// when there is no feedback to predict it from.
bool WaylandPresentWaitForVerticalBlank();

// The refresh interval the compositor reports with its feedback, in nanoseconds; 0 until then.
long long WaylandPresentRefreshNs();
