// Device contexts, bitmaps, BitBlt and bitmap files, shared by every Linux backend. A device
// context draws either onto a DirectDraw surface (GetDC) or into the bitmap selected into a
// memory context. Fonts and text are in gdi_text.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "platform/bmp_reader.h"
#include "platform/gdi_shared.h"
#include "platform/platform_shared.h"

namespace {

struct GdiState {
    std::unordered_set<GdiDeviceContext*> contexts;
    std::unordered_set<GdiObject*> objects;  // what DeleteObject may free (no stock objects)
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
    --g_platformCounts.deviceContexts;
    delete dc;
}

}  // namespace

// ---- Shared with the other GDI and DirectDraw files ----------------------------------------

GdiDeviceContext* GdiLookUpContext(HDC dc) {
    auto* candidate = reinterpret_cast<GdiDeviceContext*>(dc);
    return s_gdi.contexts.count(candidate) ? candidate : nullptr;
}

GdiObject* GdiLookUpObject(HGDIOBJ object) {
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
    // 24 bytes is the record where pointers have 32 bits; a caller giving that much gets
    // everything up to the pixel pointer, which it then cannot hold.
    if (size < int(offsetof(BITMAP, bmBits))) {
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
    const int written = std::min(size, int(sizeof(BITMAP)));
    std::memcpy(buffer, &record, size_t(written));
    return written;
}

BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                   int sourceY, DWORD rop) {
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
        const uint32_t* read = in.pixels + size_t(sourceY + row) * in.pitch + size_t(sourceX + left);
        std::memmove(write, read, rowBytes);
    }
    return TRUE;
}

HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags) {
    // Only bitmap files at their own size; there are no resources to load from.
    if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || width != 0 || height != 0) {
        return nullptr;
    }
    BmpImage image;
    if (!ReadBmpFile(name, &image) || image.width <= 0 || image.height <= 0) {
        return nullptr;
    }
    auto* bitmap = new GdiBitmap();
    bitmap->kind = GdiKind::Bitmap;
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->pixels = std::move(image.pixels);
    GdiAddObject(bitmap);
    ++g_platformCounts.bitmaps;
    return static_cast<GdiObject*>(bitmap);
}
