// SPDX-License-Identifier: MIT
// Window classes, windows, the message queue and the cursor counter, shared by every Linux
// backend. The backend owns the one native window and reports its events through
// PlatformPostNative.
#include <strings.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32.h"

namespace {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    WNDCLASSEXA record{};
};

struct Window {
    const WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    RECT place{};  // where its procedure was last told it is, in screen pixels
    RECT placeBeforeFullScreen{};
    bool fullScreen = false;  // covers the screen for exclusive use
    bool visible = false;
    bool destroying = false;
    bool halfMade = false;  // its procedure is handling WM_CREATE or WM_DESTROY
    std::vector<MSG> held;  // notifications waiting for that handler to return
};

struct WindowState {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<std::unique_ptr<Window>> windows;
    ATOM nextAtom = 0xC000;
    Window* topLevel = nullptr;  // the window behind the native one
    bool active = false;         // the top-level window has the focus
    // Inside ShowWindow, at this depth of open message boxes: what the native window reports is
    // sent at once (-1 outside ShowWindow). A box opened meanwhile queues it again.
    int showingAtBoxDepth = -1;
    bool displayLostReported = false;
    bool quitPosted = false;     // the quit request has been turned into WM_CLOSE
    bool topLevelShown = false;  // the program got as far as showing its window
    std::deque<MSG> queue;
    // Per virtual key: key-downs queued for the top-level window whose key-up has not been.
    std::array<int, 256> keysDown{};
    int cursorCounter = 0;
};

void FreeWindows(WindowState& state);

PlatformRecord<WindowState> s_windows(PlatformResetOrder::Windows, FreeWindows);

// The most keyboard messages left waiting for the window: about a second of frames at one
// message a frame, so Escape is never much more than that behind.
constexpr size_t kKeyBacklog = 60;

// A stand-in that only needs a distinct, stable address.
HWND__ s_desktopWindow;

HWND ToHandle(Window* window) { return reinterpret_cast<HWND>(window); }

Window* LookUpWindow(HWND hwnd) {
    for (const auto& window : s_windows->windows) {
        if (ToHandle(window.get()) == hwnd) {
            return window.get();
        }
    }
    return nullptr;
}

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

DWORD MessageTime() {
    static const auto start = std::chrono::steady_clock::now();
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count());
}

void Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = MessageTime();
    s_windows->queue.push_back(msg);
}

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
bool Notify(Window* window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr) {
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

// A window filter takes that window's messages only, (HWND)-1 only those posted to no window;
// the quit message passes any range filter.
bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd == reinterpret_cast<HWND>(-1) ? msg.hwnd != nullptr : hwnd && msg.hwnd != hwnd) {
        return false;
    }
    return msg.message == WM_QUIT || (filterMin == 0 && filterMax == 0) ||
           (msg.message >= filterMin && msg.message <= filterMax);
}

// Gathers the native events; a lost display closes the window once, so the program ends the
// way it ends when the user closes it, and so does a request to end (a signal), ahead of
// whatever else waits.
void PumpNative() {
    if (!BackendPumpEvents() && !s_windows->displayLostReported) {
        s_windows->displayLostReported = true;
        if (s_windows->topLevel) {
            Enqueue(ToHandle(s_windows->topLevel), WM_CLOSE, 0, 0);
        }
    }
    if (PlatformQuitRequested() && !s_windows->quitPosted && s_windows->topLevel) {
        s_windows->quitPosted = true;
        Enqueue(ToHandle(s_windows->topLevel), WM_CLOSE, 0, 0);
        std::rotate(s_windows->queue.begin(), s_windows->queue.end() - 1, s_windows->queue.end());
    }
}

// A key message's lParam as the system fills it: the repeat count in the low word, bit 30 set
// when the key was down before (an auto-repeat, or any release), bit 31 set for a release.
LPARAM KeyMessageFlags(DWORD repeatCount, bool down, bool wasDown) {
    DWORD flags = repeatCount & 0xFFFF;
    if (!down || wasDown) flags |= 1u << 30;
    if (!down) flags |= 1u << 31;
    return LPARAM(flags);
}

bool IsKeyMessage(const MSG& msg) { return msg.message == WM_KEYDOWN || msg.message == WM_KEYUP; }

}  // namespace

// ---- Shared with the backends --------------------------------------------------------------

