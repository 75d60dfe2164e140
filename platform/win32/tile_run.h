// SPDX-License-Identifier: MIT
// Win32 layer: a picture tiled with BitBlt is many copies of one whole rectangle of a bitmap laid
// edge to edge, down one column after another. GDI's BitBlt (gdi.cpp) offers such copies to the run
// held on the destination surface, which takes those that continue it by the rules here; the run is
// drawn, with long row copies, by that surface's pixel accessor (ddraw_surface.cpp) the next time
// anything reaches its pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform_shared.h"
#include "platform/win32.h"

struct GdiBitmap;

// One BitBlt copy of a rectangle of the bitmap selected into the context from.
struct TileCopy {
    HDC from = nullptr;
    int x = 0, y = 0;  // destination
    int width = 0, height = 0;
    int sourceX = 0, sourceY = 0;
};

struct TileRun {
    HDC from = nullptr;           // the memory context the tiles come from; null: no run
    GdiBitmap* source = nullptr;  // the bitmap selected into it, which the run reads
    PixelSource* onto = nullptr;  // the surface the run is held on
    bool growing = false;         // takes more tiles: its bitmap is still in from
    int64_t x = 0, y = 0;         // destination of the first tile
    int width = 0, height = 0;    // one tile, all of it inside the source
    int sourceX = 0, sourceY = 0;
    int64_t columns = 0;             // columns begun
    int64_t rows = 0;                // tiles in a full column; no limit while the first grows
    int64_t lastRows = 0;            // tiles in the last column so far
    int64_t columnX = 0, nextY = 0;  // where the next tile down the last column goes
    // A run need not be drawn when its bitmap goes: it keeps the bitmap's pixels instead
    // (source is then null). A surface rebuilt and released before anything reaches it never
    // draws it at all.
    std::shared_ptr<const std::vector<uint32_t>> keptPixels;
    int keptWidth = 0;  // the kept pixels' row length
};

// Begins the run, held on its surface (the run's onto stays), with first, a copy of a rectangle
// wholly inside source, the bitmap selected into first.from; the run reads source from now on.
// Whatever run was held there before must have been drawn.
void TileRunBegin(TileRun* run, GdiBitmap* source, const TileCopy& first);

// Whether the run takes copy as its next tile down the last column, the column not yet as
// long as the first: the same rectangle of the same context, right below the last tile.
// Inline: BitBlt tries this on every call before anything else.
inline bool TileRunTakeNextDown(TileRun& run, const TileCopy& copy) {
    // Neighbouring fields are compared apart: GCC would otherwise join two 4-byte compares into
    // one 8-byte load of the copy just stored, which stalls, and this runs millions of times.
    if (copy.from && run.from == copy.from && run.growing && copy.x == run.columnX &&
        copy.y == run.nextY && run.lastRows != run.rows && copy.width == run.width &&
        copy.sourceX == run.sourceX && copy.height == run.height && copy.sourceY == run.sourceY) {
        ++run.lastRows;
        run.nextY += copy.height;
        return true;
    }
    return false;
}

// Whether the run takes copy as the top tile of its next column, once the last column is as
// long as the first (the first column's length is fixed then).
bool TileRunTakeNextColumn(TileRun& run, const TileCopy& copy);

// Where a rectangle of the run's surface reads from while the run is held: the tile, and the
// place in it of the rectangle's top-left pixel. Every row of the rectangle is that tile's row,
// repeated and shifted, so a copy out of the surface can read the tile instead of the surface.
struct TileRunReader {
    const uint32_t* tile = nullptr;  // the tile's top-left pixel
    size_t pitch = 0;                // the row length of the pixels the tile lies in
    size_t width = 0, height = 0;    // the tile's
    size_t column = 0, row = 0;      // in the tile, of the rectangle's top-left pixel
};
// False, and reader untouched, when the run's tiles do not cover rect (a rectangle within the
// surface) whole: what lies there is then partly the surface's own.
bool TileRunRead(const TileRun& run, const RECT& rect, TileRunReader* reader);

// Draws the run into the pixels of the surface it is held on, and ends it.
void TileRunDraw(TileRun* run, const PixelTarget& out);
// The bitmap the run reads is going: the run keeps pixels, the bitmap's (shared with the
// file's kept read, or taken over), and reads the bitmap no more.
void TileRunKeepPixels(TileRun* run, std::shared_ptr<const std::vector<uint32_t>> pixels);
// Ends the run without drawing it: its surface is going.
void TileRunDrop(TileRun* run);
