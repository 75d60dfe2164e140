// SPDX-License-Identifier: MIT
// Win32 layer: DirectDraw surfaces in system memory, shared by every Linux backend: 32-bit
// 0x00RRGGBB pixels, a primary with one back buffer that Flip hands to BackendPresent, and
// off-screen surfaces. Device contexts on surfaces come from the GDI code (gdi.cpp); held-back
// frames are drawn by ddraw_held_frame.cpp.
// LIMITATIONS: 32-bit pixels whatever the mode's depth; Blt only copies at the same size or fills
// with a colour (no stretching, colour keys, raster operations or effects); no Lock; one back
// buffer; surfaces are never lost.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/ddraw.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32/ddraw_shared.h"
#include "platform/win32/ddraw_surface.h"
#include "platform/win32/gdi_shared.h"
#include "platform/win32/row_copy.h"
#include "platform/win32/tile_run.h"

namespace {

// The largest surface handed out: no side over 131070 pixels and at most 2^28 pixels (1 GiB).
constexpr int64_t kMaxSide = 65535 * 2;
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// Zeroed pixels, or null when the size is over the cap or the memory is not there.
PixelMemory AllocatePixels(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        width * height > kMaxPixels) {
        return nullptr;
    }
    return PixelMemory(static_cast<uint32_t*>(std::calloc(size_t(width * height), 4)));
}

// Whether the rectangle lies within a width x height surface; an empty one may.
bool Within(const RECT& rect, int width, int height) {
    return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
           rect.right <= width && rect.bottom <= height;
}

bool IsEmpty(const RECT& rect) { return rect.right == rect.left || rect.bottom == rect.top; }

void FillRect(const PixelTarget& out, const RECT& rect, uint32_t color) {
    const int width = rect.right - rect.left;
    int rows = rect.bottom - rect.top;
    uint32_t* row = out.pixels + size_t(rect.top) * out.pitch + rect.left;
    size_t count = size_t(width);
    if (width == out.pitch) {
        count *= size_t(rows);  // whole rows are contiguous: one pass
        rows = 1;
    }
    const bool bytesAlike = (color & 0xFF) * 0x01010101u == color;
    for (int r = 0; r < rows; ++r, row += out.pitch) {
        if (bytesAlike) {
            std::memset(row, int(color & 0xFF), count * 4);
        } else {
            std::fill_n(row, count, color);
        }
    }
}

// Copies from of in to to of out, both the same size; sameSurface when in and out are one.
void CopyRect(const PixelTarget& out, const RECT& to, const PixelTarget& in, const RECT& from,
              bool sameSurface) {
    const size_t rowBytes = size_t(to.right - to.left) * 4;
    const int rows = to.bottom - to.top;
    uint32_t* write = out.pixels + size_t(to.top) * out.pitch + to.left;
    const uint32_t* read = in.pixels + size_t(from.top) * in.pitch + from.left;
    if (sameSurface) {
        // Overlapping rows of one surface: walk rows away from the overlap, move within a row.
        if (to.top > from.top) {
            for (int r = rows - 1; r >= 0; --r) {
                std::memmove(write + size_t(r) * out.pitch, read + size_t(r) * in.pitch, rowBytes);
            }
        } else {
            for (int r = 0; r < rows; ++r) {
                std::memmove(write + size_t(r) * out.pitch, read + size_t(r) * in.pitch, rowBytes);
            }
        }
        return;
    }
    if (rowBytes == size_t(out.pitch) * 4 && out.pitch == in.pitch) {
        std::memcpy(write, read, rowBytes * size_t(rows));
        return;
    }
    for (int r = 0; r < rows; ++r, write += out.pitch, read += in.pitch) {
        std::memcpy(write, read, rowBytes);
    }
}

struct SurfaceState {
    std::unordered_set<PlatformSurface*> surfaces;
    PlatformSurface* frontBuffer = nullptr;  // the latest primary still alive
    PendingDraws pending;                    // the surfaces others' pending work depends on
};

// Frees every surface, in any order and without drawing anything held back.
void FreeSurfaces(SurfaceState& state) {
    std::vector<PlatformSurface*> surfaces(state.surfaces.begin(), state.surfaces.end());
    for (PlatformSurface* surface : surfaces) {
        surface->Unlink();
        surface->DropFrame();
    }
    for (PlatformSurface* surface : surfaces) {
        delete surface;
    }
}

PlatformRecord<SurfaceState> s_surfaces(PlatformResetOrder::Surfaces, FreeSurfaces);

PlatformSurface* LookUpSurface(IDirectDrawSurface* surface) {
    auto* candidate = static_cast<PlatformSurface*>(surface);
    return s_surfaces->surfaces.count(candidate) ? candidate : nullptr;
}

}  // namespace

