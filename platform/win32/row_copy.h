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
    // A hint that the next row's copy reads count pixels from row (may do nothing).
    void (*prefetch)(const uint32_t* row, size_t count);
};

// Ordinary stores: memcpy and fills.
const RowWriter& RowWriterPlain();
// Non-temporal stores where the processor has them (SSE2 on x86-64), otherwise the plain one.
const RowWriter& RowWriterStreaming();
// Streaming with 32-byte loads and stores where the processor has AVX2, else as above; it
// prefetches the next row, for rows read out of a picture wider than the frame.
const RowWriter& RowWriterWideStreaming();
// The writer for a surface of this many bytes, chosen once per surface: wide streaming when five
// such frames are more than the last-level cache, which then cannot hold the frame, its source
// and the three of the presenter's ring. That holds for a frame read from a tile the cache
// keeps as well: the frames in flight alone pass the cache (bench/row_bench.cpp's TileFill, on
// one frame written again and again, favours plain stores that the real ring does not).
const RowWriter& RowWriterFor(size_t surfaceBytes);
// The last-level cache's size in bytes, read once (8 MiB when the system does not say).
size_t RowWriterCacheBytes();
