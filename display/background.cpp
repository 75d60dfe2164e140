// SPDX-License-Identifier: MIT
// The tiled background surface: "image.bmp" read through LoadImageA and repeated with GDI into
// an off-screen surface in system memory, once per load. The frame only copies out of it.
#include "display/background.h"

#include "display/display_device.h"

#include "platform/ddraw.h"
#include "platform/win32.h"

namespace {

// Tiles along one axis: one more than fits whole when the bitmap is smaller than the screen.
int32_t TilesAlong(int32_t bitmapLength, int32_t screenLength) {
    if (bitmapLength <= 0 || bitmapLength >= screenLength) return 1;
    return screenLength / bitmapLength + 1;
}

// Repeats the bitmap selected into memoryDc over the surface, column by column.
void TileInto(LPDIRECTDRAWSURFACE surface, HDC memoryDc, int32_t bitmapWidth, int32_t bitmapHeight,
              TileCounts tiles) {
    HDC surfaceDc = nullptr;
    // The surface's contents are left undefined when it gives no device context.
    if (surface->GetDC(&surfaceDc) != DD_OK) return;
    for (int32_t column = 0; column < tiles.horizontal; ++column) {
        for (int32_t row = 0; row < tiles.vertical; ++row) {
            BitBlt(surfaceDc, column * bitmapWidth, row * bitmapHeight, bitmapWidth, bitmapHeight,
                   memoryDc, 0, 0, SRCCOPY);
        }
    }
    surface->ReleaseDC(surfaceDc);
}

}  // namespace

TileCounts ComputeTileCounts(int32_t bitmapWidth, int32_t bitmapHeight, ScreenSize screen) {
    return TileCounts{TilesAlong(bitmapWidth, screen.width),
                      TilesAlong(bitmapHeight, screen.height)};
}

int LoadBackgroundImage(const char* fileName) {
    MotionState& s = g_motion;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, fileName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    // An unreadable file keeps whatever background there is.
    if (bitmap == nullptr) return 0;

    BITMAP info = {};
    GetObjectA(bitmap, sizeof(BITMAP), &info);

    if (g_display.backgroundSurface != nullptr) {
        g_display.backgroundSurface->Release();
        g_display.backgroundSurface = nullptr;
    }

    const TileCounts tiles = ComputeTileCounts(info.bmWidth, info.bmHeight, s.screenSize);
    DDSURFACEDESC& desc = g_display.displayDevice.surfaceDesc;
    desc = DDSURFACEDESC{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = DWORD(info.bmWidth) * DWORD(tiles.horizontal);
    desc.dwHeight = DWORD(info.bmHeight) * DWORD(tiles.vertical);
    if (g_display.displayDevice.directDraw->CreateSurface(&desc, &g_display.backgroundSurface,
                                                          nullptr) != DD_OK) {
        g_display.backgroundSurface = nullptr;
        DeleteObject(bitmap);
        return 0;
    }

    HDC memoryDc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    TileInto(g_display.backgroundSurface, memoryDc, info.bmWidth, info.bmHeight, tiles);
    SelectObject(memoryDc, previous);
    DeleteDC(memoryDc);
    DeleteObject(bitmap);
    return 1;
}