PlatformSurface::PlatformSurface(SurfaceKind kind, int width, int height, PixelMemory pixels)
    : kind_(kind),
      width_(width),
      height_(height),
      pixels_(std::move(pixels)),
      writer_(RowWriterFor(size_t(width) * size_t(height) * 4)) {
    pending_.tiles.onto = this;
    s_surfaces->surfaces.insert(this);
    switch (kind_) {
    case SurfaceKind::Primary:
        ++g_platformCounts->primaries;
        s_surfaces->frontBuffer = this;
        break;
    case SurfaceKind::BackBuffer: ++g_platformCounts->backBuffers; break;
    case SurfaceKind::Offscreen: ++g_platformCounts->offscreens; break;
    }
}

PlatformSurface::~PlatformSurface() {
    DropFrame();
    for (PlatformSurface* reader : std::vector<PlatformSurface*>(s_surfaces->pending.holding)) {
        reader->SettleFrameReading(this);
    }
    if (dc_) {
        PlatformDeleteSurfaceDC(dc_);
    }
    TileRunDrop(&pending_.tiles);
    if (pending_.lent) {
        pending_.lent = nullptr;
        s_surfaces->pending.lentFrame = nullptr;
        BackendEndFrame();
    }
    if (backBuffer_) {
        // The chain's own reference goes; a back buffer the program still holds stays valid
        // (detached) until the program releases it.
        PlatformSurface* backBuffer = backBuffer_;
        backBuffer_ = nullptr;
        backBuffer->primary_ = nullptr;
        backBuffer->Release();
    }
    if (primary_) {
        primary_->backBuffer_ = nullptr;
    }
    if (s_surfaces->frontBuffer == this) {
        s_surfaces->frontBuffer = nullptr;
    }
    s_surfaces->surfaces.erase(this);
    switch (kind_) {
    case SurfaceKind::Primary: --g_platformCounts->primaries; break;
    case SurfaceKind::BackBuffer: --g_platformCounts->backBuffers; break;
    case SurfaceKind::Offscreen: --g_platformCounts->offscreens; break;
    }
}

DWORD PlatformSurface::Release() {
    if (!PlatformDropReference(&references_)) {
        return references_;
    }
    delete this;
    return 0;
}

uint32_t* PlatformSurface::Store() {
    if (kind_ == SurfaceKind::BackBuffer && !pending_.frameBegun) {
        pending_.frameBegun = true;
        if (primary_) {
            if (s_surfaces->pending.lentFrame) {
                s_surfaces->pending.lentFrame
                    ->EndLentFrame();  // the backend lends one frame at a time
            }
            pending_.lent = BackendBeginFrame(width_, height_);
            if (pending_.lent) {
                s_surfaces->pending.lentFrame = this;
            }
        }
    }
    if (pending_.shared) {
        // Written only through Pixels, which takes a copy first.
        return const_cast<uint32_t*>(pending_.shared->data());
    }
    return pending_.lent ? pending_.lent : pixels_.get();
}

bool PlatformSurface::ShareRun() {
    const TileRun& run = pending_.tiles;
    const std::shared_ptr<const std::vector<uint32_t>>& kept =
        run.source ? run.source->filePixels : run.keptPixels;
    const int keptWidth = run.source ? run.source->width : run.keptWidth;
    const bool whole = kind_ == SurfaceKind::Offscreen && kept && run.columns == 1 &&
                       run.lastRows == 1 && run.x == 0 && run.y == 0 && run.sourceX == 0 &&
                       run.sourceY == 0 && run.width == width_ && run.height == height_ &&
                       keptWidth == width_ && kept->size() == size_t(width_) * size_t(height_);
    if (!whole) {
        return false;
    }
    pending_.shared = kept;
    TileRunDrop(&pending_.tiles);
    return true;
}

void PlatformSurface::EndLentFrame() {
    if (!pending_.lent) {
        return;
    }
    std::memcpy(pixels_.get(), pending_.lent, size_t(width_) * size_t(height_) * 4);
    pending_.lent = nullptr;
    s_surfaces->pending.lentFrame = nullptr;
    BackendEndFrame();
}

PixelTarget PlatformSurface::Target() {
    assert(!pending_.Undrawn() && "a surface's pixels reached with drawing still held back");
    return {Store(), width_, height_, width_};
}

