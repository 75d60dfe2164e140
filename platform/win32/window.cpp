// SPDX-License-Identifier: MIT
// Win32 layer: window classes, windows and the cursor counter, shared by every Linux backend. The
// backend owns the one native window and reports its events through PlatformPostNative, into the
// message queue (message_queue.cpp).
#include <strings.h>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32.h"
#include "platform/win32/window_state.h"

namespace {

void FreeWindows(WindowState& state);

// A stand-in that only needs a distinct, stable address.
HWND__ s_desktopWindow;

}  // namespace

PlatformRecord<WindowState> s_windows(PlatformResetOrder::Windows, FreeWindows);

HWND ToHandle(Window* window) { return reinterpret_cast<HWND>(window); }

Window* LookUpWindow(HWND hwnd) {
    for (const auto& window : s_windows->windows) {
        if (ToHandle(window.get()) == hwnd) {
            return window.get();
        }
    }
    return nullptr;
}

namespace {

// A class is named by its text or, as the system allows, by its atom in the pointer's low word.
const WindowClass* FindClass(LPCSTR name) {
    if (!name) {
        return nullptr;
    }
    const uintptr_t value = reinterpret_cast<uintptr_t>(name);
    for (const auto& windowClass : s_windows->classes) {
        if (value < 0x10000 ? windowClass->atom == value
                            : strcasecmp(windowClass->name.c_str(), name) == 0) {
            return windowClass.get();
        }
    }
    return nullptr;
}

}  // namespace

// Only Notify and DispatchMessageA call a window procedure.
LRESULT CallProcedure(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window->procedure ? window->procedure(ToHandle(window), message, wParam, lParam) : 0;
}

