// Writes the demo picture that scripts/run shows: a grid of coloured cells with a few shapes on
// it, so the motion and the seam of the wrap are easy to follow by eye.
#include <cmath>
#include <cstdio>

#include "tests/support/bmp_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_image OUTPUT.bmp\n");
        return 2;
    }
    const int width = 640, height = 400, cell = 40;
    std::vector<uint32_t> pixels(size_t(width) * height);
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
            pixels[size_t(row) * width + column] = p;
        }
    }
    if (!WriteBmp24(argv[1], width, height, pixels)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
