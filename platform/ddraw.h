// SPDX-License-Identifier: MIT
// The DirectDraw operations the program calls, spelled as the system spells them. On Windows
// this is the system's own <ddraw.h>; elsewhere the Linux platform layer provides them, with
// 32-bit pixels (0x00RRGGBB) on every surface.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <ddraw.h>
#else

struct IDirectDraw;
struct IDirectDrawSurface;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
    DWORD dwCaps;
};
typedef DDSCAPS* LPDDSCAPS;

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
};

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    union {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
typedef DDSURFACEDESC* LPDDSURFACEDESC;

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union {
        DWORD dwZDestConst;
        LPDIRECTDRAWSURFACE lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union {
        DWORD dwZSrcConst;
        LPDIRECTDRAWSURFACE lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        LPDIRECTDRAWSURFACE lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        LPDIRECTDRAWSURFACE lpDDSAlphaSrc;
    };
    union {
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
        LPDIRECTDRAWSURFACE lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
typedef DDBLTFX* LPDDBLTFX;

// Surface description flags: which fields of DDSURFACEDESC are meaningful.
#define DDSD_CAPS 0x00000001l
#define DDSD_HEIGHT 0x00000002l
#define DDSD_WIDTH 0x00000004l
#define DDSD_PITCH 0x00000008l
#define DDSD_BACKBUFFERCOUNT 0x00000020l
#define DDSD_PIXELFORMAT 0x00001000l

// Surface capabilities.
#define DDSCAPS_BACKBUFFER 0x00000004l
#define DDSCAPS_COMPLEX 0x00000008l
#define DDSCAPS_FLIP 0x00000010l
#define DDSCAPS_FRONTBUFFER 0x00000020l
#define DDSCAPS_OFFSCREENPLAIN 0x00000040l
#define DDSCAPS_PRIMARYSURFACE 0x00000200l
#define DDSCAPS_SYSTEMMEMORY 0x00000800l

// Pixel format flags.
#define DDPF_RGB 0x00000040l

// Cooperative levels.
#define DDSCL_FULLSCREEN 0x00000001l
#define DDSCL_NORMAL 0x00000008l
#define DDSCL_EXCLUSIVE 0x00000010l

// Blt and Flip flags.
#define DDBLT_COLORFILL 0x00000400l
#define DDBLT_WAIT 0x01000000l
#define DDFLIP_WAIT 0x00000001l
#define DDWAITVB_BLOCKBEGIN 0x00000001l

#define DD_OK S_OK
#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS ((HRESULT)0x80070057)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NOEXCLUSIVEMODE MAKE_DDHRESULT(225)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_DCALREADYCREATED MAKE_DDHRESULT(620)
#define DDERR_NODIRECTDRAWHW MAKE_DDHRESULT(615)
#define DDERR_EXCLUSIVEMODEALREADYSET MAKE_DDHRESULT(581)

// A drawing surface: the primary with its flipping chain, its back buffer, or an off-screen
// surface in system memory.
struct IDirectDrawSurface : IUnknown {
    // Copies srcRect of src into dstRect of this surface, or with DDBLT_COLORFILL fills dstRect
    // (the whole surface when null) with fx->dwFillColor; an fx whose dwSize is not
    // sizeof(DDBLTFX) gives DDERR_INVALIDPARAMS and no fill. Source and destination rectangles
    // must have the same size and lie within their surfaces; otherwise nothing is copied and
    // DDERR_INVALIDRECT is returned. DDBLT_WAIT is accepted; the copy is done on return.
    virtual HRESULT Blt(LPRECT dstRect, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags,
                        LPDDBLTFX fx) = 0;
    // On the primary: the back buffer's contents become visible at the next vertical retrace
    // and the back buffer can be drawn into again. The call waits until that can be done.
    // Afterwards the primary holds the frame shown, or, when that frame was drawn straight into
    // memory the display lent (X Present, Wayland), the last frame that was not; the back
    // buffer holds an earlier frame, not necessarily the one before: draw all of it again.
    virtual HRESULT Flip(LPDIRECTDRAWSURFACE targetOverride, DWORD flags) = 0;
    // The attached surface with the given caps (the back buffer, for DDSCAPS_BACKBUFFER), with
    // a reference added; DDERR_NOTFOUND when there is none.
    virtual HRESULT GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) = 0;
    // Fills dwWidth, dwHeight, lPitch, the caps and the pixel format. A dwSize other than
    // sizeof(DDSURFACEDESC) gives DDERR_INVALIDPARAMS and fills nothing.
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    // A device context that draws onto the surface until ReleaseDC; one at a time. Meanwhile
    // the surface is locked: Blt onto or from it, and Flip of its chain, return
    // DDERR_SURFACEBUSY.
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;

protected:
    ~IDirectDrawSurface() = default;
};

// The display device.
struct IDirectDraw : IUnknown {
    // With DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN the window takes the whole primary display;
    // before this returns, its procedure has received WM_MOVE (0, 0), WM_SIZE with the screen's
    // size and, unless it was active already, WM_ACTIVATE with WA_ACTIVE. DDERR_INVALIDPARAMS
    // for a window that does not exist.
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    // Sets the full-screen size; a depth the display cannot give returns DDERR_INVALIDMODE and
    // leaves the mode as it was. Needs exclusive cooperation.
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) = 0;
    // The primary with its attached back buffers (DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP |
    // DDSCAPS_COMPLEX, at the full-screen size), or an off-screen surface of dwWidth x
    // dwHeight. DDERR_OUTOFMEMORY and no surface when it cannot be allocated; DDERR_INVALIDPARAMS
    // and no surface when dwSize is not sizeof(DDSURFACEDESC).
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                  IUnknown* outer) = 0;
    // The display's refresh rate in whole hertz (rounded): measured from its vertical-blank
    // clock where it has one, otherwise as the display reports it. DDERR_INVALIDPARAMS for a
    // null pointer.
    virtual HRESULT GetMonitorFrequency(LPDWORD frequency) = 0;
    // With DDWAITVB_BLOCKBEGIN (the only flag taken; DDERR_INVALIDPARAMS otherwise, or with an
    // event), returns at the start of the display's next vertical blank. Sleeps meanwhile.
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

protected:
    ~IDirectDraw() = default;
};

// The DirectDraw object of the default display (guid null). Releasing it leaves full-screen
// and gives the display back its previous mode; the window that had the screen gets its
// previous place back, and its procedure receives WM_MOVE and WM_SIZE before Release returns
// (when the window still exists, also inside its WM_DESTROY).
HRESULT WINAPI DirectDrawCreate(GUID* guid, LPDIRECTDRAW* directDraw, IUnknown* outer);

#endif  // _WIN32
