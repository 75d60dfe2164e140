// SPDX-License-Identifier: MIT
// Device contexts, bitmaps, BitBlt and bitmap files, shared by every Linux backend. A device
// context draws either onto a DirectDraw surface (GetDC) or into the bitmap selected into a
// memory context. Fonts and text are in gdi_text.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/bmp_reader.h"
#include "platform/diagnostics.h"
#include "platform/gdi_shared.h"
#include "platform/platform_shared.h"

namespace {

// A picture tiled with BitBlt is many copies of one whole source rectangle laid edge to edge,
// down one column after another. Such copies are gathered here and drawn together with long
// row copies by the next GDI call that looks up a context or an object (SettleTiles): every
// call does, except the BitBlt that continues the run.
struct GdiTileRun {
    GdiDeviceContext* to = nullptr;  // null while there is no run
    GdiDeviceContext* from = nullptr;
    int64_t x = 0, y = 0;       // destination of the first tile
    int width = 0, height = 0;  // one tile, all of it inside the source
    int sourceX = 0, sourceY = 0;
    int64_t columns = 0;             // columns begun
    int64_t rows = 0;                // tiles in a full column; no limit while the first grows
    int64_t lastRows = 0;            // tiles in the last column so far
    int64_t columnX = 0, nextY = 0;  // where the next tile down the last column goes
};

constexpr int64_t kRowsUnknown = INT64_MAX;

struct GdiState {
    std::unordered_set<GdiDeviceContext*> contexts;
    // The two contexts found last: a tiling loop passes the same pair millions of times.
    GdiDeviceContext* recentContexts[2] = {};
    std::unordered_set<GdiObject*> objects;  // what DeleteObject may free (no stock objects)
    GdiTileRun tiles;
};

GdiState s_gdi;

// What a fresh memory context holds until the program selects its own bitmap.
GdiBitmap s_stockBitmap = [] {
    GdiBitmap bitmap;
    bitmap.kind = GdiKind::Bitmap;
    bitmap.stock = true;
    bitmap.width = bitmap.height = 1;
    bitmap.pixels.assign(1, 0);
    return bitmap;
}();

HDC ToHandle(GdiDeviceContext* dc) { return reinterpret_cast<HDC>(dc); }

GdiDeviceContext* NewContext(PlatformSurface* surface) {
    auto* dc = new GdiDeviceContext();
    dc->surface = surface;
    dc->bitmap = surface ? nullptr : &s_stockBitmap;
    dc->font = GdiStockFont();
    s_gdi.contexts.insert(dc);
    ++g_platformCounts.deviceContexts;
    return dc;
}

void FreeContext(GdiDeviceContext* dc) {
    if (dc->bitmap) {
        dc->bitmap->selectedInto = nullptr;
    }
    if (dc->font) {
        --dc->font->selections;
    }
    s_gdi.contexts.erase(dc);
    for (GdiDeviceContext*& recent : s_gdi.recentContexts) {
        if (recent == dc) {
            recent = nullptr;
        }
    }
    --g_platformCounts.deviceContexts;
    delete dc;
}

// Draws columns x rows tiles of the run, the first at (left, top), within the destination.
void DrawTiles(const GdiTileRun& run, int64_t left, int64_t top, int64_t columns, int64_t rows) {
    const PixelTarget out = GdiContextPixels(run.to);
    const PixelTarget in = GdiContextPixels(run.from);
    const int64_t width = run.width, height = run.height;
    const int64_t clipLeft = std::max<int64_t>(left, 0);
    const int64_t clipTop = std::max<int64_t>(top, 0);
    const int64_t clipRight = std::min<int64_t>(left + columns * width, out.width);
    const int64_t clipBottom = std::min<int64_t>(top + rows * height, out.height);
    if (clipLeft >= clipRight || clipTop >= clipBottom) {
        return;
    }
    const size_t count = size_t(clipRight - clipLeft);
    const size_t phase = size_t((clipLeft - left) % width);
    for (int64_t row = clipTop; row < clipBottom; ++row) {
        uint32_t* write = out.pixels + size_t(row) * out.pitch + size_t(clipLeft);
        if (row - height >= clipTop) {
            // One tile further up holds the same row of the tile.
            std::memcpy(write, write - size_t(height) * out.pitch, count * 4);
            continue;
        }
        const uint32_t* tileRow =
            in.pixels + size_t(run.sourceY + (row - top) % height) * in.pitch + size_t(run.sourceX);
        // One tile's width from the tile's row, then what is written doubled: it stays a whole
        // number of tiles long, so every copy lands in step with the tiles.
        const size_t head = std::min(count, size_t(width) - phase);
        const size_t wrapped = std::min(count - head, phase);
        std::memcpy(write, tileRow + phase, head * 4);
        std::memcpy(write + head, tileRow, wrapped * 4);
        size_t done = head + wrapped;
        while (done < count) {
            const size_t more = std::min(done, count - done);
            std::memcpy(write + done, write, more * 4);
            done += more;
        }
    }
}

// Whether a copy of the run's rectangle to (x, y) is the top tile of the next column, once the
// last column is as long as the first; the run then takes it.
bool StartNextColumn(GdiTileRun& run, int x, int y) {
    const int64_t rows = run.columns == 1 ? run.lastRows : run.rows;
    if (x != run.columnX + run.width || y != run.y || run.lastRows != rows) {
        return false;
    }
    run.rows = rows;
    ++run.columns;
    run.lastRows = 1;
    run.columnX += run.width;
    run.nextY = run.y + run.height;
    return true;
}

// Draws the run of tiles held back, if there is one.
void SettleTiles() {
    GdiTileRun& run = s_gdi.tiles;
    if (!run.to) {
        return;
    }
    GdiTileRun drawn = run;
    run = GdiTileRun();
    if (drawn.columns == 1) {
        drawn.rows = drawn.lastRows;
    }
    const int64_t fullColumns = drawn.lastRows == drawn.rows ? drawn.columns : drawn.columns - 1;
    DrawTiles(drawn, drawn.x, drawn.y, fullColumns, drawn.rows);
    if (fullColumns < drawn.columns) {
        DrawTiles(drawn, drawn.x + fullColumns * drawn.width, drawn.y, 1, drawn.lastRows);
    }
}

}  // namespace

