// SPDX-License-Identifier: MIT
// Win32 layer: everything a DirectDraw surface (ddraw_surface.h) has noted and not drawn, and
// where its pixels are for now, in one record with one settle (PlatformSurface::Settle): the
// held-back frame, the run of tiles, the shared picture and the frame drawn in memory the
// backend lent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32.h"
#include "platform/win32/tile_run.h"

class PlatformSurface;

// A frame held back: a colour fill of the whole surface, then the copies and fills onto it that
// do not overlap one another, noted and not yet drawn. Settling draws the frame row by row, each
// row once, left to right across its pieces, with the fill only where no piece lands. A copy
// from the surface itself, one overlapping a piece or one more than there is room for settles
// the frame first and is then drawn at once. A source written to or released first settles the
// frames that read it; a source that is still its run of tiles is read from the tile.
constexpr int kMaxHeldPieces = 8;
struct HeldPiece {
    RECT to = {};                     // never empty
    PlatformSurface* from = nullptr;  // null: a fill with color
    LONG fromLeft = 0, fromTop = 0;   // where to's top-left corner comes from
    uint32_t color = 0;
};
struct HeldFrame {
    bool active = false;
    uint32_t color = 0;  // of the whole-surface fill under the pieces
    int count = 0;
    HeldPiece pieces[kMaxHeldPieces] = {};
};

struct PendingDraw {
    // Work noted and not drawn; at most one of the two at a time: a run begins only once the
    // pixels have been reached, which draws the frame, and a new frame reaches them first.
    HeldFrame frame;
    TileRun tiles;  // tiles BitBlt holds back on the surface (tile_run.h)
    // Where the pixels are instead of the surface's own memory. A run of one tile that is the
    // whole of a picture of the surface's size, read from its file and kept, is not drawn: the
    // surface shows the kept read itself until it is written (the own memory stays untouched
    // and costs nothing). Read only: writing first copies it into the own memory.
    std::shared_ptr<const std::vector<uint32_t>> shared;
    // On a back buffer: the memory the backend shows, lent for this frame (a flip then copies
    // nothing). The frame begins, and the memory is asked for, at the first use after a flip.
    bool frameBegun = false;
    uint32_t* lent = nullptr;

    // Whether drawing is left: the frame or the run.
    bool Undrawn() const { return frame.active || tiles.from; }
};

// The surfaces whose pending work others depend on: a frame held on one reads others, which
// must settle it before they change; the backend lends one frame at a time.
struct PendingDraws {
    std::vector<PlatformSurface*> holding;  // surfaces holding a frame back (one, as a rule)
    PlatformSurface* lentFrame = nullptr;   // the back buffer drawing in lent memory, if any
};
