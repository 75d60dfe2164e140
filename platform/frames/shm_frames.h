// SPDX-License-Identifier: MIT
// Frame half: the frame ring both presenters draw into (X Present's MIT-SHM pixmaps, Wayland's
// wl_shm buffers): frames of the window's size in memory the display server reads, one of them lent
// to the frame being drawn, a frame drawn elsewhere copied in with black around it, the frames
// handed over whose fate the server has not told yet, and the bounded wait for its answers. The
// presenters make and free the memory; no display library here.
#pragma once

#include <cstdint>

#include "platform/platform_shared.h"

constexpr int kShmFrameCount = 3;  // one on the screen, one queued, one being drawn

struct ShmFrame {
    uint32_t* pixels = nullptr;  // width x height of the ring, pitch width * 4; null: not made
    bool busy = false;           // the server's until it says it is done with it
};

struct ShmFrameRing {
    ShmFrame frames[kShmFrameCount];
    int width = 0, height = 0;  // of every frame; 0 before they are made
    int lent = -1;              // the frame ShmFramesLend handed out, -1 when none
};

// The first frame that is made and not the server's; -1 when there is none.
int ShmFramesIdle(const ShmFrameRing& ring);

// Memory to draw a width x height frame straight into: an idle frame's, lent until the next
// ShmFramesTake or ShmFramesLend. Null when the size is not the ring's or no frame is idle.
uint32_t* ShmFramesLend(ShmFrameRing& ring, int width, int height);

// The frame that shows pixels: the lent one when pixels were drawn into it and it is still
// idle; otherwise an idle one, into which the frame is copied from its top-left corner, with
// black where it does not reach (all black for null pixels). -1 when no frame is idle. Ends the
// loan either way.
int ShmFramesTake(ShmFrameRing& ring, const uint32_t* pixels, int width, int height,
                  int pitchBytes);

// Makes the ring's frames for width x height through make(index), which sets that frame's
// pixels; false as soon as one cannot be made. The ring has that size only once all are made.
template <typename Make>
bool ShmFramesMake(ShmFrameRing& ring, int width, int height, Make make) {
    for (int i = 0; i < kShmFrameCount; ++i) {
        if (!make(i)) {
            return false;
        }
    }
    ring.width = width;
    ring.height = height;
    return true;
}

// A frame handed to the server: the presenter's tag for it (a serial, a feedback object), when
// it was handed over and when a key press came in before it was drawn (0 for none).
struct ShmPendingFrame {
    uintptr_t tag = 0;
    long long queuedUs = 0;
    long long keyUs = 0;
};

// The frames handed over whose fate the server has not told yet, oldest first.
struct ShmPendingFrames {
    static constexpr int kLimit = 16;
    ShmPendingFrame frames[kLimit];
    int count = 0;
};

// Appends a frame. When limit (at most kLimit) are pending the oldest goes first: returns true
// and gives it back through dropped.
bool ShmPendingAdd(ShmPendingFrames& pending, const ShmPendingFrame& frame, int limit,
                   ShmPendingFrame* dropped);
// The index of the frame with this tag, -1 when none has it.
int ShmPendingFind(const ShmPendingFrames& pending, uintptr_t tag);
// Removes the frames up to index (all of them for count - 1), oldest first, calling
// told(frame, last) for each: last for the one at index.
template <typename Told>
void ShmPendingTakeUpTo(ShmPendingFrames& pending, int index, Told told) {
    const int done = index < pending.count ? index + 1 : pending.count;
    for (int i = 0; i < done; ++i) {
        told(pending.frames[i], i == index);
    }
    for (int i = done; i < pending.count; ++i) {
        pending.frames[i - done] = pending.frames[i];
    }
    pending.count -= done;
}

// Waits, bounded, for the server's answers: until done() holds or limitNs has passed, calling
// waitOnce(leftNs) in between, which sleeps in poll() on the connection for at most leftNs and
// handles what came in. waitOnce returns false when the connection can no longer be waited on.
template <typename Done, typename WaitOnce>
bool ShmFramesWaitUntil(Done done, long long limitNs, WaitOnce waitOnce) {
    const long long end = PlatformMonotonicNs() + limitNs;
    for (;;) {
        if (done()) {
            return true;
        }
        const long long left = end - PlatformMonotonicNs();
        if (left <= 0 || !waitOnce(left)) {
            return false;
        }
    }
}
