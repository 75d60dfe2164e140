// SPDX-License-Identifier: MIT
// Win32 layer: device contexts, bitmaps, BitBlt and bitmap files, shared by every Linux backend. A
// device context draws either onto a DirectDraw surface (GetDC) or into the bitmap selected into a
// memory context. Fonts and text are in gdi_text.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/diagnostics.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32/gdi_shared.h"
#include "platform/win32/picture_name.h"
#include "platform/win32/tile_run.h"

namespace {

GdiBitmap MakeStockBitmap() {
    GdiBitmap bitmap;
    bitmap.kind = GdiKind::Bitmap;
    bitmap.stock = true;
    bitmap.width = bitmap.height = 1;
    bitmap.pixels.assign(1, 0);
    return bitmap;
}

struct GdiState {
    std::unordered_set<GdiDeviceContext*> contexts;
    // The two contexts found last: a tiling loop passes the same pair millions of times.
    GdiDeviceContext* recentContexts[2] = {};
    std::unordered_set<GdiObject*> objects;  // what DeleteObject may free (no stock objects)
    // What a fresh memory context holds until the program selects its own bitmap and font;
    // their handles stay the same across resets.
    GdiBitmap stockBitmap = MakeStockBitmap();
    GdiFont stockFont = GdiMakeStockFont();

    GdiState() = default;
    GdiState& operator=(const GdiState&) = default;
    // At the end of the process the stock font's cached layouts go with it; its face is left
    // to the text module's own teardown.
    ~GdiState() { GdiFreeLayouts(&stockFont); }
};

void FreeGdi(GdiState& state);

PlatformRecord<GdiState> s_gdi(PlatformResetOrder::Gdi, FreeGdi);

// The contexts and objects go, and what the stock font holds; the reset then makes the stock
// objects anew.
void FreeGdi(GdiState& state) {
    for (GdiDeviceContext* dc : state.contexts) {
        delete dc;
    }
    for (GdiObject* object : state.objects) {
        if (object->kind == GdiKind::Bitmap) {
            delete static_cast<GdiBitmap*>(object);
        } else {
            GdiFreeFont(static_cast<GdiFont*>(object));
        }
    }
    GdiReleaseFont(&state.stockFont);
}

HDC ToHandle(GdiDeviceContext* dc) { return reinterpret_cast<HDC>(dc); }

GdiDeviceContext* NewContext(PixelSource* surface, TileRun* tiles) {
    auto* dc = new GdiDeviceContext();
    dc->surface = surface;
    dc->tiles = tiles;
    dc->bitmap = surface ? nullptr : &s_gdi->stockBitmap;
    dc->font = GdiStockFont();
    s_gdi->contexts.insert(dc);
    ++g_platformCounts->deviceContexts;
    return dc;
}

// The bitmap leaves its context: a run that reads it takes no more tiles, and goes on reading
// it. Out of a context a bitmap changes only through BitmapPixels, which draws that run first.
void Deselect(GdiBitmap* bitmap) {
    if (bitmap->readBy) {
        bitmap->readBy->growing = false;
    }
    bitmap->selectedInto = nullptr;
}

void FreeContext(GdiDeviceContext* dc) {
    if (dc->bitmap) {
        Deselect(dc->bitmap);
    }
    if (dc->font) {
        --dc->font->selections;
    }
    s_gdi->contexts.erase(dc);
    for (GdiDeviceContext*& recent : s_gdi->recentContexts) {
        if (recent == dc) {
            recent = nullptr;
        }
    }
    --g_platformCounts->deviceContexts;
    delete dc;
}

// The one way to a bitmap's pixels for writing, GDI's drawing and GetObjectA's bmBits alike:
// the run that reads the bitmap is drawn first, and a picture shared with its file's kept read
// gets a copy of its own, so that nothing written reaches that read or a run held back.
PixelTarget BitmapPixels(GdiBitmap* bitmap) {
    if (bitmap->readBy) {
        bitmap->readBy->onto->Pixels();
    }
    if (bitmap->filePixels) {
        if (GdiLendPicture(bitmap->filePixels, &bitmap->pixels)) {
            bitmap->lent = true;
        } else {
            bitmap->pixels = *bitmap->filePixels;
        }
        bitmap->filePixels.reset();
    }
    return {bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width};
}

}  // namespace

// ---- Shared with the other GDI and DirectDraw files ----------------------------------------

GdiDeviceContext* GdiLookUpContext(HDC dc) {
    auto* candidate = reinterpret_cast<GdiDeviceContext*>(dc);
    GdiDeviceContext** recent = s_gdi->recentContexts;
    if (candidate && (candidate == recent[0] || candidate == recent[1])) {
        return candidate;
    }
    if (!s_gdi->contexts.count(candidate)) {
        return nullptr;
    }
    recent[1] = recent[0];
    recent[0] = candidate;
    return candidate;
}

