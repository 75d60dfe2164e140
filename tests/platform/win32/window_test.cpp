// SPDX-License-Identifier: MIT
// Windows and the message queue on the headless backend: the messages creation and showing
// deliver, one message per peek in order, key messages merged and bounded, close leading to
// destroy and quit, a lost display, the cursor counter, and message boxes that dispatch while
// they are open.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/ddraw.h"
#include "platform/headless/headless.h"
#include "platform/win32.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int boxDepth;  // how many message boxes were open when it arrived
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> s_seen;
CREATESTRUCTA s_creation{};
int s_openBoxes = 0;
bool s_boxOnKey = false;  // a key press opens a message box, as a failing rebuild would
LPDIRECTDRAW s_releaseOnDestroy = nullptr;  // released by WM_DESTROY, as the program does

LRESULT CALLBACK RecordingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    s_seen.push_back({message, wParam, lParam, s_openBoxes});
    if (message == WM_CREATE) {
        s_creation = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
    }
    if (message == WM_DESTROY) {
        if (LPDIRECTDRAW directDraw = s_releaseOnDestroy) {
            s_releaseOnDestroy = nullptr;
            directDraw->Release();
        }
        PostQuitMessage(7);
        return 0;
    }
    if (message == WM_KEYDOWN && s_boxOnKey) {
        ++s_openBoxes;
        MessageBoxA(hwnd, "inner", "ERROR", MB_ICONEXCLAMATION);
        --s_openBoxes;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset(800, 600);
        s_seen.clear();
        s_openBoxes = 0;
        s_boxOnKey = false;
        s_releaseOnDestroy = nullptr;
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(WNDCLASSEXA);
        windowClass.style = CS_CLASSDC;
        windowClass.lpfnWndProc = RecordingProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Brisvane";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    void TearDown() override { HeadlessReset(640, 480); }

    HWND Create() {
        return CreateWindowExA(0, "Brisvane", "Brisvane", WS_OVERLAPPEDWINDOW, 0, 0,
                               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                               GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
    }

    // Takes and dispatches every queued message, returning what was taken.
    std::vector<UINT> Drain() {
        std::vector<UINT> taken;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg.message);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }
};

TEST_F(WindowTest, ClassRegistrationChecksTheRecord) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = 48;  // the record's size on 32-bit Windows, not this one's
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = "Other";
    if (sizeof(WNDCLASSEXA) != 48) {
        EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    }
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.lpszClassName = "brisvane";  // names are compared without case
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(
        CreateWindowExA(0, "Missing", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_TRUE(UnregisterClassA("Brisvane", GetModuleHandleA(nullptr)));
    EXPECT_FALSE(UnregisterClassA("Brisvane", GetModuleHandleA(nullptr)));
}

TEST_F(WindowTest, CreationAndShowingDeliverTheirMessagesBeforeReturning) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    const HWND hwnd = Create();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_FALSE(s_seen.empty());
    EXPECT_EQ(s_creation.cx, 800);
    EXPECT_EQ(s_creation.hwndParent, GetDesktopWindow());
    s_seen[0].lParam = 0;  // the creation record, checked above
    const std::vector<Seen> created = {
        {WM_CREATE, 0, 0, 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600), 0},
        {WM_MOVE, 0, MAKELPARAM(0, 0), 0},
    };
    EXPECT_EQ(s_seen, created);
    EXPECT_TRUE(HeadlessWindowExists());
    EXPECT_FALSE(HeadlessWindowVisible());

    s_seen.clear();
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWDEFAULT));
    EXPECT_TRUE(UpdateWindow(hwnd));
    EXPECT_TRUE(HeadlessWindowVisible());
    const std::vector<Seen> shown = {{WM_ACTIVATE, WA_ACTIVE, 0, 0}};
    EXPECT_EQ(s_seen, shown);
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOWDEFAULT));  // already visible and active: nothing new
    EXPECT_EQ(s_seen, shown);
}

