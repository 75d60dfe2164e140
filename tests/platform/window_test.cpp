// Windows and the message queue on the headless backend: the messages creation and showing
// deliver, one message per peek in order, close leading to destroy and quit, a lost display,
// the cursor counter, and message boxes that dispatch while they are open.
#include <gtest/gtest.h>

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
    EXPECT_EQ(CreateWindowExA(0, "Missing", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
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
        {"full screen, released inside WM_DESTROY", false, true, true,
         {{WM_ACTIVATE, WA_INACTIVE, 0, 0},
          {WM_DESTROY, 0, 0, 0},
          {WM_MOVE, 0, MAKELPARAM(0, 0), 0},
          {WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), 0}}},
        {"full screen, released after the window is gone", false, true, false,
         {{WM_ACTIVATE, WA_INACTIVE, 0, 0}, {WM_DESTROY, 0, 0, 0}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const HWND hwnd = CreateWindowExA(0, "Brisvane", "Brisvane", WS_OVERLAPPEDWINDOW, 0, 0,
                                          640, 480, GetDesktopWindow(), nullptr, nullptr, nullptr);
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
    HeadlessPushKeyDown(VK_UP);  // native input: waits for the window, then for an empty queue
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
    HeadlessSetMessageBoxHook([](const HeadlessMessageBox&) { HeadlessPushMessage(WM_CLOSE, 0, 0); });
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