void PlatformSurface::Settle(bool forWriting) {
    // Drawing what this surface holds writes it, and so does the caller that writes: the frames
    // that read it are drawn first. Nothing to draw and only reading, they may stay held.
    if (forWriting || pending_.Undrawn()) {
        for (PlatformSurface* reader : std::vector<PlatformSurface*>(s_surfaces->pending.holding)) {
            if (reader != this) {
                reader->SettleFrameReading(this);
            }
        }
    }
    if (pending_.frame.active) {
        SettleFrame();
    }
    if (pending_.tiles.from && !ShareRun()) {
        TileRunDraw(&pending_.tiles, {Store(), width_, height_, width_});
    }
    if (forWriting && pending_.shared) {
        std::memcpy(pixels_.get(), pending_.shared->data(), pending_.shared->size() * 4);
        pending_.shared.reset();
    }
}

PixelTarget PlatformSurface::Pixels() {
    Settle(true);
    return Target();
}

PixelTarget PlatformSurface::ReadPixels() {
    Settle(false);
    return Target();
}

void PlatformSurface::SettleFrameReading(const PlatformSurface* source) {
    if (!pending_.frame.active) {
        return;
    }
    for (int i = 0; i < pending_.frame.count; ++i) {
        if (!source || pending_.frame.pieces[i].from == source) {
            Settle(false);  // the frames that read this one first
            return;
        }
    }
}

void PlatformSurface::DropFrame() {
    if (pending_.frame.active) {
        pending_.frame = HeldFrame{};
        std::vector<PlatformSurface*>& holding = s_surfaces->pending.holding;
        holding.erase(std::remove(holding.begin(), holding.end(), this), holding.end());
    }
}

HRESULT PlatformSurface::Blt(LPRECT dstRect, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags,
                             LPDDBLTFX fx) {
    // A surface whose device context is out stays locked until ReleaseDC, as GetDC locks it.
    PlatformSurface* const lockedSource =
        src && !(flags & DDBLT_COLORFILL) ? LookUpSurface(src) : nullptr;
    if (dc_ || (lockedSource && lockedSource->dc_)) {
        return DDERR_SURFACEBUSY;
    }
    const RECT to = dstRect ? *dstRect : RECT{0, 0, width_, height_};
    if (!Within(to, width_, height_)) {
        return DDERR_INVALIDRECT;
    }
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) {
            return DDERR_INVALIDPARAMS;
        }
        if (IsEmpty(to)) {
            return DD_OK;
        }
        if (to.left == 0 && to.top == 0 && to.right == width_ && to.bottom == height_) {
            // All of what was held is drawn over: only the frames reading this surface and a
            // run of tiles, which a new frame must not outlive, are drawn first.
            DropFrame();
            Pixels();
            pending_.frame.active = true;
            pending_.frame.color = fx->dwFillColor;
            s_surfaces->pending.holding.push_back(this);
            return DD_OK;
        }
        if (pending_.frame.active && Hold(HeldPiece{to, nullptr, 0, 0, fx->dwFillColor})) {
            return DD_OK;
        }
        FillRect(Pixels(), to, fx->dwFillColor);
        return DD_OK;
    }
    if (!src) {
        return DDERR_INVALIDPARAMS;
    }
    PlatformSurface* source = LookUpSurface(src);
    if (!source) {
        return DDERR_INVALIDOBJECT;
    }
    const RECT from = srcRect ? *srcRect : RECT{0, 0, source->width_, source->height_};
    if (!Within(from, source->width_, source->height_)) {
        return DDERR_INVALIDRECT;
    }
    if (IsEmpty(to) && IsEmpty(from)) {
        return DD_OK;
    }
    if (to.right - to.left != from.right - from.left ||
        to.bottom - to.top != from.bottom - from.top) {
        return DDERR_INVALIDRECT;  // no stretching
    }
    // A source that is still only its run of tiles where the copy reads stays so: the frame
    // reads the tile (SettleFrame), and the source is drawn only if anything else reaches it.
    TileRunReader unused;
    if (pending_.frame.active && source != this && !source->pending_.frame.active &&
        TileRunRead(source->pending_.tiles, from, &unused) &&
        Hold(HeldPiece{to, source, from.left, from.top, 0})) {
        return DD_OK;
    }
    const PixelTarget in =
        source->ReadPixels();  // first: a copy within one surface reads the frame
    if (pending_.frame.active && Hold(HeldPiece{to, source, from.left, from.top, 0})) {
        return DD_OK;
    }
    const PixelTarget out = Pixels();
    CopyRect(out, to, in, from, source == this);
    return DD_OK;
}

