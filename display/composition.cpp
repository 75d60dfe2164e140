// SPDX-License-Identifier: MIT
// The wrap-around composition: four rectangle copies per frame from the tiled background into
// the back buffer, planned from the screen size, the background's size and the position.
#include "display/composition.h"

#include "display/display_device.h"
#include "motion/motion.h"
#include "platform/ddraw.h"

namespace {

// The position moves in two's complement, so the planning arithmetic wraps the same way.
LONG Add(int32_t a, int32_t b) { return LONG(uint32_t(a) + uint32_t(b)); }
LONG Subtract(int32_t a, int32_t b) { return LONG(uint32_t(a) - uint32_t(b)); }
int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

RECT MakeRect(LONG left, LONG top, LONG right, LONG bottom) {
    return RECT{left, top, right, bottom};
}

// Trims a copy to a destination of width x height, cutting the source by the same amounts so
// the copy never stretches. Returns false when nothing is left of it.
bool ClipToDestination(WrapCopy& copy, int32_t width, int32_t height) {
    RECT& d = copy.destination;
    RECT& s = copy.source;
    if (d.left < 0) {
        s.left = Subtract(s.left, d.left);
        d.left = 0;
    }
    if (d.top < 0) {
        s.top = Subtract(s.top, d.top);
        d.top = 0;
    }
    if (d.right > width) {
        s.right = Subtract(s.right, Subtract(d.right, width));
        d.right = width;
    }
    if (d.bottom > height) {
        s.bottom = Subtract(s.bottom, Subtract(d.bottom, height));
        d.bottom = height;
    }
    return d.right > d.left && d.bottom > d.top;
}

}  // namespace

std::array<WrapCopy, 4> PlanWrapCopies(int32_t screenWidth, int32_t screenHeight,
                                       int32_t backgroundWidth, int32_t backgroundHeight, int32_t x,
                                       int32_t y) {
    const int32_t w = screenWidth, h = screenHeight;
    const int32_t iw = backgroundWidth, ih = backgroundHeight;
    const bool xInside = x < w, yInside = y < h;

    // Screen columns and rows right of / below the position, and left of / above it.
    const LONG rightLeft = xInside ? x : 0, rightRight = xInside ? w : 0;
    const LONG belowTop = yInside ? y : 0, belowBottom = yInside ? h : 0;
    const LONG leftRight = Smaller(x, w), aboveBottom = Smaller(y, h);
    // Where those come from in the background.
    const LONG fromStartRight = xInside ? Subtract(w, x) : 0;
    const LONG fromStartBottom = yInside ? Subtract(h, y) : 0;
    const LONG fromEndLeft = Subtract(iw, x), fromEndTop = Subtract(ih, y);
    const LONG fromEndRight = xInside ? iw : Add(Subtract(iw, x), w);
    const LONG fromEndBottom = yInside ? ih : Add(Subtract(ih, y), h);

    return {{
        {MakeRect(rightLeft, belowTop, rightRight, belowBottom),
         MakeRect(0, 0, fromStartRight, fromStartBottom)},
        {MakeRect(0, 0, leftRight, aboveBottom),
         MakeRect(fromEndLeft, fromEndTop, fromEndRight, fromEndBottom)},
        {MakeRect(0, belowTop, leftRight, belowBottom),
         MakeRect(fromEndLeft, 0, fromEndRight, fromStartBottom)},
        {MakeRect(rightLeft, 0, rightRight, aboveBottom),
         MakeRect(0, fromEndTop, fromStartRight, fromEndBottom)},
    }};
}

HRESULT ReadSurfaceSize(LPDIRECTDRAWSURFACE surface, DDSURFACEDESC* desc) {
    *desc = DDSURFACEDESC{};
    desc->dwSize = sizeof(DDSURFACEDESC);
    desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    return surface->GetSurfaceDesc(desc);
}

void ComposeBackground() {
    MotionState& s = g_motion;
    LPDIRECTDRAWSURFACE background = g_display.backgroundSurface;
    LPDIRECTDRAWSURFACE backBuffer = g_display.displayDevice.backBuffer;
    if (background == nullptr || backBuffer == nullptr) return;

    DDSURFACEDESC& desc = g_display.displayDevice.surfaceDesc;
    ReadSurfaceSize(background, &desc);

    // ScreenSize's width is raised to a multiple of 4 and may be wider than the back buffer
    // really is; its own size is asked in a record of its own, so the shared one keeps the
    // background's size for the wrap.
    DDSURFACEDESC backDesc;
    if (ReadSurfaceSize(backBuffer, &backDesc) != DD_OK) return;

    std::array<WrapCopy, 4> copies =
        PlanWrapCopies(s.screenSize.width, s.screenSize.height, int32_t(desc.dwWidth),
                       int32_t(desc.dwHeight), s.backgroundPosition.x, s.backgroundPosition.y);
    for (WrapCopy& copy : copies) {
        if (!ClipToDestination(copy, int32_t(backDesc.dwWidth), int32_t(backDesc.dwHeight)))
            continue;
        backBuffer->Blt(&copy.destination, background, &copy.source, DDBLT_WAIT, nullptr);
    }
}
