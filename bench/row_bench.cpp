// SPDX-License-Identifier: MIT
// The row writers (platform/win32/row_copy.h) on the rows a frame is made of: a frame filled
// from a small tile held in the cache, and a frame copied out of a photo larger than it, each
// with plain and streaming stores, optionally read back afterwards as a presenter would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "platform/win32/row_copy.h"

namespace {

// 0 plain stores (memcpy), 1 streaming, 2 wide streaming with the next row prefetched.
const RowWriter& Writer(int64_t kind) {
    return kind == 2 ? RowWriterWideStreaming() : kind ? RowWriterStreaming() : RowWriterPlain();
}

// Sums the frame, as a server copying it out would read it.
void ReadBack(const std::vector<uint32_t>& frame) {
    uint32_t sum = 0;
    for (uint32_t pixel : frame) sum += pixel;
    benchmark::DoNotOptimize(sum);
}

// range(0) x range(1) frame from a 173 x 117 tile, shifted by 5 and 7; range(2) streaming
// stores, range(3) the frame read back after each fill.
void TileFill(benchmark::State& state) {
    const size_t width = size_t(state.range(0)), height = size_t(state.range(1));
    constexpr size_t kTileWidth = 173, kTileHeight = 117;
    const std::vector<uint32_t> tile = BenchPixels(int(kTileWidth), int(kTileHeight));
    std::vector<uint32_t> frame(width * height, 1);
    const RowWriter& writer = Writer(state.range(2));
    for (auto _ : state) {
        for (size_t row = 0; row < height; ++row) {
            const uint32_t* from = tile.data() + ((row + 7) % kTileHeight) * kTileWidth;
            uint32_t* to = frame.data() + row * width;
            size_t piece = std::min(width, kTileWidth - 5);
            writer.copy(to, from + 5, piece);
            for (size_t done = piece; done < width; done += piece) {
                piece = std::min(width - done, kTileWidth);
                writer.copy(to + done, from, piece);
            }
        }
        writer.finish();
        if (state.range(3)) ReadBack(frame);
        benchmark::ClobberMemory();
    }
}

// A range(0) x range(1) frame copied row by row out of a 4000 x 3000 picture with the writer
// range(2) names (Writer); range(3) the frame read back after each copy.
void PhotoCopy(benchmark::State& state) {
    const size_t width = size_t(state.range(0)), height = size_t(state.range(1));
    constexpr size_t kPhotoWidth = 4000, kPhotoHeight = 3000;
    std::vector<uint32_t> photo(kPhotoWidth * kPhotoHeight, 0x336699);
    std::vector<uint32_t> frame(width * height, 1);
    const RowWriter& writer = Writer(state.range(2));
    const size_t rows = std::min(height, kPhotoHeight), columns = std::min(width, kPhotoWidth);
    size_t shift = 0;
    for (auto _ : state) {
        // A new place each frame, as the picture moves, so no frame finds the last one's rows.
        shift = (shift + 37) % (kPhotoHeight - rows + 1);
        for (size_t row = 0; row < rows; ++row) {
            const uint32_t* from = photo.data() + (row + shift) * kPhotoWidth + 3;
            if (row + 1 < rows) writer.prefetch(from + kPhotoWidth, columns);
            writer.copy(frame.data() + row * width, from, columns);
        }
        writer.finish();
        if (state.range(3)) ReadBack(frame);
        benchmark::ClobberMemory();
    }
}

void Writers(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"width", "height", "streaming", "read"});
    for (int read : {0, 1})
        for (int streaming : {0, 1, 2})
            benchmark->Args({1920, 1080, streaming, read})->Args({3840, 2160, streaming, read});
}

BENCHMARK(TileFill)->Apply(Writers)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhotoCopy)->Apply(Writers)->Unit(benchmark::kMicrosecond);

}  // namespace