// ---- Shared with the other GDI and DirectDraw files ----------------------------------------

void PlatformSettleGdi() { SettleTiles(); }

// The two lookups are where held-back tiles are drawn: whatever a call does with what it
// found sees every copy made before it.
GdiDeviceContext* GdiLookUpContext(HDC dc) {
    SettleTiles();
    auto* candidate = reinterpret_cast<GdiDeviceContext*>(dc);
    GdiDeviceContext** recent = s_gdi.recentContexts;
    if (candidate && (candidate == recent[0] || candidate == recent[1])) {
        return candidate;
    }
    if (!s_gdi.contexts.count(candidate)) {
        return nullptr;
    }
    recent[1] = recent[0];
    recent[0] = candidate;
    return candidate;
}

GdiObject* GdiLookUpObject(HGDIOBJ object) {
    SettleTiles();
    auto* candidate = static_cast<GdiObject*>(object);
    if (candidate == &s_stockBitmap || candidate == GdiStockFont()) {
        return candidate;
    }
    return s_gdi.objects.count(candidate) ? candidate : nullptr;
}

void GdiAddObject(GdiObject* object) { s_gdi.objects.insert(object); }

PixelTarget GdiContextPixels(GdiDeviceContext* dc) {
    if (dc->surface) {
        return PlatformSurfacePixels(dc->surface);
    }
    GdiBitmap* bitmap = dc->bitmap;
    return {bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width};
}

HDC PlatformCreateSurfaceDC(PlatformSurface* surface) { return ToHandle(NewContext(surface)); }

void PlatformDeleteSurfaceDC(HDC dc) {
    if (GdiDeviceContext* context = GdiLookUpContext(dc)) {
        FreeContext(context);
    }
}

