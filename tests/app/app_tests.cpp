// SPDX-License-Identifier: MIT
// The shell and the frame cycle, run whole on the headless screen: startup and its failures,
// the rebuilds on notifications, the road of a key press, the ends of a run, the frame pass
// without a back buffer, and the message box that must not stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "tests/support/program_run.h"

namespace {

using AppTest = ProgramRun;

// The class is gone once the run is over: registering it again succeeds.
bool ClassWasUnregistered() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Brisvane";
    const bool registered = RegisterClassExA(&windowClass) != 0;
    UnregisterClassA("Brisvane", GetModuleHandleA(nullptr));
    return registered;
}

TEST(RefreshScreenSize, RaisesTheWidthToAMultipleOfFour) {
    struct Case {
        int screenWidth, wantWidth;
    };
    const Case kCases[] = {{850, 852}, {851, 852}, {853, 856},  {1366, 1368},
                           {640, 640}, {800, 800}, {1024, 1024}};
    for (const Case& c : kCases) {
        HeadlessReset(c.screenWidth, 481);
        g_motion = MotionState{};
        g_display = DisplayState{};
        RefreshScreenSize();
        EXPECT_EQ(g_motion.screenSize.width, c.wantWidth) << c.screenWidth;
        EXPECT_EQ(g_motion.screenSize.height, 481) << "the height is not rounded";
    }
}

TEST_F(AppTest, StartsUpInOrderAndShowsTheFirstFrame) {
    Start(64, 40);
    ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
    bool checked = false;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        if (index != 0) return;
        checked = true;
        EXPECT_TRUE(HeadlessWindowVisible());
        EXPECT_TRUE(HeadlessFullscreen());
        EXPECT_LT(HeadlessCursorCounter(), 0);
        const PlatformCounts live = HeadlessLiveObjects();
        EXPECT_EQ(live.directDraws, 1);
        EXPECT_EQ(live.primaries, 1);
        EXPECT_EQ(live.backBuffers, 1);
        EXPECT_EQ(live.offscreens, 1);
        EXPECT_EQ(live.fonts, 1);
        EXPECT_EQ(live.deviceContexts, 0);
        EXPECT_EQ(g_motion.panelVisible, 1);
        EXPECT_EQ(SetThreadExecutionState(0), ES_CONTINUOUS | ES_DISPLAY_REQUIRED)
            << "the screen may blank while the picture scrolls";
        HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(HeadlessMessageBoxes().empty());
    EXPECT_TRUE(ClassWasUnregistered());
}

// Each failure is told in a box owned by the window while it is still hidden; the program then
// ends without showing (or destroying) the window. The notifications sent while the window was created have
// only refreshed the size (850 is stored as 852) and created nothing.
TEST_F(AppTest, StartupFailuresShowTheirBoxAndEnd) {
    struct Case {
        PlatformFault fault;
        const char* text;
        int directDraws, fonts;  // alive while the box is open
    };
    const Case kCases[] = {
        {PlatformFault::DirectDrawCreate, "Error Create DirectDraw", 0, 0},
        {PlatformFault::CooperativeLevel, "Error Set Cooperative Level", 1, 0},
        {PlatformFault::CreatePrimary, "Error Make Primary Surface", 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Start(850, 40);
        ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
        HeadlessInjectFault(c.fault);
        int boxes = 0;
        HeadlessSetMessageBoxHook([&](const HeadlessMessageBox&) {
            ++boxes;
            EXPECT_TRUE(HeadlessWindowExists());
            EXPECT_FALSE(HeadlessWindowVisible());
            EXPECT_LT(HeadlessCursorCounter(), 0);
            EXPECT_EQ(g_motion.screenSize.width, 852);
            const PlatformCounts live = HeadlessLiveObjects();
            EXPECT_EQ(live.directDraws, c.directDraws);
            EXPECT_EQ(live.fonts, c.fonts);
            EXPECT_EQ(live.primaries, 0);
            EXPECT_EQ(live.offscreens, 0);
        });
        OnFrame(nullptr);
        EXPECT_EQ(RunProgram(), 0);
        ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
        const HeadlessMessageBox& box = HeadlessMessageBoxes()[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_EQ(box.type, UINT(MB_ICONEXCLAMATION));
        EXPECT_NE(box.owner, nullptr);
        EXPECT_EQ(boxes, 1);
        EXPECT_FALSE(HeadlessWindowVisible());
        EXPECT_EQ(HeadlessFrameCount(), 0u);
        HeadlessClearFaults();
        HeadlessSetMessageBoxHook(nullptr);
    }
}

// Every move, size and activation notification (deactivation too) rebuilds the chain and
// reloads the picture; two in a row leave one of each surface alive.
TEST_F(AppTest, NotificationsRebuildTheSurfacesAndReloadThePicture) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case kCases[] = {
        {"move", WM_MOVE, 0, 0},
        {"size", WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 40)},
        {"activation", WM_ACTIVATE, WA_ACTIVE, 0},
        {"deactivation", WM_ACTIVATE, WA_INACTIVE, 0},
    };
    const Picture before = SolidPicture(4, 4, 0x336699), after = SolidPicture(4, 4, 0x996633);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        ASSERT_TRUE(WritePicture(before));
        int wrongBefore = -1, wrongAfter = -1;
        PlatformCounts live;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 2) {
                wrongBefore = WrongPixels(frame, before, 0, 0);
                ASSERT_TRUE(WritePicture(after));
                HeadlessPushMessage(c.message, c.wParam, c.lParam);
                HeadlessPushMessage(c.message, c.wParam, c.lParam);
            }
            if (index == 8) {
                wrongAfter = WrongPixels(frame, after, 0, 0);
                live = HeadlessLiveObjects();
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(wrongBefore, 0);
        EXPECT_EQ(wrongAfter, 0);
        EXPECT_EQ(live.directDraws, 1);
        EXPECT_EQ(live.primaries, 1);
        EXPECT_EQ(live.backBuffers, 1);
        EXPECT_EQ(live.offscreens, 1);
        EXPECT_EQ(live.deviceContexts, 0);
    }
}