// The one way a notification reaches a window procedure from inside a platform call (the
// queue's messages reach it through DispatchMessageA, a message box's nested loop included).
// The calls that send, and what:
//   CreateWindowExA: WM_CREATE, WM_SIZE, WM_MOVE (and ShowWindow's, for WS_VISIBLE);
//   ShowWindow: WM_ACTIVATE, and the WM_MOVE, WM_SIZE and WM_ACTIVATE the native window
//     reports on being shown (PlatformPostNative);
//   SetCooperativeLevel, exclusive: WM_MOVE, WM_SIZE, WM_ACTIVATE (PlatformEnterFullScreen);
//   SetCooperativeLevel, normal, and the DirectDraw object's Release: WM_MOVE, WM_SIZE
//     (PlatformLeaveFullScreen);
//   DestroyWindow: WM_ACTIVATE, WM_DESTROY.
// The re-entry rule: while its procedure handles WM_CREATE or WM_DESTROY a window is half
// made, so a notification for it sent meanwhile (by a call the handler makes, such as the
// release of the DirectDraw object in WM_DESTROY) waits, and is sent as soon as that handler
// has returned, the window still there. Any other is sent at once, inside whatever the
// procedure is handling, as the system sends it. False when the procedure destroyed the
// window; result, when given, gets what the procedure returned.
bool Notify(Window* window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const HWND hwnd = ToHandle(window);
    if (window->halfMade && message != WM_DESTROY) {
        window->held.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
        return true;
    }
    const bool lifeCycle = message == WM_CREATE || message == WM_DESTROY;
    if (message == WM_DESTROY) {
        window->held.clear();  // still waiting from WM_CREATE: the window is going already
    }
    window->halfMade |= lifeCycle;
    const LRESULT returned = CallProcedure(window, message, wParam, lParam);
    if (result) {
        *result = returned;
    }
    if (!LookUpWindow(hwnd)) {
        return false;
    }
    if (lifeCycle) {
        window->halfMade = false;
        const std::vector<MSG> held = std::move(window->held);
        window->held.clear();
        for (const MSG& msg : held) {
            if (!Notify(window, msg.message, msg.wParam, msg.lParam)) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Moves the window and sends WM_MOVE, then WM_SIZE; false when the procedure destroyed it.
bool SendPlace(Window* window, const RECT& place) {
    window->place = place;
    return Notify(window, WM_MOVE, 0, MAKELPARAM(place.left, place.top)) &&
           Notify(window, WM_SIZE, SIZE_RESTORED,
                  MAKELPARAM(place.right - place.left, place.bottom - place.top));
}

// The native window goes, and with it any memory it lent the frame being drawn: that frame is
// finished in the back buffer's own memory.
void DestroyNativeWindow() {
    PlatformEndLentFrame();
    BackendDestroyWindow();
}

// The native window goes and the cursor is shown again; no window procedure hears of it.
void FreeWindows(WindowState& state) {
    if (state.topLevel) {
        DestroyNativeWindow();
    }
    if (state.cursorCounter < 0) {
        BackendShowCursor(true);
    }
}

}  // namespace

// ---- Shared with the backends --------------------------------------------------------------

bool PlatformIsWindow(HWND hwnd) { return hwnd && LookUpWindow(hwnd) != nullptr; }

void PlatformEnterFullScreen(HWND hwnd) {
    Window* window = LookUpWindow(hwnd);
    if (!window) {
        return;
    }
    if (!window->fullScreen) {
        window->fullScreen = true;
        window->placeBeforeFullScreen = window->place;
    }
    int width = 0, height = 0;
    BackendScreenSize(&width, &height);
    if (!SendPlace(window, RECT{0, 0, width, height})) {
        return;
    }
    if (window == s_windows->topLevel && !s_windows->active) {
        s_windows->active = true;
        Notify(window, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

void PlatformLeaveFullScreen(HWND hwnd) {
    Window* window = LookUpWindow(hwnd);
    if (!window || !window->fullScreen) {
        return;
    }
    window->fullScreen = false;
    SendPlace(window, window->placeBeforeFullScreen);
}

int PlatformCursorCounter() { return s_windows->cursorCounter; }

// ---- Classes and windows --------------------------------------------------------------------

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc ||
        !windowClass->lpszClassName ||
        reinterpret_cast<uintptr_t>(windowClass->lpszClassName) < 0x10000 ||
        !windowClass->lpszClassName[0] || FindClass(windowClass->lpszClassName)) {
        return 0;
    }
    auto entry = std::make_unique<WindowClass>();
    entry->name = windowClass->lpszClassName;
    entry->atom = s_windows->nextAtom++;
    entry->record = *windowClass;
    entry->record.lpszClassName = nullptr;  // the caller's text need not outlive the call
    const ATOM atom = entry->atom;
    s_windows->classes.push_back(std::move(entry));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    const WindowClass* windowClass = FindClass(className);
    if (!windowClass) {
        return FALSE;
    }
    for (const auto& window : s_windows->windows) {
        if (window->windowClass == windowClass) {
            return FALSE;  // a class is kept while windows of it exist
        }
    }
    auto& classes = s_windows->classes;
    classes.erase(std::find_if(classes.begin(), classes.end(),
                               [&](const auto& entry) { return entry.get() == windowClass; }));
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    const WindowClass* windowClass = FindClass(className);
    if (!windowClass || (parent && parent != &s_desktopWindow && !LookUpWindow(parent))) {
        return nullptr;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool native = s_windows->topLevel == nullptr;
    if (native && !BackendCreateWindow(std::max(width, 1), std::max(height, 1),
                                       windowName ? windowName : "")) {
        return nullptr;
    }
    auto owned = std::make_unique<Window>();
    Window* window = owned.get();
    window->windowClass = windowClass;
    window->procedure = windowClass->record.lpfnWndProc;
    window->place = RECT{x, y, x + width, y + height};
    s_windows->windows.push_back(std::move(owned));
    if (native) {
        s_windows->topLevel = window;
        s_windows->active = false;
    }
    const HWND hwnd = ToHandle(window);

    CREATESTRUCTA creation{};
    creation.lpCreateParams = param;
    creation.hInstance = instance;
    creation.hMenu = menu;
    creation.hwndParent = parent;
    creation.cy = height;
    creation.cx = width;
    creation.y = y;
    creation.x = x;
    creation.style = LONG(style);
    creation.lpszName = windowName;
    creation.lpszClass = className;
    creation.dwExStyle = exStyle;
    LRESULT created = 0;
    if (!Notify(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation), &created)) {
        return nullptr;  // the window procedure destroyed the window already
    }
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!Notify(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height)) ||
        !Notify(window, WM_MOVE, 0, MAKELPARAM(x, y))) {
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return LookUpWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* window = LookUpWindow(hwnd);
    if (!window || window->destroying) {
        return FALSE;
    }
    window->destroying = true;
    window->visible = false;
    // Hiding the active window takes the activation from it before it is destroyed.
    if (window == s_windows->topLevel && s_windows->active) {
        s_windows->active = false;
        Notify(window, WM_ACTIVATE, WA_INACTIVE, 0);
    }
    Notify(window, WM_DESTROY, 0, 0);

    // Messages still queued for the window go with it.
    auto& queue = s_windows->queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const MSG& msg) { return msg.hwnd == hwnd; }),
                queue.end());
    if (s_windows->topLevel == window) {
        s_windows->topLevel = nullptr;
        s_windows->active = false;
        s_windows->keysDown = {};
        DestroyNativeWindow();
    }
    auto& windows = s_windows->windows;
    windows.erase(std::find_if(windows.begin(), windows.end(),
                               [&](const auto& entry) { return entry.get() == window; }));
    return TRUE;
}

HWND WINAPI GetDesktopWindow() { return &s_desktopWindow; }

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
    Window* window = LookUpWindow(hwnd);
    if (!window) {
        return FALSE;
    }
    const BOOL wasVisible = window->visible;
    if (command == SW_HIDE) {
        window->visible = false;
        return wasVisible;
    }
    if (!window->visible) {
        window->visible = true;
        if (window == s_windows->topLevel) {
            s_windows->topLevelShown = true;
            BackendShowWindow();
        }
    }
    if (window == s_windows->topLevel && !s_windows->active) {
        s_windows->active = true;
        Notify(window, WM_ACTIVATE, WA_ACTIVE, 0);
    }
    // What the native window reports on being shown reaches the window before this returns.
    if (window == s_windows->topLevel && LookUpWindow(hwnd)) {
        const int outer = s_windows->showingAtBoxDepth;
        s_windows->showingAtBoxDepth = PlatformCurrentBox().depth;
        PumpNative();
        s_windows->showingAtBoxDepth = outer;
    }
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) { return LookUpWindow(hwnd) ? TRUE : FALSE; }

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        DestroyWindow(hwnd);
    }
    return 0;
}

// ---- Cursor -----------------------------------------------------------------------------

int WINAPI ShowCursor(BOOL show) {
    const bool wasVisible = s_windows->cursorCounter >= 0;
    s_windows->cursorCounter += show ? 1 : -1;
    const bool visible = s_windows->cursorCounter >= 0;
    if (visible != wasVisible) {
        BackendShowCursor(visible);
    }
    return s_windows->cursorCounter;
}