void PlatformResetGdi() {
    for (GdiDeviceContext* dc : s_gdi.contexts) {
        delete dc;
    }
    for (GdiObject* object : s_gdi.objects) {
        if (object->kind == GdiKind::Bitmap) {
            delete static_cast<GdiBitmap*>(object);
        } else {
            GdiFreeFont(static_cast<GdiFont*>(object));
        }
    }
    s_gdi = GdiState();
    s_stockBitmap.selectedInto = nullptr;
    GdiResetStockFont();
}

// ---- Device contexts and objects ------------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC dc) {
    if (dc && !GdiLookUpContext(dc)) {
        return nullptr;
    }
    return ToHandle(NewContext(nullptr));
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
        previous->selectedInto = nullptr;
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
        s_gdi.objects.erase(found);
        --g_platformCounts.bitmaps;
        delete bitmap;
        return TRUE;
    }
    auto* font = static_cast<GdiFont*>(found);
    if (font->selections > 0) {
        return FALSE;
    }
    s_gdi.objects.erase(found);
    --g_platformCounts.fonts;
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
    record.bmBits = bitmap->pixels.data();
    std::memcpy(buffer, &record, sizeof(BITMAP));
    return int(sizeof(BITMAP));
}

namespace {

// Everything BitBlt does beyond continuing a run of tiles; kept apart so that the call that
// only continues one stays a handful of instructions.
[[gnu::noinline]] BOOL CopyBits(HDC destination, int x, int y, int width, int height, HDC source,
                                int sourceX, int sourceY, DWORD rop) {
    GdiTileRun& run = s_gdi.tiles;
    if (run.to && reinterpret_cast<GdiDeviceContext*>(destination) == run.to &&
        reinterpret_cast<GdiDeviceContext*>(source) == run.from && rop == SRCCOPY &&
        width == run.width && height == run.height && sourceX == run.sourceX &&
        sourceY == run.sourceY && StartNextColumn(run, x, y)) {
        return TRUE;
    }
    GdiDeviceContext* to = GdiLookUpContext(destination);
    GdiDeviceContext* from = GdiLookUpContext(source);
    if (!to || !from || rop != SRCCOPY) {
        return FALSE;
    }
    if (width <= 0 || height <= 0) {
        return TRUE;
    }
    const PixelTarget out = GdiContextPixels(to);
    const PixelTarget in = GdiContextPixels(from);
    // A whole source rectangle into another context may begin a run of tiles.
    if (to != from && sourceX >= 0 && sourceY >= 0 && int64_t(sourceX) + width <= in.width &&
        int64_t(sourceY) + height <= in.height) {
        run = GdiTileRun{to,
                         from,
                         x,
                         y,
                         width,
                         height,
                         sourceX,
                         sourceY,
                         1,
                         kRowsUnknown,
                         1,
                         x,
                         int64_t(y) + height};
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
    // The next tile down the run's last column. The run's contexts are still alive: freeing
    // either one draws the run first.
    GdiTileRun& run = s_gdi.tiles;
    if (run.to && reinterpret_cast<GdiDeviceContext*>(destination) == run.to &&
        reinterpret_cast<GdiDeviceContext*>(source) == run.from && x == run.columnX &&
        y == run.nextY && run.lastRows != run.rows && width == run.width && height == run.height &&
        sourceX == run.sourceX && sourceY == run.sourceY && rop == SRCCOPY) {
        ++run.lastRows;
        run.nextY += height;
        return TRUE;
    }
    return CopyBits(destination, x, y, width, height, source, sourceX, sourceY, rop);
}

HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags) {
    // Only bitmap files at their own size; there are no resources to load from.
    if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || width != 0 || height != 0) {
        return nullptr;
    }
    BmpImage image;
    std::string reason;
    if (!ReadBmpFile(name, &image, &reason) || image.width <= 0 || image.height <= 0) {
        PlatformReport(ReportTopic::Picture,
                       std::string(name) + ": " + (reason.empty() ? "no picture in it" : reason));
        return nullptr;
    }
    PlatformReportResolved(ReportTopic::Picture);
    auto* bitmap = new GdiBitmap();
    bitmap->kind = GdiKind::Bitmap;
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->pixels = std::move(image.pixels);
    GdiAddObject(bitmap);
    ++g_platformCounts.bitmaps;
    return static_cast<GdiObject*>(bitmap);
}
