// The DirectDraw object and its surfaces in system memory, shared by every Linux backend: 32-bit
// 0x00RRGGBB pixels, a primary with one back buffer that Flip hands to BackendPresent, and
// off-screen surfaces. Device contexts on surfaces come from the GDI code (gdi.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/ddraw.h"
#include "platform/platform_shared.h"

namespace {

// The largest surface handed out: no side over 131070 pixels and at most 2^28 pixels (1 GiB).
constexpr int64_t kMaxSide = 65535 * 2;
constexpr int64_t kMaxPixels = int64_t(1) << 28;

struct FreePixels {
    void operator()(uint32_t* pixels) const { std::free(pixels); }
};
using PixelMemory = std::unique_ptr<uint32_t, FreePixels>;

// Zeroed pixels, or null when the size is over the cap or the memory is not there.
PixelMemory AllocatePixels(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        width * height > kMaxPixels) {
        return nullptr;
    }
    return PixelMemory(static_cast<uint32_t*>(std::calloc(size_t(width * height), 4)));
}

// Insertion sort for the handful of values a pending fill keeps.
template <typename Value>
void SortFew(Value* values, int count) {
    for (int i = 1; i < count; ++i) {
        const Value value = values[i];
        int j = i;
        for (; j > 0 && value < values[j - 1]; --j) {
            values[j] = values[j - 1];
        }
        values[j] = value;
    }
}

// QueryInterface's answer for every interface asked of a surface or a DirectDraw object: they
// offer none beyond their own.
HRESULT NoOtherInterface(void** object) {
    if (object) {
        *object = nullptr;
    }
    return E_NOINTERFACE;
}

// Takes one reference away, leaving a count already at 0 alone; true when it was the last.
bool DropReference(DWORD* references) {
    if (*references == 0) {
        return false;
    }
    return --*references == 0;
}

enum class SurfaceKind { Primary, BackBuffer, Offscreen };

class PlatformDirectDraw;

}  // namespace

class PlatformSurface final : public IDirectDrawSurface {
public:
    PlatformSurface(SurfaceKind kind, int width, int height, PixelMemory pixels);
    ~PlatformSurface();

    HRESULT QueryInterface(const GUID&, void** object) override { return NoOtherInterface(object); }
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT Blt(LPRECT dstRect, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags,
                LPDDBLTFX fx) override;
    HRESULT Flip(LPDIRECTDRAWSURFACE targetOverride, DWORD flags) override;
    HRESULT GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    // Whoever reads or writes the pixels through this sees every fill and copy done so far.
    PixelTarget Pixels() {
        SettleDeferred();
        Settle();
        return {Store(), width_, height_, width_};
    }
    // Breaks the chain links so that a reset can free surfaces in any order.
    void Unlink() { backBuffer_ = primary_ = nullptr; }
    void AttachBackBuffer(PlatformSurface* backBuffer) {
        backBuffer_ = backBuffer;
        backBuffer->primary_ = this;
    }

    // Draws the copies that a surface still holds back, if any surface does.
    static void SettleDeferred();

private:
    // A colour fill of the whole surface is held back until the pixels are next read, and so
    // are copies onto the surface meanwhile that overlap none before them; Settle then draws
    // them row by row, each row in one pass from left to right, filling only what the copies
    // leave uncovered. A frame (a fill, then copies that cover the screen) so writes each pixel
    // once, in one sweep. Until then the sources must not change: any other surface operation
    // draws the held-back copies first.
    static constexpr int kMaxCovered = 8;
    struct PendingFill {
        bool active = false;
        uint32_t color = 0;
        int covered = 0;                        // copies held back
        RECT copies[kMaxCovered] = {};          // their destinations, none empty, none overlapping
        PlatformSurface* sources[kMaxCovered] = {};
        POINT from[kMaxCovered] = {};           // their sources' top-left corners
    };

    // Where the pixels are now. A back buffer draws each frame straight into the memory the
    // backend shows, when it has such memory for a frame of this size: the flip then copies
    // nothing. It asks once per frame, at the first use after a flip.
    uint32_t* Store();
    void Settle();
    void FillRect(const RECT& rect, uint32_t color);
    void CopyRect(const RECT& to, PlatformSurface* source, const RECT& from);

    SurfaceKind kind_;
    int width_, height_;
    PixelMemory pixels_;
    DWORD references_ = 1;
    PlatformSurface* backBuffer_ = nullptr;  // on a primary: its chain's back buffer
    PlatformSurface* primary_ = nullptr;     // on a back buffer: the primary whose chain holds it
    HDC dc_ = nullptr;                       // the device context handed out by GetDC
    PendingFill pending_;
    bool askedBackend_ = false;     // on a back buffer: this frame has asked for backend memory
    uint32_t* backendPixels_ = nullptr;  // the backend memory this frame is drawn in, if any
};

