// SPDX-License-Identifier: MIT
// The program's entry: the screen size, the one window and its procedure, the display device
// set up through display/, and the main loop that alternates one message with one frame.
#include "app/app.h"

#include "display/display_device.h"
#include "motion/motion.h"
#include "platform/win32.h"

#ifdef _WIN32
#include "app/windows/windows_run.h"
#endif

namespace {

const char kClassName[] = "Brisvane";

// The screen size as the system reports it, unrounded: only a refresh rounds the width. A
// window target keeps the size of the window it was given.
void ReadScreenSize() {
    if (g_display.displayDevice.target == DisplayTarget::Window) return;
    g_motion.screenSize.width = GetSystemMetrics(SM_CXSCREEN);
    g_motion.screenSize.height = GetSystemMetrics(SM_CYSCREEN);
}

// Handles at most one message per pass and never waits: the flip in RunFrame paces the loop.
// The pass in which WM_QUIT is taken still runs a frame, which finds no back buffer.
void RunMainLoop() {
    MSG msg = {};
    do {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        RunFrame();
    } while (msg.message != WM_QUIT);
}

}  // namespace

void RefreshScreenSize() {
    ReadScreenSize();
    int32_t& width = g_motion.screenSize.width;
    if (width % 4 != 0) width = width + 4 - width % 4;
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: ShowCursor(FALSE); break;
    case WM_DESTROY:
        ShowCursor(TRUE);
        ReleaseDisplay();
        PostQuitMessage(0);
        return 0;
    case WM_MOVE:
    case WM_SIZE:
    case WM_ACTIVATE:
        // Also how the surfaces come back after another program has had the screen.
        // Before the device is ready this only refreshes the size.
        RefreshScreenSize();
        CreateSurfaces(hwnd);
        break;
    case WM_KEYDOWN:
        static_assert(MotionKeyShift == VK_SHIFT && MotionKeyEscape == VK_ESCAPE &&
                      MotionKeyLeft == VK_LEFT && MotionKeyUp == VK_UP &&
                      MotionKeyRight == VK_RIGHT && MotionKeyDown == VK_DOWN &&
                      MotionKeyF1 == VK_F1 && MotionKeyF9 == VK_F9);
        if (HandleKeyDown(uint32_t(wParam))) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        break;
    case WM_KEYUP: HandleKeyUp(); break;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MotionState& s = g_motion;
    s.panelVisible = 1;
    HWND parent = GetDesktopWindow();
    DWORD style = WS_OVERLAPPEDWINDOW;
    WNDPROC procedure = WindowProcedure;
#ifdef _WIN32
    // brisvane.exe [OPTION...] [PICTURE] and the screensaver's /s, /p HWND and /c, read from
    // the line as the system keeps it in UTF-16 rather than from commandLine, which is in the
    // ANSI code page. The Linux entry has read argv already.
    WindowPlan plan = {parent, style, procedure};
    if (!PrepareWindowsRun(&plan)) return plan.exitStatus;
    parent = plan.parent;
    style = plan.style;
    procedure = plan.procedure;
#endif
    ReadScreenSize();

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);

    // WM_CREATE hides the cursor; the move and size notifications sent during creation only
    // refresh the screen size, because the device is not ready yet.
    HWND hwnd = CreateWindowExA(0, kClassName, kClassName, style, 0, 0, s.screenSize.width,
                                s.screenSize.height, parent, nullptr, instance, nullptr);

    // Each failing step has already told the user in a message box.
    if (InitDisplayDevice(hwnd) != 0 && CreateSurfaces(hwnd) != 0) {
        ShowWindow(hwnd, SW_SHOWDEFAULT);
        UpdateWindow(hwnd);
        RunMainLoop();
    }

    UnregisterClassA(kClassName, instance);
    return 0;
}