GdiObject* GdiLookUpObject(HGDIOBJ object) {
    auto* candidate = static_cast<GdiObject*>(object);
    if (candidate == &s_gdi->stockBitmap || candidate == &s_gdi->stockFont) {
        return candidate;
    }
    return s_gdi->objects.count(candidate) ? candidate : nullptr;
}

void GdiAddObject(GdiObject* object) { s_gdi->objects.insert(object); }

GdiFont* GdiStockFont() { return &s_gdi->stockFont; }

PixelTarget GdiContextPixels(GdiDeviceContext* dc) {
    if (dc->surface) {
        return dc->surface->Pixels();
    }
    return BitmapPixels(dc->bitmap);
}

PixelTarget GdiContextSource(GdiDeviceContext* dc) {
    const GdiBitmap* bitmap = dc->bitmap;
    if (dc->surface || !bitmap->filePixels) {
        return GdiContextPixels(dc);
    }
    if (bitmap->readBy) {
        bitmap->readBy->onto->Pixels();
    }
    // The const goes for the target's sake: nothing writes through it.
    return {const_cast<uint32_t*>(bitmap->filePixels->data()), bitmap->width, bitmap->height,
            bitmap->width};
}

HDC PlatformCreateSurfaceDC(PixelSource* surface, TileRun* tiles) {
    return ToHandle(NewContext(surface, tiles));
}

void PlatformDeleteSurfaceDC(HDC dc) {
    if (GdiDeviceContext* context = GdiLookUpContext(dc)) {
        FreeContext(context);
    }
}

// ---- Device contexts and objects ------------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC dc) {
    if (dc && !GdiLookUpContext(dc)) {
        return nullptr;
    }
    return ToHandle(NewContext(nullptr, nullptr));
}

BOOL WINAPI DeleteDC(HDC dc) {
    GdiDeviceContext* context = GdiLookUpContext(dc);
    if (!context || context->surface) {
        return FALSE;  // a surface's context goes back through ReleaseDC
    }
    FreeContext(context);
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    GdiDeviceContext* context = GdiLookUpContext(dc);
    GdiObject* selected = GdiLookUpObject(object);
    if (!context || !selected) {
        return nullptr;
    }
    if (selected->kind == GdiKind::Bitmap) {
        auto* bitmap = static_cast<GdiBitmap*>(selected);
        if (context->surface) {
            return nullptr;  // a surface's context draws onto the surface only
        }
        if (bitmap->selectedInto && bitmap->selectedInto != context && !bitmap->stock) {
            return nullptr;  // a bitmap is in one context at a time
        }
        GdiBitmap* previous = context->bitmap;
        Deselect(previous);
        bitmap->selectedInto = context;
        context->bitmap = bitmap;
        return previous;
    }
    auto* font = static_cast<GdiFont*>(selected);
    GdiFont* previous = context->font;
    --previous->selections;
    ++font->selections;
    context->font = font;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    GdiObject* found = GdiLookUpObject(object);
    if (!found) {
        return FALSE;
    }
    if (found->stock) {
        return TRUE;  // stock objects are never freed
    }
    if (found->kind == GdiKind::Bitmap) {
        auto* bitmap = static_cast<GdiBitmap*>(found);
        if (bitmap->selectedInto) {
            return FALSE;  // still selected into a context
        }
        // The pixels go back to the kept read when they came from it, and a run of tiles that
        // reads them takes them over.
        std::shared_ptr<const std::vector<uint32_t>> left;
        if (bitmap->lent) {
            left = GdiReturnPicture(std::move(bitmap->pixels));
        }
        if (TileRun* run = bitmap->readBy) {
            if (!left) {
                left =
                    bitmap->filePixels
                        ? bitmap->filePixels
                        : std::make_shared<const std::vector<uint32_t>>(std::move(bitmap->pixels));
            }
            TileRunKeepPixels(run, std::move(left));
        }
        s_gdi->objects.erase(found);
        --g_platformCounts->bitmaps;
        delete bitmap;
        return TRUE;
    }
    auto* font = static_cast<GdiFont*>(found);
    if (font->selections > 0) {
        return FALSE;
    }
    s_gdi->objects.erase(found);
    --g_platformCounts->fonts;
    GdiFreeFont(font);
    return TRUE;
}