// Exclusive full-screen use tells the window at once, not through the queue: where it is now
// when the screen is taken, and where it was again when the DirectDraw object goes.
TEST_F(WindowTest, FullScreenUseSendsThePlaceBeforeReturning) {
    const HWND hwnd = CreateWindowExA(0, "Brisvane", "Brisvane", WS_OVERLAPPEDWINDOW, 10, 20, 300,
                                      200, GetDesktopWindow(), nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    LPDIRECTDRAW directDraw = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw, nullptr), DD_OK);
    s_seen.clear();
    ASSERT_EQ(directDraw->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    const std::vector<Seen> taken = {
        {WM_MOVE, 0, MAKELPARAM(0, 0), 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600), 0},
        {WM_ACTIVATE, WA_ACTIVE, 0, 0},
    };
    EXPECT_EQ(s_seen, taken);
    EXPECT_TRUE(HeadlessFullscreen());

    // Already active and in place: showing it and the queue add nothing.
    s_seen.clear();
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(s_seen.empty());

    EXPECT_EQ(directDraw->Release(), 0u);
    const std::vector<Seen> givenBack = {
        {WM_MOVE, 0, MAKELPARAM(10, 20), 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200), 0},
    };
    EXPECT_EQ(s_seen, givenBack);
    EXPECT_FALSE(HeadlessFullscreen());
    EXPECT_TRUE(Drain().empty());
}

// Destroying an active window deactivates it first. A DirectDraw object released inside
// WM_DESTROY (as the program releases its device) still reaches the window there; one
// released after the window is gone has no one to tell.
TEST_F(WindowTest, DestructionDeactivatesAndTheReleaseReachesTheWindowWhileItLasts) {
    struct Case {
        const char* name;
        bool show, fullScreen, releaseOnDestroy;
        std::vector<Seen> want;  // from DestroyWindow to the last Release
    };
    const Case kCases[] = {
        {"hidden, never active", false, false, false, {{WM_DESTROY, 0, 0, 0}}},
        {"shown", true, false, false, {{WM_ACTIVATE, WA_INACTIVE, 0, 0}, {WM_DESTROY, 0, 0, 0}}},
        {"full screen, released inside WM_DESTROY",
         false,
         true,
         true,
         {{WM_ACTIVATE, WA_INACTIVE, 0, 0},
          {WM_DESTROY, 0, 0, 0},
          {WM_MOVE, 0, MAKELPARAM(0, 0), 0},
          {WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), 0}}},
        {"full screen, released after the window is gone",
         false,
         true,
         false,
         {{WM_ACTIVATE, WA_INACTIVE, 0, 0}, {WM_DESTROY, 0, 0, 0}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const HWND hwnd = CreateWindowExA(0, "Brisvane", "Brisvane", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                          480, GetDesktopWindow(), nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        LPDIRECTDRAW directDraw = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw, nullptr), DD_OK);
        if (c.fullScreen) {
            ASSERT_EQ(directDraw->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
                      DD_OK);
        }
        if (c.show) {
            ShowWindow(hwnd, SW_SHOWDEFAULT);
        }
        s_releaseOnDestroy = c.releaseOnDestroy ? directDraw : nullptr;
        s_seen.clear();
        EXPECT_TRUE(DestroyWindow(hwnd));
        if (!c.releaseOnDestroy) {
            EXPECT_EQ(directDraw->Release(), 0u);
        }
        EXPECT_EQ(s_seen, c.want);
        EXPECT_EQ(HeadlessLiveObjects().directDraws, 0);
        EXPECT_EQ(Drain(), std::vector<UINT>{WM_QUIT});
    }
}

TEST_F(WindowTest, PeekTakesOneMessageAtATimeInOrderWithoutWaiting) {
    MSG msg{};
    HeadlessPushKeyDown(
        VK_UP);  // native input: waits for the window, then queues behind what is there
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    const HWND hwnd = Create();
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 1, 2));
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 3, 4));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));  // looking leaves it queued

    const UINT want[] = {WM_USER, WM_USER + 1, WM_KEYDOWN};
    for (UINT message : want) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, message);
        EXPECT_EQ(msg.hwnd, hwnd);
    }
    EXPECT_EQ(msg.wParam, WPARAM(VK_UP));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A flood of 10,000 key events arrives at once behind a program that takes one message a
