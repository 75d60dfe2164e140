// SPDX-License-Identifier: MIT
// The Win32 layer's held-back frames on a DirectDraw surface (ddraw_surface.h): which copies and
// fills a frame can hold, and the drawing of a held frame row by row, each row once.
#include <algorithm>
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

}  // namespace

bool PlatformSurface::Hold(const HeldPiece& piece) {
    bool fits = held_.count < kMaxPieces && piece.from != this;
    for (int i = 0; fits && i < held_.count; ++i) {
        const RECT& held = held_.pieces[i].to;
        fits = piece.to.right <= held.left || piece.to.left >= held.right ||
               piece.to.bottom <= held.top || piece.to.top >= held.bottom;
    }
    if (!fits) {
        return false;
    }
    held_.pieces[held_.count++] = piece;
    return true;
}

void PlatformSurface::SettleFrame() {
    const HeldFrame frame = held_;
    DropFrame();
    const PixelTarget out = Target();
    // Bands of rows that the same pieces cross; within a band every row has the same pieces,
    // and those of a band are put in order from left to right.
    const int count = frame.count;
    int edges[2 * kMaxPieces + 2];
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
        std::pair<LONG, int> order[kMaxPieces];  // a piece's left edge, its index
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
        } spans[kMaxPieces];
        for (int k = 0; k < crossing; ++k) {
            const HeldPiece& piece = frame.pieces[order[k].second];
            Span& span = spans[k];
            span = {piece.to.left, piece.to.right, nullptr, 0, piece.color};
            if (piece.from) {
                const PixelTarget in = piece.from->Target();
                span.fromPitch = size_t(in.pitch);
                span.from = in.pixels +
                            size_t(piece.fromTop + (top - piece.to.top)) * span.fromPitch +
                            size_t(piece.fromLeft);
            }
        }
        uint32_t* line = out.pixels + size_t(top) * size_t(out.pitch);
        for (LONG row = top; row < bottom; ++row, line += out.pitch) {
            LONG column = 0;
            for (int k = 0; k < crossing; ++k) {
                Span& span = spans[k];
                if (span.left > column) {
                    writer_.fill(line + column, frame.color, size_t(span.left - column));
                }
                const size_t width = size_t(span.right - span.left);
                if (span.from) {
                    writer_.copy(line + span.left, span.from, width);
                    span.from += span.fromPitch;
                } else {
                    writer_.fill(line + span.left, span.color, width);
                }
                column = span.right;
            }
            if (column < width_) {
                writer_.fill(line + column, frame.color, size_t(width_ - column));
            }
        }
    }
    writer_.finish();
}
