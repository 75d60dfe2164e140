// SPDX-License-Identifier: MIT
// The plain model the exactness tests check the platform's drawing against: pixels of one
// surface or bitmap, with every fill and copy drawn at once, the way the user must see them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

// Pixels of one surface or bitmap, drawn at once: what the user must see.
struct Model {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    Model(int w, int h, uint32_t colour = 0) : width(w), height(h), pixels(size_t(w) * h, colour) {}
    uint32_t& At(int column, int row) { return pixels[size_t(row) * width + column]; }
    uint32_t At(int column, int row) const { return pixels[size_t(row) * width + column]; }
};

inline void ModelFill(Model& m, RECT r, uint32_t colour) {
    for (int row = r.top; row < r.bottom; ++row)
        for (int column = r.left; column < r.right; ++column) m.At(column, row) = colour;
}

// BitBlt's rule: the copy is trimmed to both the source and the destination.
inline void ModelCopy(Model& to, int x, int y, int width, int height, const Model& from,
                      int sourceX, int sourceY) {
    const Model source = from;  // as if read whole before writing
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const int tx = x + column, ty = y + row, sx = sourceX + column, sy = sourceY + row;
            if (tx < 0 || ty < 0 || tx >= to.width || ty >= to.height) continue;
            if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
            to.At(tx, ty) = source.At(sx, sy);
        }
}

// A pixel value of its own for every place in a picture of up to 256 x 256.
inline uint32_t Distinct(int column, int row) {
    return uint32_t(row) << 8 | uint32_t(column) | 0x00400000;
}
