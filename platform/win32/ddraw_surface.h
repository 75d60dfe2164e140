// SPDX-License-Identifier: MIT
// The DirectDraw surface behind every IDirectDrawSurface of the Win32 layer: what the surface
// code (ddraw_surface.cpp) and the drawing of its held-back frames (ddraw_held_frame.cpp) share.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ddraw.h"
#include "platform/platform_shared.h"
#include "platform/win32/ddraw_shared.h"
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
    // A frame held back: a colour fill of the whole surface, then the copies and fills onto it
    // that do not overlap one another, noted and not yet drawn. When the pixels are next
    // reached the frame is drawn row by row, each row once, left to right across its pieces,
    // with the fill only where no piece lands. A copy from the surface itself, one overlapping
    // a piece or one more than there is room for draws the frame first and is then drawn at
    // once. A source written to or released first draws the frames that read it.
    static constexpr int kMaxPieces = 8;
    struct HeldPiece {
        RECT to = {};                     // never empty
        PlatformSurface* from = nullptr;  // null: a fill with color
        LONG fromLeft = 0, fromTop = 0;   // where to's top-left corner comes from
        uint32_t color = 0;
    };
    struct HeldFrame {
        bool active = false;
        uint32_t color = 0;  // of the whole-surface fill under the pieces
        int count = 0;
        HeldPiece pieces[kMaxPieces] = {};
    };

    // Where the pixels are now, nothing settled: for Pixels and what it draws only. A back
    // buffer draws each frame straight into the memory the backend shows, when it lends such
    // memory for a frame of this size: the flip then copies nothing. The frame begins (and
    // the memory is asked for) at the first use after a flip and ends at the next flip.
    uint32_t* Store();
    PixelTarget Target() { return {Store(), width_, height_, width_}; }
    // A run of one tile that is the whole of a picture of this surface's size, read from its
    // file and kept, is not drawn: the surface shows the kept read itself until it is written
    // (the picture's memory is then not spent twice). False when the run is not such a one.
    bool ShareRun();
    // Draws the held-back frame.
    void SettleFrame();
    // Holds piece in the frame when the frame can take it (see HeldFrame); false otherwise.
    bool Hold(const HeldPiece& piece);
    // Draws what is held on this surface (a frame, a run of tiles) and the frames that read it.
    void Settle();

    SurfaceKind kind_;
    int width_, height_;
    PixelMemory pixels_;
    DWORD references_ = 1;
    PlatformSurface* backBuffer_ = nullptr;  // on a primary: its chain's back buffer
    PlatformSurface* primary_ = nullptr;     // on a back buffer: the primary whose chain holds it
    HDC dc_ = nullptr;                       // the device context handed out by GetDC
    HeldFrame held_;
    // The picture this surface shows while nothing has written it (ShareRun); pixels_ is then
    // not touched and costs no memory.
    std::shared_ptr<const std::vector<uint32_t>> shared_;
    const RowWriter& writer_;      // for this surface's size (row_copy.h)
    const RowWriter& tileWriter_;  // the same, for a frame read from tiles held in the cache
    TileRun tiles_;                // tiles BitBlt holds back on this surface (tile_run.h)
    bool frameBegun_ = false;      // on a back buffer: this frame has asked for backend memory
    uint32_t* lent_ = nullptr;     // the backend memory this frame is drawn in, if any
};
