// SPDX-License-Identifier: MIT
// A full-screen window, its DirectDraw object and the flipping chain on the headless screen, as
// the platform tests and the held-back drawing checks start from; the records they are made with.
#pragma once

#include <gtest/gtest.h>

#include "platform/ddraw.h"
#include "platform/headless/headless.h"
#include "platform/win32.h"

inline LRESULT CALLBACK QuietProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The primary surface with one back buffer, as the program asks for it.
inline DDSURFACEDESC PrimaryDesc() {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    return desc;
}

inline DDSURFACEDESC OffscreenDesc(DWORD width, DWORD height) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = width;
    desc.dwHeight = height;
    return desc;
}

class HeadlessChain : public ::testing::Test {
protected:
    // A fresh screen of the given size, a window of that size on it, and a DirectDraw object in
    // full-screen cooperation with the window. Call it under ASSERT_NO_FATAL_FAILURE.
    void OpenScreen(int width, int height) {
        HeadlessReset(width, height);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(WNDCLASSEXA);
        windowClass.lpfnWndProc = QuietProcedure;
        windowClass.lpszClassName = "Brisvane";
        RegisterClassExA(&windowClass);
        hwnd_ = CreateWindowExA(0, "Brisvane", "Brisvane", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                GetDesktopWindow(), nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw_, nullptr), DD_OK);
        ASSERT_EQ(directDraw_->SetCooperativeLevel(hwnd_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
                  DD_OK);
    }

    // The primary surface and its back buffer. Call it under ASSERT_NO_FATAL_FAILURE.
    void CreateChain() {
        DDSURFACEDESC desc = PrimaryDesc();
        ASSERT_EQ(directDraw_->CreateSurface(&desc, &primary_, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        ASSERT_EQ(primary_->GetAttachedSurface(&caps, &backBuffer_), DD_OK);
    }

    void TearDown() override { HeadlessReset(640, 480); }

    static HRESULT Fill(LPDIRECTDRAWSURFACE surface, RECT* rect, DWORD colour) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = colour;
        return surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }

    // The back buffer as the user sees it after a flip.
    HeadlessFrame Show() {
        EXPECT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        return HeadlessLastFrame();
    }

    HWND hwnd_ = nullptr;
    LPDIRECTDRAW directDraw_ = nullptr;
    LPDIRECTDRAWSURFACE primary_ = nullptr;
    LPDIRECTDRAWSURFACE backBuffer_ = nullptr;
};