void PlatformPostNative(UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = s_windows->topLevel;
    if (!window || window->destroying) {
        return;
    }
    // The native side may report a focus change or a place the window was already told about
    // (full-screen use sends its own notifications at once), or one change twice. This is the
    // one place such repeats are dropped.
    if (message == WM_ACTIVATE) {
        const bool active = LOWORD(wParam) != WA_INACTIVE;
        if (active == s_windows->active) {
            return;
        }
        s_windows->active = active;
    }
    RECT& place = window->place;
    if (message == WM_MOVE) {
        const LONG x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
        if (x == place.left && y == place.top) {
            return;
        }
        place = RECT{x, y, x + place.right - place.left, y + place.bottom - place.top};
    }
    if (message == WM_SIZE) {
        const LONG width = LOWORD(lParam), height = HIWORD(lParam);
        if (width == place.right - place.left && height == place.bottom - place.top) {
            return;
        }
        place.right = place.left + width;
        place.bottom = place.top + height;
    }
    if (s_windows->showingAtBoxDepth == PlatformCurrentBox().depth &&
        (message == WM_ACTIVATE || message == WM_MOVE || message == WM_SIZE)) {
        Notify(window, message, wParam, lParam);
        return;
    }
    MSG posted{};
    posted.hwnd = ToHandle(window);
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    if (!PlatformMergeNotification(s_windows->queue, posted)) {
        Enqueue(posted.hwnd, message, wParam, lParam);
    }
}

int PlatformExitStatus() {
    // Asked to end before the display answered is an end the user chose, not a failure.
    if (!s_windows->topLevelShown && PlatformDisplayGivenUp()) return 0;
    return s_windows->topLevelShown && !s_windows->displayLostReported ? 0 : 1;
}

void PlatformPostKey(WPARAM virtualKey, bool down, bool repeat) {
    Window* window = s_windows->topLevel;
    if (!window || window->destroying || virtualKey == 0 ||
        virtualKey >= s_windows->keysDown.size()) {
        return;
    }
    const HWND hwnd = ToHandle(window);
    int& keyDowns = s_windows->keysDown[virtualKey];
    if (!down) {
        if (keyDowns == 0) {
            return;  // its key-down was dropped: the window never saw the key go down
        }
        --keyDowns;
        Enqueue(hwnd, WM_KEYUP, virtualKey, KeyMessageFlags(1, false, true));
        return;
    }
    MSG* latest = nullptr;
    size_t waiting = 0;
    bool escapeWaiting = false;
    for (MSG& msg : s_windows->queue) {
        if (msg.hwnd == hwnd && IsKeyMessage(msg)) {
            latest = &msg;
            ++waiting;
            escapeWaiting |= msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
        }
    }
    const DWORD latestFlags = latest ? DWORD(latest->lParam) : 0;
    if (repeat && latest && latest->message == WM_KEYDOWN && latest->wParam == virtualKey &&
        (latestFlags & (1u << 30))) {
        const DWORD count = latestFlags & 0xFFFF;
        if (count < 0xFFFF) {
            latest->lParam = LPARAM((latestFlags & ~DWORD(0xFFFF)) | (count + 1));
        }
        return;
    }
    if (waiting >= kKeyBacklog && (virtualKey != VK_ESCAPE || escapeWaiting)) {
        return;
    }
    // An auto-repeat of a key held down counts once, however many of its repeats got through.
    if (!repeat || keyDowns == 0) {
        ++keyDowns;
    }
    Enqueue(hwnd, WM_KEYDOWN, virtualKey, KeyMessageFlags(1, true, repeat));
}

void PlatformGatherNative() { PumpNative(); }

bool PlatformEnding() {
    if (PlatformQuitRequested()) return true;
    const Window* top = s_windows->topLevel;
    if (top && top->destroying) return true;
    for (const MSG& msg : s_windows->queue) {
        if (msg.message == WM_QUIT) return true;
        if (top && msg.hwnd == ToHandle(const_cast<Window*>(top)) &&
            (msg.message == WM_CLOSE || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE))) {
            return true;
        }
    }
    return false;
}

void PlatformQueueForWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = s_windows->topLevel;
    if (!window || window->destroying) {
        return;
    }
    if (message == WM_ACTIVATE) {
        s_windows->active = LOWORD(wParam) != WA_INACTIVE;
    }
    Enqueue(ToHandle(window), message, wParam, lParam);
}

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

// ---- Messages -------------------------------------------------------------------------------

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        return FALSE;
    }
    // Native events are gathered at every look, so that what the native side reports is
    // merged and bounded here instead of piling up unseen behind a busy queue.
    PumpNative();
    auto& queue = s_windows->queue;
    const auto found = std::find_if(queue.begin(), queue.end(), [&](const MSG& queued) {
        return Matches(queued, hwnd, filterMin, filterMax);
    });
    if (found == queue.end()) {
        return FALSE;
    }
    *msg = *found;
    if (removeFlags & PM_REMOVE) {
        queue.erase(found);
    }
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) {
        return 0;
    }
    Window* window = LookUpWindow(msg->hwnd);
    return window ? CallProcedure(window, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !LookUpWindow(hwnd)) {
        return FALSE;
    }
    Enqueue(hwnd, message, wParam, lParam);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) { Enqueue(nullptr, WM_QUIT, WPARAM(exitCode), 0); }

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