namespace {

class PlatformDirectDraw final : public IDirectDraw {
public:
    PlatformDirectDraw();
    ~PlatformDirectDraw();

    HRESULT QueryInterface(const GUID&, void** object) override { return NoOtherInterface(object); }
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) override;
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                          IUnknown* outer) override;

private:
    HRESULT CreatePrimary(const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* surface);
    HRESULT CreateOffscreen(const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* surface);

    DWORD references_ = 1;
};

struct DirectDrawState {
    std::unordered_set<PlatformDirectDraw*> objects;
    std::unordered_set<PlatformSurface*> surfaces;
    PlatformDirectDraw* exclusiveOwner = nullptr;  // the object holding the full screen
    HWND exclusiveWindow = nullptr;                // the window it gave the screen to
    int depth = 32;                                // the display mode's bits per pixel
    PlatformSurface* frontBuffer = nullptr;        // the latest primary still alive
    PlatformSurface* deferred = nullptr;           // the surface holding copies back, if any
};

DirectDrawState s_ddraw;

PlatformSurface* LookUpSurface(IDirectDrawSurface* surface) {
    auto* candidate = static_cast<PlatformSurface*>(surface);
    return s_ddraw.surfaces.count(candidate) ? candidate : nullptr;
}

// Whether the rectangle lies within a width x height surface; an empty one may.
bool Within(const RECT& rect, int width, int height) {
    return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right &&
           rect.top <= rect.bottom && rect.right <= width && rect.bottom <= height;
}

// Returns the window that had the screen, for the caller to give its place back once nothing
// of the DirectDraw object's own is left to be done.
HWND LeaveFullscreen() {
    const HWND window = s_ddraw.exclusiveWindow;
    if (s_ddraw.exclusiveOwner) {
        s_ddraw.exclusiveOwner = nullptr;
        s_ddraw.exclusiveWindow = nullptr;
        BackendSetFullscreen(false);
    }
    s_ddraw.depth = 32;
    return window;
}

}  // namespace

// ---- Surfaces -------------------------------------------------------------------------------

PlatformSurface::PlatformSurface(SurfaceKind kind, int width, int height, PixelMemory pixels)
    : kind_(kind), width_(width), height_(height), pixels_(std::move(pixels)) {
    s_ddraw.surfaces.insert(this);
    switch (kind_) {
        case SurfaceKind::Primary:
            ++g_platformCounts.primaries;
            s_ddraw.frontBuffer = this;
            break;
        case SurfaceKind::BackBuffer: ++g_platformCounts.backBuffers; break;
        case SurfaceKind::Offscreen: ++g_platformCounts.offscreens; break;
    }
}

