// SPDX-License-Identifier: MIT
// The tiled background: the bitmap file repeated edge to edge into an off-screen surface at
// least as large as the screen. Uses the device of display_device.h and GDI for the tiling.
#pragma once

#include <cstdint>

#include "motion/motion.h"

struct TileCounts {
    int32_t horizontal;  // tiles side by side
    int32_t vertical;    // tiles one above the other
};

// One tile more than fits whole on an axis where the bitmap is smaller than the screen,
// otherwise one tile. Pure.
TileCounts ComputeTileCounts(int32_t bitmapWidth, int32_t bitmapHeight, ScreenSize screen);

// Reads the bitmap file and tiles it into a new BackgroundSurface, replacing the old one.
// Returns 0 when the file cannot be read as a bitmap (the old surface then stays) or when the
// surface cannot be created (there is then none); 1 otherwise.
int LoadBackgroundImage(const char* fileName);