HRESULT PlatformSurface::Flip(LPDIRECTDRAWSURFACE targetOverride, DWORD) {
    if (kind_ != SurfaceKind::Primary || !backBuffer_) {
        return DDERR_NOTFLIPPABLE;
    }
    if (targetOverride && LookUpSurface(targetOverride) != backBuffer_) {
        return DDERR_INVALIDPARAMS;
    }
    if (dc_ || backBuffer_->dc_) {
        return DDERR_SURFACEBUSY;
    }
    // The buffers trade places: what was drawn is now the front, and the old front becomes the
    // next back buffer (the program redraws all of it).
    Pixels();
    PlatformSurface* back = backBuffer_;
    back->Pixels();
    uint32_t* drawnInPlace = back->pending_.lent;
    back->pending_.lent = nullptr;
    back->pending_.frameBegun = false;
    if (drawnInPlace) {
        // Drawn where the backend shows it; this primary keeps the last frame that was not.
        s_surfaces->pending.lentFrame = nullptr;
        BackendPresent(drawnInPlace, width_, height_, width_ * 4);
        return DD_OK;
    }
    std::swap(pixels_, back->pixels_);
    BackendPresent(pixels_.get(), width_, height_, width_ * 4);
    return DD_OK;
}

HRESULT PlatformSurface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) {
    if (!caps || !surface) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    if (!backBuffer_ || !(caps->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))) {
        return DDERR_NOTFOUND;
    }
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return DD_OK;
}

HRESULT PlatformSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) {
        return DDERR_INVALIDPARAMS;
    }
    desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(width_);
    desc->dwHeight = DWORD(height_);
    desc->lPitch = LONG(width_) * 4;
    desc->dwBackBufferCount = 0;
    desc->lpSurface = nullptr;
    switch (kind_) {
    case SurfaceKind::Primary:
        desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc->dwBackBufferCount = backBuffer_ ? 1 : 0;
        desc->ddsCaps.dwCaps =
            DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        break;
    case SurfaceKind::BackBuffer:
        desc->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        break;
    case SurfaceKind::Offscreen:
        desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        break;
    }
    DDPIXELFORMAT& format = desc->ddpfPixelFormat;
    format = DDPIXELFORMAT{};
    format.dwSize = sizeof(DDPIXELFORMAT);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0x00FF0000;
    format.dwGBitMask = 0x0000FF00;
    format.dwBBitMask = 0x000000FF;
    return DD_OK;
}

HRESULT PlatformSurface::GetDC(HDC* dc) {
    if (!dc) {
        return DDERR_INVALIDPARAMS;
    }
    *dc = nullptr;
    if (dc_) {
        return DDERR_DCALREADYCREATED;
    }
    if (PlatformTakeFault(PlatformFault::SurfaceGetDC)) {
        return DDERR_GENERIC;
    }
    dc_ = PlatformCreateSurfaceDC(this, &pending_.tiles);
    if (!dc_) {
        return DDERR_OUTOFMEMORY;
    }
    *dc = dc_;
    return DD_OK;
}

HRESULT PlatformSurface::ReleaseDC(HDC dc) {
    if (!dc || dc != dc_) {
        return DDERR_INVALIDPARAMS;
    }
    PlatformDeleteSurfaceDC(dc_);
    dc_ = nullptr;
    return DD_OK;
}

// ---- Shared with the other platform files ---------------------------------------------------

void PlatformEndLentFrame() {
    if (s_surfaces->pending.lentFrame) {
        s_surfaces->pending.lentFrame->EndLentFrame();
    }
}

bool PlatformFrontBuffer(PixelTarget* target) {
    if (!s_surfaces->frontBuffer) {
        return false;
    }
    *target = s_surfaces->frontBuffer->Pixels();
    return true;
}

HRESULT PlatformNewPrimary(int width, int height, bool withBackBuffer,
                           LPDIRECTDRAWSURFACE* surface) {
    PixelMemory front = AllocatePixels(width, height);
    PixelMemory back = withBackBuffer ? AllocatePixels(width, height) : nullptr;
    if (!front || (withBackBuffer && !back)) {
        return DDERR_OUTOFMEMORY;
    }
    auto* primary = new PlatformSurface(SurfaceKind::Primary, width, height, std::move(front));
    if (withBackBuffer) {
        primary->AttachBackBuffer(
            new PlatformSurface(SurfaceKind::BackBuffer, width, height, std::move(back)));
    }
    *surface = primary;
    return DD_OK;
}

HRESULT PlatformNewOffscreen(DWORD width, DWORD height, LPDIRECTDRAWSURFACE* surface) {
    PixelMemory pixels = AllocatePixels(width, height);
    if (!pixels) {
        if (width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels) {
            GdiReportSurfaceTooLarge(width, height, kMaxPixels, kMaxSide);
        }
        return DDERR_OUTOFMEMORY;
    }
    *surface =
        new PlatformSurface(SurfaceKind::Offscreen, int(width), int(height), std::move(pixels));
    return DD_OK;
}