// With SpeedX selected, Up raises it to 129 and the key step to 2; the frame that takes the
// key still shows the old step's result, and its motion step moves x by 2; releasing the key
// sets the step back to 1. The picture is checked where the user sees it.
TEST_F(AppTest, AKeyPressTravelsIntoTheNextFrames) {
    Start(64, 40);
    const Picture picture = DistinctPicture(5, 3);
    ASSERT_TRUE(WritePicture(picture));
    const int kWantX[] = {0, 1, 3, 5, 7};
    std::vector<int> wrong;
    int keyStepAfterRelease = 0;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index < 5) wrong.push_back(WrongPixels(frame, picture, kWantX[index], int(index)));
        if (index == 0) HeadlessPushKeyDown(VK_UP);
        if (index == 1) {
            EXPECT_EQ(g_motion.motionParameters[SpeedX].value, 129);
            EXPECT_EQ(g_motion.keyStep, 2);
            HeadlessPushKeyUp(VK_UP);
        }
        if (index == 2) keyStepAfterRelease = g_motion.keyStep;
        if (index == 4) HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(wrong, std::vector<int>(5, 0));
    EXPECT_EQ(keyStepAfterRelease, 1);
}

// 10,000 key events queued at once, then Escape: the program still ends within about two
// seconds of frames, with the backlog merged and cut short instead of taken one a frame.
TEST_F(AppTest, EscapeAfterAKeyFloodEndsTheRunWithinTwoSecondsOfFrames) {
    Start(64, 40);
    ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
    const WPARAM kKeys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_F5, VK_SHIFT};
    uint64_t pushedAt = 0;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        if (index != 2) return;
        pushedAt = index;
        for (int i = 0; i < 10000 / 4; ++i) {
            const WPARAM key = kKeys[i % 6];
            HeadlessPushKeyDown(key);
            HeadlessPushKeyRepeat(key);
            HeadlessPushKeyRepeat(key);
            HeadlessPushKeyUp(key);
        }
        HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_LE(HeadlessFrameCount() - pushedAt, 120u);
}

