// SPDX-License-Identifier: MIT
// The wrap-around composition: four rectangle copies from the background surface fill the
// screen as if the background were repeated endlessly, its top-left pixel at the position.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ddraw.h"
#include "platform/win32.h"

// One copy: source and destination rectangles of equal width and equal height.
struct WrapCopy {
    RECT destination;  // in the back buffer
    RECT source;       // in the background surface
};

// The four copies for a screen of screenWidth x screenHeight, a background of
// backgroundWidth x backgroundHeight and the position (x, y), in the order they are issued:
// right of and below the position, left of and above, left of and below, right of and above.
// A copy may come out empty, or reach outside the background while the position is out of
// range. Pure.
std::array<WrapCopy, 4> PlanWrapCopies(int32_t screenWidth, int32_t screenHeight,
                                       int32_t backgroundWidth, int32_t backgroundHeight, int32_t x,
                                       int32_t y);

// Asks surface for its size into desc, which is zeroed first and asks for the width and the
// height alone. Returns GetSurfaceDesc's result.
HRESULT ReadSurfaceSize(LPDIRECTDRAWSURFACE surface, DDSURFACEDESC* desc);

// Copies the background into the back buffer at BackgroundPosition. Without a background the
// back buffer is left as it is. Each copy is trimmed to the back buffer's real size.
void ComposeBackground();
