// SPDX-License-Identifier: MIT
// Win32 layer: the GDI objects behind the handles, shared by the device-context code (gdi.cpp) and
// the font and text code (gdi_text.cpp). A handle is the address of one of these records; every
// handle the program passes in is looked up before use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_shared.h"
#include "platform/win32.h"
#include "platform/win32/text/text.h"

struct GdiDeviceContext;
struct TileRun;

enum class GdiKind { Bitmap, Font };

struct GdiObject {
    GdiKind kind = GdiKind::Bitmap;
    bool stock = false;  // built in: selectable, never freed
};

struct GdiBitmap : GdiObject {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first; empty while filePixels holds them
    // A picture as read from its file, shared with the last good read kept for the next load
    // of the same file; the first drawing into the bitmap takes a copy of its own.
    std::shared_ptr<const std::vector<uint32_t>> filePixels;
    bool lent = false;  // pixels holds the kept read, lent (GdiLendPicture) until it goes
    GdiDeviceContext* selectedInto = nullptr;  // the memory context holding it, if any
    // The held-back run of tiles that reads it. One at most: anything that reaches its pixels
    // (GdiContextPixels), a new run's start included, or takes it out of its context draws
    // that run first.
    TileRun* readBy = nullptr;
};

struct GdiTextLayout;

struct GdiFont : GdiObject {
    LOGFONTA record{};
    TextFace* face = nullptr;
    const char* codePage = "CP1252";      // how the program's text bytes are read
    int selections = 0;                   // contexts it is selected into
    bool faceTried = false;               // the stock font: its face was asked for, once
    std::vector<GdiTextLayout*> layouts;  // recently drawn texts, most recent first
};

struct GdiDeviceContext {
    PixelSource* surface = nullptr;  // set for a surface's context
    TileRun* tiles = nullptr;        // a surface's context: the run held on that surface
    GdiBitmap* bitmap = nullptr;     // set for a memory context
    GdiFont* font = nullptr;
    COLORREF textColor = 0;
    int backgroundMode = OPAQUE;
};

// A live context, or null.
GdiDeviceContext* GdiLookUpContext(HDC dc);
// A live or stock object, or null.
GdiObject* GdiLookUpObject(HGDIOBJ object);
// Makes a newly made object known to DeleteObject and the lookups.
void GdiAddObject(GdiObject* object);
// The pixels the context draws into, the one way to them from GDI: whatever is held back on
// them (a fill or run of tiles on a surface, a run reading a bitmap) is drawn first.
PixelTarget GdiContextPixels(GdiDeviceContext* dc);
// The pixels a bitmap holds, for reading.
inline const uint32_t* GdiBitmapPixels(const GdiBitmap& bitmap) {
    return bitmap.filePixels ? bitmap.filePixels->data() : bitmap.pixels.data();
}
// The pixels a copy reads from the context, with what is held back on them drawn first;
// nothing may be written through them.
PixelTarget GdiContextSource(GdiDeviceContext* dc);

// The font a fresh context holds, as new; its face opens on first use.
GdiFont GdiMakeStockFont();
GdiFont* GdiStockFont();
// Frees the font's cached layouts.
void GdiFreeLayouts(GdiFont* font);
// Frees what the font holds (its face and cached layouts), leaving the record itself.
void GdiReleaseFont(GdiFont* font);
// Frees a font made by CreateFontIndirectA.
void GdiFreeFont(GdiFont* font);

// ---- Picture files (picture_file.cpp) -------------------------------------------------------

// The pixels of the picture file at path (0x00RRGGBB, top row first) and its size, or null
// after reporting why it could not be read. The same file unchanged since its last read, good
// or refused (same device, inode, size, modification and change times), is not read again.
// While it reads, the window's events are gathered; once the program is ending (a signal, a
// close, Escape: PlatformEnding) nothing is read, and a read under way is given up unreported.
std::shared_ptr<const std::vector<uint32_t>> GdiReadPicture(const char* path, int* width,
                                                            int* height);
// Begins reading the picture file at path on a worker thread, for the GdiReadPicture to come:
// it takes that read when it asks for the same path and the file is still the one read.
void GdiBeginEarlyRead(const char* path);
// A bitmap about to be written holds the pixels of the kept read: when nothing else holds them,
// true, and the kept read moves them into *into (no copy), noting their checksum; false, and
// the bitmap takes a copy.
bool GdiLendPicture(const std::shared_ptr<const std::vector<uint32_t>>& pixels,
                    std::vector<uint32_t>* into);
// The bitmap they were lent to is gone, leaving these pixels: the kept read takes them back
// when they are as lent, so the next load of the unchanged file decodes nothing. Returns them,
// shared with the kept read, for a run of tiles that goes on reading them.
std::shared_ptr<const std::vector<uint32_t>> GdiReturnPicture(std::vector<uint32_t> pixels);
// Called when an off-screen surface of this size is over the limits: when its sides are whole
// multiples of the last picture read, says in that picture's name that its tiles are too large.
void GdiReportSurfaceTooLarge(int64_t width, int64_t height, int64_t maxPixels, int64_t maxSide);
// How many times a picture file was read to the end, shown or refused, since the last reset;
// for the tests.
int GdiPictureDecodes();
