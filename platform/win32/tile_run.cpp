// SPDX-License-Identifier: MIT
// Win32 layer: drawing a held-back run of tiles (tile_run.h) with long row copies: each row is one
// tile's row followed by copies of what is already written, and a row one tile further down is a
// copy of the row above it.
#include "platform/win32/tile_run.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/gdi_shared.h"

namespace {

constexpr int64_t kRowsUnknown = INT64_MAX;  // the first column's length, while it grows

// Draws columns x rows tiles of the run, the first at (left, top), within out.
void DrawTiles(const TileRun& run, const PixelTarget& out, int64_t left, int64_t top,
               int64_t columns, int64_t rows) {
    const uint32_t* pixels = run.source ? GdiBitmapPixels(*run.source) : run.keptPixels->data();
    const size_t pitch = size_t(run.source ? run.source->width : run.keptWidth);
    const int64_t width = run.width, height = run.height;
    const int64_t clipLeft = std::max<int64_t>(left, 0);
    const int64_t clipTop = std::max<int64_t>(top, 0);
    const int64_t clipRight = std::min<int64_t>(left + columns * width, out.width);
    const int64_t clipBottom = std::min<int64_t>(top + rows * height, out.height);
    if (clipLeft >= clipRight || clipTop >= clipBottom) {
        return;
    }
    const size_t count = size_t(clipRight - clipLeft);
    const size_t phase = size_t((clipLeft - left) % width);
    for (int64_t row = clipTop; row < clipBottom; ++row) {
        uint32_t* write = out.pixels + size_t(row) * out.pitch + size_t(clipLeft);
        if (row - height >= clipTop) {
            // One tile further up holds the same row of the tile.
            std::memcpy(write, write - size_t(height) * out.pitch, count * 4);
            continue;
        }
        const uint32_t* tileRow =
            pixels + size_t(run.sourceY + (row - top) % height) * pitch + size_t(run.sourceX);
        // One tile's width from the tile's row, then what is written doubled: it stays a whole
        // number of tiles long, so every copy lands in step with the tiles.
        const size_t head = std::min(count, size_t(width) - phase);
        const size_t wrapped = std::min(count - head, phase);
        std::memcpy(write, tileRow + phase, head * 4);
        std::memcpy(write + head, tileRow, wrapped * 4);
        size_t done = head + wrapped;
        while (done < count) {
            const size_t more = std::min(done, count - done);
            std::memcpy(write + done, write, more * 4);
            done += more;
        }
    }
}

}  // namespace

void TileRunBegin(TileRun* run, GdiBitmap* source, const TileCopy& first) {
    *run = TileRun{.from = first.from,
                   .source = source,
                   .onto = run->onto,
                   .growing = true,
                   .x = first.x,
                   .y = first.y,
                   .width = first.width,
                   .height = first.height,
                   .sourceX = first.sourceX,
                   .sourceY = first.sourceY,
                   .columns = 1,
                   .rows = kRowsUnknown,
                   .lastRows = 1,
                   .columnX = first.x,
                   .nextY = int64_t(first.y) + first.height,
                   .keptPixels = nullptr,
                   .keptWidth = 0};
    source->readBy = run;
}

bool TileRunTakeNextColumn(TileRun& run, const TileCopy& copy) {
    if (!copy.from || run.from != copy.from || !run.growing || copy.width != run.width ||
        copy.height != run.height || copy.sourceX != run.sourceX || copy.sourceY != run.sourceY) {
        return false;
    }
    const int64_t rows = run.columns == 1 ? run.lastRows : run.rows;
    if (copy.x != run.columnX + run.width || copy.y != run.y || run.lastRows != rows) {
        return false;
    }
    run.rows = rows;
    ++run.columns;
    run.lastRows = 1;
    run.columnX += run.width;
    run.nextY = run.y + run.height;
    return true;
}

bool TileRunRead(const TileRun& run, const RECT& rect, TileRunReader* reader) {
    if (!run.from || rect.right <= rect.left || rect.bottom <= rect.top) {
        return false;
    }
    // The full columns, then the last one, shorter or as long; a rectangle reaching into both
    // is left to the surface.
    const int64_t rows = run.columns == 1 ? run.lastRows : run.rows;
    const int64_t fullColumns = run.lastRows == rows ? run.columns : run.columns - 1;
    const auto inside = [&](int64_t left, int64_t columns, int64_t down) {
        return rect.left >= left && rect.right <= left + columns * run.width && rect.top >= run.y &&
               rect.bottom <= run.y + down * run.height;
    };
    if (!inside(run.x, fullColumns, rows) &&
        !inside(run.x + fullColumns * run.width, 1, run.lastRows)) {
        return false;
    }
    const uint32_t* pixels = run.source ? GdiBitmapPixels(*run.source) : run.keptPixels->data();
    reader->pitch = size_t(run.source ? run.source->width : run.keptWidth);
    reader->tile = pixels + size_t(run.sourceY) * reader->pitch + size_t(run.sourceX);
    reader->width = size_t(run.width);
    reader->height = size_t(run.height);
    reader->column = size_t((rect.left - run.x) % run.width);
    reader->row = size_t((rect.top - run.y) % run.height);
    return true;
}

void TileRunDraw(TileRun* run, const PixelTarget& out) {
    if (!run->from) {
        return;
    }
    TileRun drawn = *run;
    TileRunDrop(run);
    if (drawn.columns == 1) {
        drawn.rows = drawn.lastRows;
    }
    const int64_t fullColumns = drawn.lastRows == drawn.rows ? drawn.columns : drawn.columns - 1;
    DrawTiles(drawn, out, drawn.x, drawn.y, fullColumns, drawn.rows);
    if (fullColumns < drawn.columns) {
        DrawTiles(drawn, out, drawn.x + fullColumns * drawn.width, drawn.y, 1, drawn.lastRows);
    }
}

void TileRunKeepPixels(TileRun* run, std::shared_ptr<const std::vector<uint32_t>> pixels) {
    GdiBitmap* source = run->source;
    if (!source) {
        return;
    }
    run->keptPixels = std::move(pixels);
    run->keptWidth = source->width;
    run->source = nullptr;
    run->growing = false;
    source->readBy = nullptr;
}

void TileRunDrop(TileRun* run) {
    if (run->source && run->source->readBy == run) {
        run->source->readBy = nullptr;
    }
    PixelSource* const onto = run->onto;
    *run = TileRun();
    run->onto = onto;
}
