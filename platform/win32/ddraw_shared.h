// SPDX-License-Identifier: MIT
// Win32 layer: what the DirectDraw object (ddraw.cpp) and its surfaces (ddraw_surface.cpp) tell
// each other: the surface makers behind CreateSurface, and the reference rules both kinds of object
// follow.
#pragma once

#include "platform/ddraw.h"

// A primary of width x height, with its back buffer attached when asked; DDERR_OUTOFMEMORY and
// no surface when the pixels cannot be had.
HRESULT PlatformNewPrimary(int width, int height, bool withBackBuffer,
                           LPDIRECTDRAWSURFACE* surface);
// An off-screen surface of width x height, or DDERR_OUTOFMEMORY and none.
HRESULT PlatformNewOffscreen(DWORD width, DWORD height, LPDIRECTDRAWSURFACE* surface);

// QueryInterface's answer for every interface asked of a surface or a DirectDraw object: they
// offer none beyond their own.
inline HRESULT PlatformNoOtherInterface(void** object) {
    if (object) {
        *object = nullptr;
    }
    return E_NOINTERFACE;
}

// Takes one reference away, leaving a count already at 0 alone; true when it was the last.
inline bool PlatformDropReference(DWORD* references) {
    if (*references == 0) {
        return false;
    }
    return --*references == 0;
}