// pass: a held key's auto-repeats waiting in the queue arrive as one key-down carrying their
// count, what cannot wait is dropped, Escape still arrives within about two seconds of passes,
// and every key that was seen going down is seen coming up.
TEST_F(WindowTest, AKeyFloodIsMergedAndBoundedAndEveryKeyComesBackUp) {
    const HWND hwnd = Create();
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    s_seen.clear();

    struct Pushed {
        enum Kind { Down, Repeat, Up } kind;
        WPARAM key;
    };
    std::vector<Pushed> flood = {{Pushed::Down, VK_UP}};
    for (int i = 0; i < 40; ++i) flood.push_back({Pushed::Repeat, VK_UP});
    flood.push_back({Pushed::Up, VK_UP});
    const WPARAM kKeys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_SHIFT, VK_F1, VK_F9, 'A', '5'};
    uint32_t random = 12345;
    const auto next = [&](uint32_t range) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % range;
    };
    while (flood.size() < 10000) {
        const WPARAM key = kKeys[next(sizeof kKeys / sizeof kKeys[0])];
        const bool shifted = key != VK_SHIFT && next(4) == 0;  // Shift held around it now and then
        if (shifted) flood.push_back({Pushed::Down, VK_SHIFT});
        flood.push_back({Pushed::Down, key});
        for (uint32_t repeats = next(3) == 0 ? next(30) : 0; repeats > 0; --repeats) {
            flood.push_back({Pushed::Repeat, key});
        }
        flood.push_back({Pushed::Up, key});
        if (shifted) flood.push_back({Pushed::Up, VK_SHIFT});
    }
    for (const Pushed& pushed : flood) {
        if (pushed.kind == Pushed::Down) HeadlessPushKeyDown(pushed.key);
        if (pushed.kind == Pushed::Repeat) HeadlessPushKeyRepeat(pushed.key);
        if (pushed.kind == Pushed::Up) HeadlessPushKeyUp(pushed.key);
    }
    HeadlessPushKeyDown(VK_ESCAPE);
    HeadlessPushKeyUp(VK_ESCAPE);

    // One message a pass, as the program's loop takes them.
    int escapePass = -1;
    MSG msg{};
    for (int pass = 0; pass < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++pass) {
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && escapePass < 0)
            escapePass = pass;
        DispatchMessageA(&msg);
    }
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        << "still messages after 1000 passes";
    ASSERT_GE(escapePass, 0) << "Escape never arrived";
    EXPECT_LE(escapePass, 120);
    std::printf("%zu key events: Escape taken in pass %d of %zu\n", flood.size() + 2, escapePass,
                s_seen.size());

    // The held key first: its press, then its 40 repeats as one key-down with that count.
    const uint32_t kDown = 1, kRepeat = 1u << 30, kUp = (1u << 31) | (1u << 30) | 1;
    const std::vector<Seen> held = {{WM_KEYDOWN, VK_UP, LPARAM(kDown), 0},
                                    {WM_KEYDOWN, VK_UP, LPARAM(kRepeat | 40), 0},
                                    {WM_KEYUP, VK_UP, LPARAM(kUp), 0}};
    ASSERT_GE(s_seen.size(), held.size());
    EXPECT_EQ(std::vector<Seen>(s_seen.begin(), s_seen.begin() + 3), held);

    std::map<WPARAM, int> down;  // key-downs seen minus key-ups seen, per key
    int merged = 0;
    for (const Seen& seen : s_seen) {
        const uint32_t flags = uint32_t(seen.lParam);
        if (seen.message == WM_KEYDOWN) {
            EXPECT_GE(flags & 0xFFFF, 1u);
            EXPECT_EQ(flags & (1u << 31), 0u);
            if (!(flags & kRepeat) || down[seen.wParam] == 0) ++down[seen.wParam];
            if ((flags & 0xFFFF) > 1) ++merged;
        }
        if (seen.message == WM_KEYUP) {
            EXPECT_EQ(flags, kUp);
            EXPECT_GT(down[seen.wParam], 0)
                << "a key-up for key " << seen.wParam << " that was not down";
            --down[seen.wParam];
        }
    }
    EXPECT_GE(merged, 1);
    for (const auto& [key, count] : down) EXPECT_EQ(count, 0) << "key " << key << " left down";
}

