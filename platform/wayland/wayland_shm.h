// SPDX-License-Identifier: MIT
// The wl_shm buffers behind a frame ring (shm_frames.h), for the program's Wayland presenter and
// bench/wayland_loop: one XRGB8888 buffer a frame in memory of its own, given up as weston's
// simple-shm does: one the compositor still holds is freed only once it releases it.
#pragma once

#include <wayland-client.h>

#include "platform/frames/shm_frames.h"

struct WaylandShmBuffer;

// A width x height buffer for the ring's frame: frame->pixels is its memory and frame->busy is
// cleared when the compositor releases it. Its events come on queue (null: the default one).
// Null, with errno saying why, when the memory cannot be had.
WaylandShmBuffer* WaylandShmBufferMake(wl_shm* shm, int width, int height, wl_event_queue* queue,
                                       ShmFrame* frame);
wl_buffer* WaylandShmBufferGet(const WaylandShmBuffer* buffer);
// Gives the buffer up and leaves its frame unmade. A busy one stays until the compositor
// releases it, unless now (its queue is going away).
void WaylandShmBufferDrop(WaylandShmBuffer* buffer, bool now);
