// SPDX-License-Identifier: MIT
// The Win32 layer's held-back frames on a DirectDraw surface (ddraw_surface.h): which copies and
// fills a frame can hold, and the drawing of a held frame row by row, each row once.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/win32/ddraw_surface.h"

namespace {

// Insertion sort for the handful of values a held-back fill keeps.
template <typename Value>
void SortFew(Value* values, int count) {
    for (int i = 1; i < count; ++i) {
        const Value value = values[i];
        int j = i;
        for (; j > 0 && value < values[j - 1]; --j) {
            values[j] = values[j - 1];
        }
        values[j] = value;
    }
}

// Writes count pixels of a row that repeats the tile's row reader.row from reader.column on:
// the rest of that row, then the whole row as often as it fits, then its start.
void CopyTileRow(const RowWriter& writer, uint32_t* to, size_t count, const TileRunReader& reader) {
    const uint32_t* row = reader.tile + reader.row * reader.pitch;
    size_t piece = std::min(count, reader.width - reader.column);
    writer.copy(to, row + reader.column, piece);
    for (size_t done = piece; done < count; done += piece) {
        piece = std::min(count - done, reader.width);
        writer.copy(to + done, row, piece);
    }
}

}  // namespace

bool PlatformSurface::Hold(const HeldPiece& piece) {
    bool fits = pending_.frame.count < kMaxHeldPieces && piece.from != this;
    for (int i = 0; fits && i < pending_.frame.count; ++i) {
        const RECT& held = pending_.frame.pieces[i].to;
        fits = piece.to.right <= held.left || piece.to.left >= held.right ||
               piece.to.bottom <= held.top || piece.to.top >= held.bottom;
    }
    if (!fits) {
        return false;
    }
    pending_.frame.pieces[pending_.frame.count++] = piece;
    return true;
}

void PlatformSurface::SettleFrame() {
    const HeldFrame frame = pending_.frame;
    DropFrame();
    const PixelTarget out = Target();
    const RowWriter& writer = writer_;
    // Bands of rows that the same pieces cross; within a band every row has the same pieces,
    // and those of a band are put in order from left to right.
    const int count = frame.count;
    int edges[2 * kMaxHeldPieces + 2];
    int edgeCount = 0;
    edges[edgeCount++] = 0;
    edges[edgeCount++] = height_;
    for (int i = 0; i < count; ++i) {
        edges[edgeCount++] = frame.pieces[i].to.top;
        edges[edgeCount++] = frame.pieces[i].to.bottom;
    }
    SortFew(edges, edgeCount);
    edgeCount = int(std::unique(edges, edges + edgeCount) - edges);
    for (int band = 0; band + 1 < edgeCount; ++band) {
        const LONG top = edges[band], bottom = edges[band + 1];
        std::pair<LONG, int> order[kMaxHeldPieces];  // a piece's left edge, its index
        int crossing = 0;
        for (int i = 0; i < count; ++i) {
            const RECT& to = frame.pieces[i].to;
            if (to.top <= top && to.bottom >= bottom) {
                order[crossing++] = {to.left, i};
            }
        }
        SortFew(order, crossing);
        struct Span {
            LONG left, right;
            const uint32_t* from;  // the source's pixel for (left, top); null: a fill
            size_t fromPitch;
            uint32_t color;
            TileRunReader tiles;  // tiles.tile set: read from the source's run of tiles
        } spans[kMaxHeldPieces];
        for (int k = 0; k < crossing; ++k) {
            const HeldPiece& piece = frame.pieces[order[k].second];
            Span& span = spans[k];
            span = {piece.to.left, piece.to.right, nullptr, 0, piece.color, {}};
            if (piece.from) {
                const LONG fromTop = piece.fromTop + (top - piece.to.top);
                const RECT read{piece.fromLeft, fromTop,
                                piece.fromLeft + (piece.to.right - piece.to.left),
                                fromTop + (bottom - top)};
                if (TileRunRead(piece.from->pending_.tiles, read, &span.tiles)) {
                    span.from = span.tiles.tile;
                    continue;
                }
                const PixelTarget in = piece.from->ReadPixels();
                span.fromPitch = size_t(in.pitch);
                span.from = in.pixels + size_t(fromTop) * span.fromPitch + size_t(piece.fromLeft);
            }
        }
        uint32_t* line = out.pixels + size_t(top) * size_t(out.pitch);
        for (LONG row = top; row < bottom; ++row, line += out.pitch) {
            LONG column = 0;
            for (int k = 0; k < crossing; ++k) {
                Span& span = spans[k];
                if (span.left > column) {
                    writer.fill(line + column, frame.color, size_t(span.left - column));
                }
                const size_t width = size_t(span.right - span.left);
                if (span.tiles.tile) {
                    CopyTileRow(writer, line + span.left, width, span.tiles);
                    span.tiles.row =
                        span.tiles.row + 1 == span.tiles.height ? 0 : span.tiles.row + 1;
                } else if (span.from) {
                    if (row + 1 < bottom) {
                        writer.prefetch(span.from + span.fromPitch, width);
                    }
                    writer.copy(line + span.left, span.from, width);
                    span.from += span.fromPitch;
                } else {
                    writer.fill(line + span.left, span.color, width);
                }
                column = span.right;
            }
            if (column < width_) {
                writer.fill(line + column, frame.color, size_t(width_ - column));
            }
        }
    }
    writer.finish();
}