TEST_F(WindowTest, CloseDestroysTheWindowAndQuitFollowsThroughTheQueue) {
    const HWND hwnd = Create();
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    s_seen.clear();
    HeadlessPushMessage(WM_CLOSE, 0, 0);
    HeadlessPushKeyDown(VK_SPACE);  // queued behind the close, for a window that is gone by then

    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_CLOSE));
    DispatchMessageA(&msg);
    const std::vector<Seen> closing = {
        {WM_CLOSE, 0, 0, 0}, {WM_ACTIVATE, WA_INACTIVE, 0, 0}, {WM_DESTROY, 0, 0, 0}};
    EXPECT_EQ(s_seen, closing);
    EXPECT_FALSE(HeadlessWindowExists());
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));

    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(7));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, LostDisplayClosesTheWindowOnce) {
    const HWND hwnd = Create();
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    HeadlessInjectFault(PlatformFault::DisplayLost);
    s_seen.clear();
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_CLOSE, WM_QUIT}));
    EXPECT_EQ(s_seen.back().message, UINT(WM_DESTROY));
    EXPECT_TRUE(Drain().empty());  // the connection stays lost; nothing more arrives
}

TEST_F(WindowTest, CursorIsHiddenWhileTheCounterIsBelowZero) {
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(HeadlessCursorCounter(), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

TEST_F(WindowTest, MessageBoxDispatchesQueuedMessagesWhileOpen) {
    const HWND hwnd = Create();
    s_boxOnKey = true;
    int hookCalls = 0;
    HeadlessSetMessageBoxHook([&](const HeadlessMessageBox& box) {
        if (++hookCalls == 1) {
            HeadlessPushKeyDown(VK_DOWN);  // reaches the window from inside the first box
        }
        EXPECT_EQ(box.owner, hwnd);
    });
    s_seen.clear();
    ++s_openBoxes;
    EXPECT_EQ(MessageBoxA(hwnd, "Error Make Primary Surface", "ERROR", MB_ICONEXCLAMATION), IDOK);
    --s_openBoxes;

    const std::vector<HeadlessMessageBox>& boxes = HeadlessMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error Make Primary Surface");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes[0].depth, 1);
    EXPECT_EQ(boxes[1].text, "inner");
    EXPECT_EQ(boxes[1].depth, 2);
    const std::vector<Seen> inside = {{WM_KEYDOWN, VK_DOWN, 1, 1}};
    EXPECT_EQ(s_seen, inside);
}

TEST_F(WindowTest, QuitTakenInsideABoxIsLeftForTheOuterLoop) {
    const HWND hwnd = Create();
    HeadlessSetMessageBoxHook(
        [](const HeadlessMessageBox&) { HeadlessPushMessage(WM_CLOSE, 0, 0); });
    MessageBoxA(hwnd, "text", "ERROR", MB_ICONEXCLAMATION);
    EXPECT_FALSE(HeadlessWindowExists());  // the close was dispatched inside the box
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
}

TEST_F(WindowTest, ResetForgetsWindowsClassesAndQueue) {
    const HWND hwnd = Create();
    PostMessageA(hwnd, WM_USER, 0, 0);
    ShowCursor(FALSE);
    HeadlessReset(1024, 768);
    EXPECT_FALSE(HeadlessWindowExists());
    EXPECT_EQ(HeadlessCursorCounter(), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(CreateWindowExA(0, "Brisvane", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

}  // namespace
