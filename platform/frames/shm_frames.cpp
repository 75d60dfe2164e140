// SPDX-License-Identifier: MIT
// Frame half: the frame ring of shm_frames.h.
#include "platform/frames/shm_frames.h"

#include <algorithm>
#include <cstring>

int ShmFramesIdle(const ShmFrameRing& ring) {
    for (int i = 0; i < kShmFrameCount; ++i) {
        if (ring.frames[i].pixels && !ring.frames[i].busy) {
            return i;
        }
    }
    return -1;
}

uint32_t* ShmFramesLend(ShmFrameRing& ring, int width, int height) {
    // A size other than the ring's lends nothing, and lent becomes -1 so that the next
    // ShmFramesTake copies instead.
    ring.lent = width == ring.width && height == ring.height ? ShmFramesIdle(ring) : -1;
    return ring.lent < 0 ? nullptr : ring.frames[ring.lent].pixels;
}

int ShmFramesTake(ShmFrameRing& ring, const uint32_t* pixels, int width, int height,
                  int pitchBytes) {
    const int lent = ring.lent;
    ring.lent = -1;
    // The loan holds only while pixels still point at that frame's memory and the server has not
    // taken it since; then nothing needs copying.
    if (lent >= 0 && pixels && pixels == ring.frames[lent].pixels && !ring.frames[lent].busy) {
        return lent;
    }
    const int chosen = ShmFramesIdle(ring);
    if (chosen < 0) {
        return -1;
    }
    auto* target = reinterpret_cast<uint8_t*>(ring.frames[chosen].pixels);
    const size_t targetPitch = size_t(ring.width) * 4;
    // Clamping keeps the copy inside the ring's frame: a larger source is cut at the right and
    // bottom, while a smaller one leaves room for black.
    const int columns = std::clamp(width, 0, ring.width);
    const int rows = std::clamp(height, 0, ring.height);
    for (int row = 0; row < ring.height; ++row) {
        uint8_t* line = target + size_t(row) * targetPitch;
        size_t copied = 0;
        if (row < rows && pixels) {
            copied = size_t(columns) * 4;
            std::memcpy(line,
                        reinterpret_cast<const uint8_t*>(pixels) + size_t(row) * size_t(pitchBytes),
                        copied);
        }
        // Zeroes each row past what was copied, and whole rows below the source or every row for
        // null pixels, which gives the black around it.
        std::memset(line + copied, 0, targetPitch - copied);
    }
    return chosen;
}

bool ShmPendingAdd(ShmPendingFrames& pending, const ShmPendingFrame& frame, int limit,
                   ShmPendingFrame* dropped) {
    limit = std::clamp(limit, 1, ShmPendingFrames::kLimit);
    // Once limit frames are pending, the oldest is handed back through dropped and shifted out, so
    // count never passes limit.
    bool full = pending.count >= limit;
    if (full) {
        *dropped = pending.frames[0];
        ShmPendingTakeUpTo(pending, 0, [](const ShmPendingFrame&, bool) {});
    }
    pending.frames[pending.count++] = frame;
    return full;
}

int ShmPendingFind(const ShmPendingFrames& pending, uintptr_t tag) {
    for (int i = 0; i < pending.count; ++i) {
        if (pending.frames[i].tag == tag) {
            return i;
        }
    }
    return -1;
}
