// SPDX-License-Identifier: MIT
// The demo picture, drawn in memory: a grid of coloured cells with a few shapes on it, so the
// motion and the seam of the wrap are easy to follow by eye. make_demo_image writes it as the
// demo's image.bmp, make_demo_icon scales it down into the program's icon.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct DemoPicture {
    int width = 640, height = 400;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};

inline DemoPicture DrawDemoPicture() {
    DemoPicture picture;
    const int width = picture.width, height = picture.height, cell = 40;
    picture.pixels.resize(size_t(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int cx = column / cell, cy = row / cell;
            // Each cell its own colour: red grows to the right, blue downwards.
            uint32_t red = uint32_t(40 + cx * 210 / (width / cell - 1));
            uint32_t blue = uint32_t(40 + cy * 210 / (height / cell - 1));
            uint32_t green = ((cx + cy) % 2) ? 70 : 140;
            uint32_t p = red << 16 | green << 8 | blue;
            if (column % cell == 0 || row % cell == 0) p = 0x202020;  // grid lines
            // A white ring, a yellow triangle and a cyan bar.
            const double dx = column - 160.0, dy = row - 200.0, r = std::sqrt(dx * dx + dy * dy);
            if (r > 70 && r < 90) p = 0xFFFFFF;
            if (row > 90 && row < 310 && std::abs(column - 440) < (row - 90) / 2) p = 0xFFD800;
            if (column > 300 && column < 620 && row > 20 && row < 44) p = 0x00E0E0;
            picture.pixels[size_t(row) * width + column] = p;
        }
    }
    return picture;
}