int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer) {
    GdiObject* found = GdiLookUpObject(object);
    if (!found) {
        return 0;
    }
    if (found->kind == GdiKind::Font) {
        const LOGFONTA& record = static_cast<GdiFont*>(found)->record;
        if (!buffer) {
            return int(sizeof(LOGFONTA));
        }
        const int written = std::min(size, int(sizeof(LOGFONTA)));
        if (written <= 0) {
            return 0;
        }
        std::memcpy(buffer, &record, size_t(written));
        return written;
    }
    auto* bitmap = static_cast<GdiBitmap*>(found);
    if (!buffer) {
        return int(sizeof(BITMAP));
    }
    // A buffer too small for the whole record gets none of it.
    if (size < int(sizeof(BITMAP))) {
        return 0;
    }
    BITMAP record{};
    record.bmType = 0;
    record.bmWidth = bitmap->width;
    record.bmHeight = bitmap->height;
    record.bmWidthBytes = bitmap->width * 4;
    record.bmPlanes = 1;
    record.bmBitsPixel = 32;
    // The bitmap's own pixels, with the run that reads them drawn: never the file's kept read.
    record.bmBits = BitmapPixels(bitmap).pixels;
    std::memcpy(buffer, &record, sizeof(BITMAP));
    return int(sizeof(BITMAP));
}

namespace {

// Everything BitBlt does beyond continuing a run of tiles; kept apart so that the call that
// only continues one stays a handful of instructions.
[[gnu::noinline]] BOOL CopyBits(HDC destination, int x, int y, int width, int height, HDC source,
                                int sourceX, int sourceY, DWORD rop) {
    GdiDeviceContext* to = GdiLookUpContext(destination);
    GdiDeviceContext* from = GdiLookUpContext(source);
    if (!to || !from || rop != SRCCOPY) {
        return FALSE;
    }
    const TileCopy copy{.from = source,
                        .x = x,
                        .y = y,
                        .width = width,
                        .height = height,
                        .sourceX = sourceX,
                        .sourceY = sourceY};
    if (to->tiles && TileRunTakeNextColumn(*to->tiles, copy)) {
        return TRUE;
    }
    if (width <= 0 || height <= 0) {
        return TRUE;
    }
    const PixelTarget out = GdiContextPixels(to);
    const PixelTarget in = GdiContextSource(from);
    // A whole rectangle of a bitmap onto a surface may begin a run of tiles, held on the
    // surface (whose earlier run GdiContextPixels has just drawn).
    if (to->tiles && from->bitmap && sourceX >= 0 && sourceY >= 0 &&
        int64_t(sourceX) + width <= in.width && int64_t(sourceY) + height <= in.height) {
        TileRunBegin(to->tiles, from->bitmap, copy);
        return TRUE;
    }
    // Clip the copy to both: trim the source and destination rectangles together.
    int64_t left = 0, top = 0, right = width, bottom = height;
    left = std::max<int64_t>({left, -int64_t(x), -int64_t(sourceX)});
    top = std::max<int64_t>({top, -int64_t(y), -int64_t(sourceY)});
    right = std::min<int64_t>({right, int64_t(out.width) - x, int64_t(in.width) - sourceX});
    bottom = std::min<int64_t>({bottom, int64_t(out.height) - y, int64_t(in.height) - sourceY});
    if (left >= right || top >= bottom) {
        return TRUE;
    }
    const size_t rowBytes = size_t(right - left) * 4;
    for (int64_t row = top; row < bottom; ++row) {
        uint32_t* write = out.pixels + size_t(y + row) * out.pitch + size_t(x + left);
        const uint32_t* read =
            in.pixels + size_t(sourceY + row) * in.pitch + size_t(sourceX + left);
        std::memmove(write, read, rowBytes);
    }
    return TRUE;
}

}  // namespace

BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                   int sourceY, DWORD rop) {
    // The next tile down the run's last column, onto one of the two contexts found last (so a
    // live one). The run's source context is alive too: freeing it draws the run first, or
    // leaves the run with pixels of its own and no source, which ends it growing.
    auto* const to = reinterpret_cast<GdiDeviceContext*>(destination);
    GdiDeviceContext* const* recent = s_gdi->recentContexts;
    if (to && (to == recent[0] || to == recent[1]) && to->tiles && rop == SRCCOPY &&
        TileRunTakeNextDown(*to->tiles, {.from = source,
                                         .x = x,
                                         .y = y,
                                         .width = width,
                                         .height = height,
                                         .sourceX = sourceX,
                                         .sourceY = sourceY})) {
        return TRUE;
    }
    return CopyBits(destination, x, y, width, height, source, sourceX, sourceY, rop);
}

HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags) {
    // Only bitmap files at their own size; there are no resources to load from.
    if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || width != 0 || height != 0) {
        return nullptr;
    }
    // The file actually read, which may be the command line's picture; reports name it.
    const std::string path = PlatformPictureFileFor(name);
    int pictureWidth = 0, pictureHeight = 0;
    auto pixels = GdiReadPicture(path.c_str(), &pictureWidth, &pictureHeight);
    if (!pixels) {
        return nullptr;
    }
    auto* bitmap = new GdiBitmap();
    bitmap->kind = GdiKind::Bitmap;
    bitmap->width = pictureWidth;
    bitmap->height = pictureHeight;
    bitmap->filePixels = std::move(pixels);
    GdiAddObject(bitmap);
    ++g_platformCounts->bitmaps;
    return static_cast<GdiObject*>(bitmap);
}