// Escape and the window manager's close end the run the same way: the device released in
// order, the cursor shown again, the window gone, exit code 0, and no frame drawn after the
// destruction (the passes that take WM_CLOSE and WM_QUIT find no back buffer).
TEST_F(AppTest, EscapeAndCloseEndTheRunWithTheDeviceReleased) {
    struct Case {
        const char* name;
        bool escape;
    };
    const Case kCases[] = {{"Escape", true}, {"WM_CLOSE", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
        BackgroundPosition last;
        OnFrame([&](const HeadlessFrame&, uint64_t index) {
            EXPECT_TRUE(HeadlessWindowExists()) << "frame " << index << " after the destruction";
            last = g_motion.backgroundPosition;
            if (index != 3) return;
            if (c.escape)
                HeadlessPushKeyDown(VK_ESCAPE);
            else
                HeadlessPushMessage(WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunProgram(), 0);
        ExpectOnlyThePanelFontAlive();
        EXPECT_EQ(g_display.displayDevice.directDraw, nullptr);
        EXPECT_EQ(g_display.backgroundSurface, nullptr);
        EXPECT_EQ(HeadlessCursorCounter(), 0);
        EXPECT_FALSE(HeadlessWindowExists());
        EXPECT_FALSE(HeadlessFullscreen());
        EXPECT_EQ(SetThreadExecutionState(0), ES_CONTINUOUS) << "the screen is still kept on";
        // Only the last drawn pass stepped after the last frame was seen.
        EXPECT_EQ(g_motion.backgroundPosition.x, last.x + 1);
        EXPECT_EQ(g_motion.backgroundPosition.y, last.y + 1);
    }
}

// A rebuild that cannot make the primary leaves no back buffer: the passes that follow change
// neither the position nor the countdowns, until the window is closed.
TEST_F(AppTest, WithoutABackBufferAPassChangesNothing) {
    Start(64, 40);
    ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
    BackgroundPosition atBox;
    StepCountdown horizontalAtBox = 0, verticalAtBox = 0;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        if (index == 0) {
            // FSpeedX and FSpeedY at 3, so the countdowns are running.
            for (WPARAM key : {VK_RIGHT, VK_RIGHT, VK_UP, VK_UP, VK_RIGHT, VK_UP, VK_UP})
                HeadlessPushKeyDown(key);
        }
        if (index == 12) {
            HeadlessInjectFault(PlatformFault::CreatePrimary, 1);
            HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
            for (int i = 0; i < 5; ++i) HeadlessPushMessage(WM_USER, 0, 0);
            HeadlessPushMessage(WM_CLOSE, 0, 0);
        }
    });
    HeadlessSetMessageBoxHook([&](const HeadlessMessageBox&) {
        atBox = g_motion.backgroundPosition;
        horizontalAtBox = g_motion.horizontalCountdown;
        verticalAtBox = g_motion.verticalCountdown;
    });
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
    EXPECT_EQ(HeadlessMessageBoxes()[0].text, "Error Make Primary Surface");
    EXPECT_EQ(HeadlessFrameCount(), 13u);
    EXPECT_EQ(g_motion.motionParameters[FSpeedX].value, 3);
    EXPECT_EQ(g_motion.backgroundPosition.x, atBox.x);
    EXPECT_EQ(g_motion.backgroundPosition.y, atBox.y);
    EXPECT_EQ(g_motion.horizontalCountdown, horizontalAtBox);
    EXPECT_EQ(g_motion.verticalCountdown, verticalAtBox);
}

// While the "Error Make Primary Surface" box is open, the activations its nested loop delivers
// still try the rebuild but open no second box; once a rebuild succeeds the picture is back.
TEST_F(AppTest, AFailedRebuildOpensOneBoxWhateverArrivesWhileItIsOpen) {
    struct Case {
        const char* name;
        int failures;
        bool recovers;
    };
    const Case kCases[] = {
        {"at startup, failing for good", -1, false},
        {"while running, recovering inside the box", 3, true},
    };
    const Picture picture = SolidPicture(4, 4, 0x336699);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        ASSERT_TRUE(WritePicture(picture));
        if (!c.recovers) HeadlessInjectFault(PlatformFault::CreatePrimary, c.failures);
        int wrongAfter = -1;
        PlatformCounts live;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 1) {
                HeadlessInjectFault(PlatformFault::CreatePrimary, c.failures);
                HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
            }
            if (index == 4) {
                wrongAfter = WrongPixels(frame, picture, 0, 0);
                live = HeadlessLiveObjects();
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        HeadlessSetMessageBoxHook([](const HeadlessMessageBox& box) {
            if (box.depth != 1) return;
            for (int i = 0; i < 3; ++i) HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        });
        EXPECT_EQ(RunProgram(), 0);
        ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
        EXPECT_EQ(HeadlessMessageBoxes()[0].text, "Error Make Primary Surface");
        if (c.recovers) {
            EXPECT_EQ(wrongAfter, 0);
            EXPECT_EQ(live.primaries, 1);
            EXPECT_EQ(live.backBuffers, 1);
            EXPECT_EQ(live.offscreens, 1);
        } else {
            EXPECT_EQ(HeadlessFrameCount(), 0u);
        }
        HeadlessClearFaults();
        HeadlessSetMessageBoxHook(nullptr);
    }
}

// Hiding the panel leaves the rest of the pass alone: frames keep coming, the motion keeps
// stepping and the whole screen shows the picture.
TEST_F(AppTest, WithThePanelHiddenTheOtherStepsStillRun) {
    Start(96, 80);
    const Picture picture = DistinctPicture(5, 3);
    ASSERT_TRUE(WritePicture(picture));
    std::vector<int> wrong;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 0) HeadlessPushKeyDown(VK_SHIFT);
        if (index >= 2 && index < 6) {
            EXPECT_EQ(g_motion.panelVisible, 0);
            wrong.push_back(WrongPixels(frame, picture, int(index), int(index)));
        }
        if (index == 6) HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
