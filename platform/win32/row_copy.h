// SPDX-License-Identifier: MIT
// Win32 layer: writing a surface's rows: copies and fills that, on a surface larger than the cache,
// store past the cache (non-temporal stores on x86-64) instead of reading each destination line in
// before writing it. The frame (ddraw_surface.cpp) writes each of its rows once, left to right.
#pragma once

#include <cstddef>
#include <cstdint>

struct RowWriter {
    void (*copy)(uint32_t* to, const uint32_t* from, size_t count);  // no overlap
    void (*fill)(uint32_t* to, uint32_t color, size_t count);
    // After the last row: what was written is seen by whoever reads the memory next.
    void (*finish)();
};

// Ordinary stores: memcpy and fills.
const RowWriter& RowWriterPlain();
// Non-temporal stores where the processor has them (SSE2 on x86-64), otherwise the plain one.
const RowWriter& RowWriterStreaming();
// The writer for a surface of this many bytes, chosen once per surface: streaming when five
// such frames are more than the last-level cache, which then cannot hold the frame, its source
// and the three of the presenter's ring.
const RowWriter& RowWriterFor(size_t surfaceBytes);
// The writer for a surface of this many bytes whose rows are read from a source that stays in
// the cache (a tile): plain while the surface fits the last-level cache, where it measures
// faster than streaming, and streaming beyond.
const RowWriter& RowWriterFromCache(size_t surfaceBytes);
// The last-level cache's size in bytes, read once (8 MiB when the system does not say).
size_t RowWriterCacheBytes();
