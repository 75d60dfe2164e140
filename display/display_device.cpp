// SPDX-License-Identifier: MIT
// The DirectDraw device and its flipping chain. Creation and release of every DirectDraw
// object except the background surface (background.cpp) happen here; state lives in g_display.
#include "display/display_device.h"

#include "display/background.h"
#include "display/status_panel.h"
#include "motion/motion.h"

namespace {

const char kErrorCaption[] = "ERROR";

void ShowError(HWND hwnd, const char* text) {
    MessageBoxA(hwnd, text, kErrorCaption, MB_ICONEXCLAMATION);
}

// Releases an interface and clears the pointer, if there is one.
template <typename Interface>
void ReleaseInterface(Interface*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// The box's nested message loop delivers activation notifications, and each of them rebuilds
// the surfaces; while it is open a failed rebuild must not open another box on top of it.
void ShowPrimaryError(HWND hwnd) {
    DisplayState& s = g_display;
    if (s.primaryErrorBoxOpen != 0) return;
    s.primaryErrorBoxOpen = 1;
    ShowError(hwnd, "Error Make Primary Surface");
    s.primaryErrorBoxOpen = 0;
}

}  // namespace

DisplayState g_display;

int InitDisplayDevice(HWND hwnd) {
    MotionState& s = g_motion;
    DisplayDevice& device = g_display.displayDevice;
    s.selectedParameter = 0;
    s.keyStep = 1;

    if (DirectDrawCreate(nullptr, &device.directDraw, nullptr) != DD_OK) {
        device.directDraw = nullptr;
        ShowError(hwnd, "Error Create DirectDraw");
        return 0;
    }
    device.window = hwnd;
    const bool wholeScreen = device.target == DisplayTarget::WholeScreen;
    // A shared screen's cooperation needs no window: the entry's presentToWindow shows the
    // frames.
    const HRESULT cooperation =
        wholeScreen
            ? device.directDraw->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)
            : device.directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    if (cooperation != DD_OK) {
        ShowError(hwnd, "Error Set Cooperative Level");
        return 0;
    }
    // A mode the display cannot give leaves it in the current one; the program runs on in that.
    if (wholeScreen) {
        device.directDraw->SetDisplayMode(DWORD(s.screenSize.width), DWORD(s.screenSize.height),
                                          24);
    }
    g_display.panelFont = CreatePanelFont();
    // The screen must not blank or sleep while the picture scrolls with no input coming in.
    if (device.keepDisplayOn) SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    device.deviceReady = 1;
    return 1;
}

int CreateSurfaces(HWND hwnd) {
    DisplayState& s = g_display;
    DisplayDevice& device = s.displayDevice;
    // Nothing to build on before the device is ready, nor once ReleaseDisplay has begun to
    // give it back (the window can still be notified while it is being destroyed).
    if (device.deviceReady == 0) return 0;

    // The back buffer belongs to the primary's chain, so it goes first.
    ReleaseInterface(device.backBuffer);
    ReleaseInterface(device.primarySurface);

    // Only these fields matter to the call; the rest of the shared record is left as it is.
    DDSURFACEDESC& desc = device.surfaceDesc;
    desc.dwSize = sizeof(DDSURFACEDESC);
    // A window's frames are drawn into a plain surface of its size, which presentToWindow shows.
    if (device.target == DisplayTarget::Window) {
        const ScreenSize& size = g_motion.screenSize;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        desc.dwWidth = DWORD(size.width);
        desc.dwHeight = DWORD(size.height);
        if (device.directDraw->CreateSurface(&desc, &device.backBuffer, nullptr) != DD_OK) {
            device.backBuffer = nullptr;
            ShowPrimaryError(hwnd);
            return 0;
        }
        ++device.chainsBuilt;
        LoadBackgroundImage("image.bmp");
        return 1;
    }
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    if (device.directDraw->CreateSurface(&desc, &device.primarySurface, nullptr) != DD_OK) {
        device.primarySurface = nullptr;
        ShowPrimaryError(hwnd);
        return 0;
    }
    ++device.chainsBuilt;

    // Without a back buffer the frame cycle draws nothing until the next rebuild.
    DDSCAPS caps = {};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if (device.primarySurface->GetAttachedSurface(&caps, &device.backBuffer) != DD_OK) {
        device.backBuffer = nullptr;
    }

    // A missing picture is reported by the status panel, not here.
    LoadBackgroundImage("image.bmp");
    return 1;
}

void ReleaseDisplay() {
    DisplayState& s = g_display;
    DisplayDevice& device = s.displayDevice;
    // Releasing the DirectDraw object gives the window its old place back, and a notification
    // of that must not rebuild what is being released.
    device.deviceReady = 0;
    ReleaseInterface(s.backgroundSurface);
    ReleaseInterface(device.backBuffer);
    ReleaseInterface(device.primarySurface);
    // Releasing the DirectDraw object gives the display back its previous mode.
    ReleaseInterface(device.directDraw);
    SetThreadExecutionState(ES_CONTINUOUS);
}
