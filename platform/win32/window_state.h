// SPDX-License-Identifier: MIT
// Win32 layer: the windows of the Win32 layer as window.cpp keeps them, for it and the message
// queue (message_queue.cpp): the classes, the windows, the queue, and how a window procedure is
// called.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_state.h"
#include "platform/win32.h"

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

// The windows' record (window.cpp), in the one reset.
extern PlatformRecord<WindowState> s_windows;

HWND ToHandle(Window* window);
// The live window behind hwnd, or null.
Window* LookUpWindow(HWND hwnd);
// Calls the window's procedure; only Notify and DispatchMessageA do.
LRESULT CallProcedure(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends a notification to the window's procedure, keeping the re-entry rule (window.cpp); false
// when the procedure destroyed the window.
bool Notify(Window* window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);
// Gathers the native events (message_queue.cpp).
void PumpNative();
