// SPDX-License-Identifier: MIT
// Writes the demo picture that scripts/run shows and the package installs (demo_picture.h) as
// a 24-bit bitmap file.
#include <cstdio>

#include "scripts/demo/demo_picture.h"
#include "tests/support/bmp_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_image OUTPUT.bmp\n");
        return 2;
    }
    const DemoPicture picture = DrawDemoPicture();
    if (!WriteBmp24(argv[1], picture.width, picture.height, picture.pixels)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
