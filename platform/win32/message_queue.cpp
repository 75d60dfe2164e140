// SPDX-License-Identifier: MIT
// Win32 layer: the message queue of the Win32 layer: what the native window reports, keys, the quit
// request and posted messages, merged and bounded, and taken by PeekMessageA; windows are in
// window.cpp.
#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/backend.h"
#include "platform/platform_shared.h"
#include "platform/win32.h"
#include "platform/win32/window_state.h"

namespace {

// The most keyboard messages left waiting for the window: about a second of frames at one
// message a frame, so Escape is never much more than that behind.
constexpr size_t kKeyBacklog = 60;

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

// A window filter takes that window's messages only, (HWND)-1 only those posted to no window;
// the quit message passes any range filter.
bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd == reinterpret_cast<HWND>(-1) ? msg.hwnd != nullptr : hwnd && msg.hwnd != hwnd) {
        return false;
    }
    return msg.message == WM_QUIT || (filterMin == 0 && filterMax == 0) ||
           (msg.message >= filterMin && msg.message <= filterMax);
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
