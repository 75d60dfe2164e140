// SPDX-License-Identifier: MIT
// The preview's frames through GDI (window_present.h): the window is the program's own child
// of a window of another process, into which it draws as into any window of its own.
#include "app/windows/window_present.h"

#include <windows.h>
// After windows.h, which it needs.
#include <ddraw.h>

#include "display/display_device.h"
#include "motion/motion.h"

void PresentToWindow() {
    const DisplayDevice& device = g_display.displayDevice;
    const ScreenSize& size = g_motion.screenSize;
    HDC surfaceDc = nullptr;
    if (device.backBuffer == nullptr || device.backBuffer->GetDC(&surfaceDc) != DD_OK) return;
    if (HDC windowDc = GetDC(device.window)) {
        BitBlt(windowDc, 0, 0, size.width, size.height, surfaceDc, 0, 0, SRCCOPY);
        ReleaseDC(device.window, windowDc);
    }
    device.backBuffer->ReleaseDC(surfaceDc);
}
