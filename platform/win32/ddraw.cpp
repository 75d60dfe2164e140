// SPDX-License-Identifier: MIT
// Win32 layer: the DirectDraw object shared by every Linux backend: exclusive full-screen
// cooperation, the display mode and CreateSurface's checks; the surfaces themselves are in
// ddraw_surface.cpp.
// LIMITATIONS: the default display only, without aggregation; the display keeps its resolution (the
// one mode is the screen's size, at the depths the backend can show); no palettes, clippers or
// interfaces beyond IDirectDraw.
#include <unordered_set>
#include <vector>

#include "platform/backend.h"
#include "platform/ddraw.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32/ddraw_shared.h"

namespace {

class PlatformDirectDraw final : public IDirectDraw {
public:
    PlatformDirectDraw();
    ~PlatformDirectDraw();

    HRESULT QueryInterface(const GUID&, void** object) override {
        return PlatformNoOtherInterface(object);
    }
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) override;
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                          IUnknown* outer) override;
    HRESULT GetMonitorFrequency(LPDWORD frequency) override;
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;

private:
    HRESULT CreatePrimary(const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* surface);
    HRESULT CreateOffscreen(const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* surface);

    DWORD references_ = 1;
};

struct DirectDrawState {
    std::unordered_set<PlatformDirectDraw*> objects;
    PlatformDirectDraw* exclusiveOwner = nullptr;  // the object holding the full screen
    HWND exclusiveWindow = nullptr;                // the window it gave the screen to
    int depth = 32;                                // the display mode's bits per pixel
};

void FreeDirectDraw(DirectDrawState& state);

PlatformRecord<DirectDrawState> s_ddraw(PlatformResetOrder::DirectDraw, FreeDirectDraw);

// Returns the window that had the screen, for the caller to give its place back once nothing
// of the DirectDraw object's own is left to be done.
HWND LeaveFullscreen() {
    const HWND window = s_ddraw->exclusiveWindow;
    if (s_ddraw->exclusiveOwner) {
        s_ddraw->exclusiveOwner = nullptr;
        s_ddraw->exclusiveWindow = nullptr;
        BackendSetFullscreen(false, nullptr);
    }
    s_ddraw->depth = 32;
    return window;
}

void FreeDirectDraw(DirectDrawState& state) {
    std::vector<PlatformDirectDraw*> objects(state.objects.begin(), state.objects.end());
    for (PlatformDirectDraw* object : objects) {
        delete object;
    }
    LeaveFullscreen();
}

}  // namespace

int PlatformDisplayDepth() { return s_ddraw->depth; }

PlatformDirectDraw::PlatformDirectDraw() {
    s_ddraw->objects.insert(this);
    ++g_platformCounts->directDraws;
}

PlatformDirectDraw::~PlatformDirectDraw() {
    if (s_ddraw->exclusiveOwner == this) {
        LeaveFullscreen();
    }
    s_ddraw->objects.erase(this);
    --g_platformCounts->directDraws;
}

DWORD PlatformDirectDraw::Release() {
    if (!PlatformDropReference(&references_)) {
        return references_;
    }
    // The window hears of its old place only when the object is gone: its procedure may call
    // anything, and what it finds must be the state after the release.
    const HWND window = s_ddraw->exclusiveOwner == this ? s_ddraw->exclusiveWindow : nullptr;
    delete this;
    if (window) {
        PlatformLeaveFullScreen(window);
    }
    return 0;
}

HRESULT PlatformDirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    const DWORD exclusiveFullscreen = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
    if ((flags & exclusiveFullscreen) == 0 && (flags & DDSCL_NORMAL)) {
        if (s_ddraw->exclusiveOwner == this) {
            PlatformLeaveFullScreen(LeaveFullscreen());
        }
        return DD_OK;
    }
    if ((flags & exclusiveFullscreen) != exclusiveFullscreen || (flags & DDSCL_NORMAL) ||
        !PlatformIsWindow(hwnd)) {
        return DDERR_INVALIDPARAMS;
    }
    if (s_ddraw->exclusiveOwner && s_ddraw->exclusiveOwner != this) {
        return DDERR_EXCLUSIVEMODEALREADYSET;
    }
    if (PlatformTakeFault(PlatformFault::CooperativeLevel)) {
        return DDERR_EXCLUSIVEMODEALREADYSET;
    }
    if (s_ddraw->exclusiveOwner != this) {
        Reason reason;
        if (!BackendSetFullscreen(true, &reason)) {
            PlatformNoteDisplayError(reason);
            return DDERR_GENERIC;
        }
        s_ddraw->exclusiveOwner = this;
        s_ddraw->exclusiveWindow = hwnd;
        // The procedure may release this object while it is told; nothing of it is used after.
        PlatformEnterFullScreen(hwnd);
    }
    return DD_OK;
}

HRESULT PlatformDirectDraw::GetMonitorFrequency(LPDWORD frequency) {
    if (!frequency) {
        return DDERR_INVALIDPARAMS;
    }
    const long long interval = std::max(BackendRefreshIntervalNs(), 1LL);
    *frequency = DWORD((1000000000LL + interval / 2) / interval);
    return DD_OK;
}

HRESULT PlatformDirectDraw::WaitForVerticalBlank(DWORD flags, HANDLE event) {
    if (flags != DDWAITVB_BLOCKBEGIN || event) {
        return DDERR_INVALIDPARAMS;
    }
    BackendWaitForVerticalBlank();
    return DD_OK;
}

HRESULT PlatformDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) {
    if (s_ddraw->exclusiveOwner != this) {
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
    s_ddraw->depth = int(bitsPerPixel);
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
    if (flipping && s_ddraw->exclusiveOwner != this) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (PlatformTakeFault(PlatformFault::CreatePrimary)) {
        return DDERR_GENERIC;
    }
    int width = 0, height = 0;
    BackendScreenSize(&width, &height);
    return PlatformNewPrimary(width, height, flipping, surface);
}

HRESULT PlatformDirectDraw::CreateOffscreen(const DDSURFACEDESC& desc,
                                            LPDIRECTDRAWSURFACE* surface) {
    if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
        desc.dwWidth == 0 || desc.dwHeight == 0) {
        return DDERR_INVALIDPARAMS;
    }
    if (PlatformTakeFault(PlatformFault::CreateOffscreen)) {
        return DDERR_OUTOFMEMORY;
    }
    return PlatformNewOffscreen(desc.dwWidth, desc.dwHeight, surface);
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