PlatformSurface::~PlatformSurface() {
    SettleDeferred();  // this may be a source of what is held back, or hold it itself
    if (dc_) {
        PlatformDeleteSurfaceDC(dc_);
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
    if (s_ddraw.frontBuffer == this) {
        s_ddraw.frontBuffer = nullptr;
    }
    s_ddraw.surfaces.erase(this);
    switch (kind_) {
        case SurfaceKind::Primary: --g_platformCounts.primaries; break;
        case SurfaceKind::BackBuffer: --g_platformCounts.backBuffers; break;
        case SurfaceKind::Offscreen: --g_platformCounts.offscreens; break;
    }
}

DWORD PlatformSurface::Release() {
    if (!DropReference(&references_)) {
        return references_;
    }
    delete this;
    return 0;
}

uint32_t* PlatformSurface::Store() {
    if (kind_ == SurfaceKind::BackBuffer && !askedBackend_) {
        askedBackend_ = true;
        backendPixels_ = primary_ ? BackendFrameMemory(width_, height_) : nullptr;
    }
    return backendPixels_ ? backendPixels_ : pixels_.get();
}

void PlatformSurface::SettleDeferred() {
    if (s_ddraw.deferred) {
        s_ddraw.deferred->Settle();
    }
}

void PlatformSurface::Settle() {
    if (!pending_.active) {
        return;
    }
    pending_.active = false;
    if (s_ddraw.deferred == this) {
        s_ddraw.deferred = nullptr;
    }
    const int count = pending_.covered;
    if (count == 0) {
        FillRect(RECT{0, 0, width_, height_}, pending_.color);
        return;
    }
    // Bands of rows that the same copies cross; within a band every row is the same sequence
    // of fill and copy segments.
    int edges[2 * kMaxCovered + 2];
    int edgeCount = 0;
    edges[edgeCount++] = 0;
    edges[edgeCount++] = height_;
    for (int i = 0; i < count; ++i) {
        edges[edgeCount++] = pending_.copies[i].top;
        edges[edgeCount++] = pending_.copies[i].bottom;
    }
    SortFew(edges, edgeCount);
    edgeCount = int(std::unique(edges, edges + edgeCount) - edges);
    uint32_t* const pixels = Store();
    for (int band = 0; band + 1 < edgeCount; ++band) {
        const int top = edges[band], bottom = edges[band + 1];
        std::pair<int, int> spans[kMaxCovered];  // left edge, copy
        int spanCount = 0;
        for (int i = 0; i < count; ++i) {
            const RECT& copy = pending_.copies[i];
            if (copy.top <= top && copy.bottom >= bottom) {
                spans[spanCount++] = {int(copy.left), i};
            }
        }
        SortFew(spans, spanCount);
        for (int row = top; row < bottom; ++row) {
            uint32_t* out = pixels + size_t(row) * width_;
            int column = 0;
            for (int i = 0; i <= spanCount; ++i) {
                const int next = i < spanCount ? spans[i].first : width_;
                if (next > column) {
                    std::fill(out + column, out + next, pending_.color);
                }
                if (i == spanCount) {
                    break;
                }
                const int copy = spans[i].second;
                const RECT& to = pending_.copies[copy];
                PlatformSurface* source = pending_.sources[copy];
                const POINT from = pending_.from[copy];
                const uint32_t* in = source->Store() +
                                     size_t(from.y + (row - to.top)) * source->width_ + from.x;
                std::memcpy(out + to.left, in, size_t(to.right - to.left) * 4);
                column = to.right;
            }
        }
    }
}

void PlatformSurface::FillRect(const RECT& rect, uint32_t color) {
    const int width = rect.right - rect.left;
    int rows = rect.bottom - rect.top;
    uint32_t* row = Store() + size_t(rect.top) * width_ + rect.left;
    size_t count = size_t(width);
    if (width == width_) {
        count *= size_t(rows);  // whole rows are contiguous: one pass
        rows = 1;
    }
    const bool bytesAlike = (color & 0xFF) * 0x01010101u == color;
    for (int r = 0; r < rows; ++r, row += width_) {
        if (bytesAlike) {
            std::memset(row, int(color & 0xFF), count * 4);
        } else {
            std::fill_n(row, count, color);
        }
    }
}

void PlatformSurface::CopyRect(const RECT& to, PlatformSurface* source, const RECT& from) {
    const size_t rowBytes = size_t(to.right - to.left) * 4;
    const int rows = to.bottom - to.top;
    uint32_t* out = Store() + size_t(to.top) * width_ + to.left;
    const uint32_t* in = source->Store() + size_t(from.top) * source->width_ + from.left;
    if (source == this) {
        // Overlapping rows of one surface: walk rows away from the overlap, move within a row.
        if (to.top > from.top) {
            for (int r = rows - 1; r >= 0; --r) {
                std::memmove(out + size_t(r) * width_, in + size_t(r) * width_, rowBytes);
            }
        } else {
            for (int r = 0; r < rows; ++r) {
                std::memmove(out + size_t(r) * width_, in + size_t(r) * width_, rowBytes);
            }
        }
        return;
    }
    if (rowBytes == size_t(width_) * 4 && width_ == source->width_) {
        std::memcpy(out, in, rowBytes * size_t(rows));
        return;
    }
    for (int r = 0; r < rows; ++r, out += width_, in += source->width_) {
        std::memcpy(out, in, rowBytes);
    }
}

HRESULT PlatformSurface::Blt(LPRECT dstRect, LPDIRECTDRAWSURFACE src, LPRECT srcRect,
                             DWORD flags, LPDDBLTFX fx) {
    // A surface whose device context is out stays locked until ReleaseDC, as GetDC locks it.
    PlatformSurface* const lockedSource =
        src && !(flags & DDBLT_COLORFILL) ? LookUpSurface(src) : nullptr;
    if (dc_ || (lockedSource && lockedSource->dc_)) {
        return DDERR_SURFACEBUSY;
    }
    PlatformSettleGdi();  // copies a device context still holds back come first
    const RECT to = dstRect ? *dstRect : RECT{0, 0, width_, height_};
    if (!Within(to, width_, height_)) {
        return DDERR_INVALIDRECT;
    }
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) {
            return DDERR_INVALIDPARAMS;
        }
        if (s_ddraw.deferred && s_ddraw.deferred != this) {
            SettleDeferred();
        }
        if (to.left == 0 && to.top == 0 && to.right == width_ && to.bottom == height_) {
            if (s_ddraw.deferred == this) {
                s_ddraw.deferred = nullptr;  // everything held back is covered by the fill
            }
            pending_ = PendingFill{};
            pending_.active = true;
            pending_.color = fx->dwFillColor;
        } else if (to.right > to.left && to.bottom > to.top) {
            Settle();
            FillRect(to, fx->dwFillColor);
        }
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
    const bool toEmpty = to.right == to.left || to.bottom == to.top;
    const bool fromEmpty = from.right == from.left || from.bottom == from.top;
    if (toEmpty && fromEmpty) {
        return DD_OK;
    }
    if (to.right - to.left != from.right - from.left || to.bottom - to.top != from.bottom - from.top) {
        return DDERR_INVALIDRECT;  // no stretching
    }
    if (s_ddraw.deferred && s_ddraw.deferred != this) {
        SettleDeferred();
    }
    source->Settle();
    if (pending_.active) {
        bool overlaps = pending_.covered == kMaxCovered;
        for (int i = 0; i < pending_.covered && !overlaps; ++i) {
            const RECT& held = pending_.copies[i];
            overlaps = to.left < held.right && held.left < to.right && to.top < held.bottom &&
                       held.top < to.bottom;
        }
        if (overlaps) {
            Settle();
        }
    }
    if (pending_.active && !toEmpty) {
        const int i = pending_.covered++;
        pending_.copies[i] = to;
        pending_.sources[i] = source;
        pending_.from[i] = POINT{from.left, from.top};
        s_ddraw.deferred = this;
        return DD_OK;
    }
    CopyRect(to, source, from);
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
    PlatformSettleGdi();
    SettleDeferred();
    Settle();
    backBuffer_->Settle();
    PlatformSurface* back = backBuffer_;
    back->Store();
    uint32_t* drawnInPlace = back->backendPixels_;
    back->askedBackend_ = false;
    back->backendPixels_ = nullptr;
    if (drawnInPlace) {
        // Drawn where the backend shows it; this primary keeps the last frame that was not.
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
    dc_ = PlatformCreateSurfaceDC(this);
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

PixelTarget PlatformSurfacePixels(PlatformSurface* surface) { return surface->Pixels(); }

bool PlatformFrontBuffer(PixelTarget* target) {
    if (!s_ddraw.frontBuffer) {
        return false;
    }
    PlatformSettleGdi();
    *target = s_ddraw.frontBuffer->Pixels();
    return true;
}

int PlatformDisplayDepth() { return s_ddraw.depth; }

// ---- The DirectDraw object ------------------------------------------------------------------

PlatformDirectDraw::PlatformDirectDraw() {
    s_ddraw.objects.insert(this);
    ++g_platformCounts.directDraws;
}

PlatformDirectDraw::~PlatformDirectDraw() {
    if (s_ddraw.exclusiveOwner == this) {
        LeaveFullscreen();
    }
    s_ddraw.objects.erase(this);
    --g_platformCounts.directDraws;
}

DWORD PlatformDirectDraw::Release() {
    if (!DropReference(&references_)) {
        return references_;
    }
    // The window hears of its old place only when the object is gone: its procedure may call
    // anything, and what it finds must be the state after the release.
    const HWND window = s_ddraw.exclusiveOwner == this ? s_ddraw.exclusiveWindow : nullptr;
    delete this;
    if (window) {
        PlatformLeaveFullScreen(window);
    }
    return 0;
}

HRESULT PlatformDirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    const DWORD exclusiveFullscreen = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
    if ((flags & exclusiveFullscreen) == 0 && (flags & DDSCL_NORMAL)) {
        if (s_ddraw.exclusiveOwner == this) {
            PlatformLeaveFullScreen(LeaveFullscreen());
        }
        return DD_OK;
    }
    if ((flags & exclusiveFullscreen) != exclusiveFullscreen || (flags & DDSCL_NORMAL) ||
        !PlatformIsWindow(hwnd)) {
        return DDERR_INVALIDPARAMS;
    }
    if (s_ddraw.exclusiveOwner && s_ddraw.exclusiveOwner != this) {
        return DDERR_EXCLUSIVEMODEALREADYSET;
    }
    if (PlatformTakeFault(PlatformFault::CooperativeLevel)) {
        return DDERR_EXCLUSIVEMODEALREADYSET;
    }
    if (s_ddraw.exclusiveOwner != this) {
        if (!BackendSetFullscreen(true)) {
            return DDERR_GENERIC;
        }
        s_ddraw.exclusiveOwner = this;
        s_ddraw.exclusiveWindow = hwnd;
        // The procedure may release this object while it is told; nothing of it is used after.
        PlatformEnterFullScreen(hwnd);
    }
    return DD_OK;
}

HRESULT PlatformDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) {
    if (s_ddraw.exclusiveOwner != this) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    // The display keeps its own resolution: the only modes are its size at the depths it can
    // show.
    int screenWidth = 0, screenHeight = 0;
    BackendScreenSize(&screenWidth, &screenHeight);
    if (width != DWORD(screenWidth) || height != DWORD(screenHeight) || bitsPerPixel == 0 ||
        !BackendSupportsDepth(int(bitsPerPixel))) {
        return DDERR_INVALIDMODE;
    }
    s_ddraw.depth = int(bitsPerPixel);
    return DD_OK;
}

