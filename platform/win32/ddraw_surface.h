// SPDX-License-Identifier: MIT
// Win32 layer: the DirectDraw surface behind every IDirectDrawSurface of the Win32 layer: what the
// surface code (ddraw_surface.cpp) and the drawing of its held-back frames (ddraw_held_frame.cpp)
// share.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ddraw.h"
#include "platform/platform_shared.h"
#include "platform/win32/ddraw_shared.h"
#include "platform/win32/pending_draw.h"
#include "platform/win32/row_copy.h"
#include "platform/win32/tile_run.h"

// A surface's own pixels, from calloc.
struct FreePixels {
    void operator()(uint32_t* pixels) const { std::free(pixels); }
};
using PixelMemory = std::unique_ptr<uint32_t, FreePixels>;

enum class SurfaceKind { Primary, BackBuffer, Offscreen };

class PlatformSurface final : public IDirectDrawSurface, public PixelSource {
public:
    PlatformSurface(SurfaceKind kind, int width, int height, PixelMemory pixels);
    ~PlatformSurface();

    HRESULT QueryInterface(const GUID&, void** object) override {
        return PlatformNoOtherInterface(object);
    }
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT Blt(LPRECT dstRect, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags,
                LPDDBLTFX fx) override;
    HRESULT Flip(LPDIRECTDRAWSURFACE targetOverride, DWORD flags) override;
    HRESULT GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    // The one way to the pixels: whatever is held back on the surface is drawn first, and so is
    // whatever is held back on other surfaces that reads this one, so what the caller reads or
    // draws follows every call before it.
    PixelTarget Pixels() override;
    // The same for a caller that only reads the pixels: a frame held back on another surface
    // that reads this one may stay held.
    PixelTarget ReadPixels();
    // Draws the frame held back on this surface, if any, when it reads from source (null: from
    // any surface). For before source is written or goes.
    void SettleFrameReading(const PlatformSurface* source);
    // Forgets the held frame without drawing it: for a reset, which frees surfaces in any order.
    void DropFrame();
    // The frame drawn in lent backend memory is copied into this back buffer's own and the
    // backend's frame ended; the rest of the frame is drawn in its own memory.
    void EndLentFrame();
    // Breaks the chain links so that a reset can free surfaces in any order.
    void Unlink() { backBuffer_ = primary_ = nullptr; }
    void AttachBackBuffer(PlatformSurface* backBuffer) {
        backBuffer_ = backBuffer;
        backBuffer->primary_ = this;
    }

private:
    // Where the pixels are now, nothing settled: for Settle and what it draws only.
    uint32_t* Store();
    // The same for a caller that must find nothing left to draw (checked in debug builds).
    PixelTarget Target();
    // A run of tiles that is the whole of a kept picture becomes the shared picture
    // (PendingDraw::shared) instead of being drawn; false when the run is not such a one.
    bool ShareRun();
    // Draws the held-back frame.
    void SettleFrame();
    // Holds piece in the frame when the frame can take it (see HeldFrame); false otherwise.
    bool Hold(const HeldPiece& piece);
    // The one settle: draws the frames held on other surfaces that read this one, then what is
    // held here (a frame, a run of tiles); forWriting, the shared picture becomes a copy of the
    // surface's own.
    void Settle(bool forWriting);

    SurfaceKind kind_;
    int width_, height_;
    PixelMemory pixels_;
    DWORD references_ = 1;
    PlatformSurface* backBuffer_ = nullptr;  // on a primary: its chain's back buffer
    PlatformSurface* primary_ = nullptr;     // on a back buffer: the primary whose chain holds it
    HDC dc_ = nullptr;                       // the device context handed out by GetDC
    PendingDraw pending_;                    // what is noted and not drawn (pending_draw.h)
    const RowWriter& writer_;                // for this surface's size (row_copy.h)
};