HRESULT PlatformDirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                          IUnknown* outer) {
    if (!surface) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || outer) {
        return DDERR_INVALIDPARAMS;
    }
    if ((desc->dwFlags & DDSD_CAPS) && (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
        return CreatePrimary(*desc, surface);
    }
    return CreateOffscreen(*desc, surface);
}

HRESULT PlatformDirectDraw::CreatePrimary(const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* surface) {
    const DWORD caps = desc.ddsCaps.dwCaps;
    const bool flipping = caps & DDSCAPS_FLIP;
    if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) {
        return DDERR_INVALIDPARAMS;  // the primary has the screen's size
    }
    if (flipping && (!(caps & DDSCAPS_COMPLEX) || !(desc.dwFlags & DDSD_BACKBUFFERCOUNT) ||
                     desc.dwBackBufferCount != 1)) {
        return DDERR_INVALIDPARAMS;
    }
    if (flipping && s_ddraw.exclusiveOwner != this) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (PlatformTakeFault(PlatformFault::CreatePrimary)) {
        return DDERR_GENERIC;
    }
    int width = 0, height = 0;
    BackendScreenSize(&width, &height);
    PixelMemory front = AllocatePixels(width, height);
    PixelMemory back = flipping ? AllocatePixels(width, height) : nullptr;
    if (!front || (flipping && !back)) {
        return DDERR_OUTOFMEMORY;
    }
    auto* primary = new PlatformSurface(SurfaceKind::Primary, width, height, std::move(front));
    if (flipping) {
        primary->AttachBackBuffer(
            new PlatformSurface(SurfaceKind::BackBuffer, width, height, std::move(back)));
    }
    *surface = primary;
    return DD_OK;
}

HRESULT PlatformDirectDraw::CreateOffscreen(const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* surface) {
    if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
        desc.dwWidth == 0 || desc.dwHeight == 0) {
        return DDERR_INVALIDPARAMS;
    }
    if (PlatformTakeFault(PlatformFault::CreateOffscreen)) {
        return DDERR_OUTOFMEMORY;
    }
    PixelMemory pixels = AllocatePixels(desc.dwWidth, desc.dwHeight);
    if (!pixels) {
        return DDERR_OUTOFMEMORY;
    }
    *surface = new PlatformSurface(SurfaceKind::Offscreen, int(desc.dwWidth), int(desc.dwHeight),
                                   std::move(pixels));
    return DD_OK;
}

HRESULT WINAPI DirectDrawCreate(GUID* guid, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    if (!directDraw) {
        return DDERR_INVALIDPARAMS;
    }
    *directDraw = nullptr;
    if (guid || outer) {
        return DDERR_INVALIDPARAMS;  // only the default display, without aggregation
    }
    if (!PlatformOpenDisplay()) {
        return DDERR_NODIRECTDRAWHW;
    }
    *directDraw = new PlatformDirectDraw();
    return DD_OK;
}

void PlatformResetDirectDraw() {
    std::vector<PlatformSurface*> surfaces(s_ddraw.surfaces.begin(), s_ddraw.surfaces.end());
    for (PlatformSurface* surface : surfaces) {
        surface->Unlink();
    }
    for (PlatformSurface* surface : surfaces) {
        delete surface;
    }
    std::vector<PlatformDirectDraw*> objects(s_ddraw.objects.begin(), s_ddraw.objects.end());
    for (PlatformDirectDraw* object : objects) {
        delete object;
    }
    LeaveFullscreen();
    s_ddraw = DirectDrawState();
}
