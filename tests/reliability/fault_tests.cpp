// SPDX-License-Identifier: MIT
// Faults injected into a whole run on the headless screen, beyond those tests/app already
// covers (the refused cooperation at startup and the primary that fails at a rebuild): a
// background surface that cannot be allocated, no font for the panel, and the display
// connection lost, also while a message box is open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "tests/support/program_run.h"

namespace {

using FaultTest = ProgramRun;

constexpr uint32_t kRed = 0xFF0000;

// The lowest row holding pure red text, or -1: the missing-image warning is the panel's last
// line, so it shows as red text further down than the credit line reaches.
int LowestRedRow(const HeadlessFrame& frame) {
    for (int row = frame.height - 1; row >= 0; --row)
        for (int column = 0; column < frame.width; ++column)
            if (frame.At(column, row) == kRed) return row;
    return -1;
}

// Screen pixels outside the panel's corner (text starts at (14, 48)) that are not black.
int LitPixelsBesideThePanel(const HeadlessFrame& frame) {
    int lit = 0;
    for (int row = 0; row < frame.height; ++row)
        for (int column = 0; column < frame.width; ++column)
            if ((column < 12 || row < 46) && frame.At(column, row) != 0) ++lit;
    return lit;
}

// A background surface that cannot be allocated leaves no background (the old one was
// released before the new one was asked for): the screen goes black, the panel warns, and the
// next rebuild that gets its memory brings the picture and the panel's last line back.
TEST_F(FaultTest, NoMemoryForTheBackgroundLeavesABlackScreenAndTheWarning) {
    struct Case {
        const char* name;
        bool atStartup;
    };
    const Case kCases[] = {{"at startup", true}, {"at a rebuild while running", false}};
    const Picture picture = DistinctPicture(7, 5);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(256, 200);
        ASSERT_TRUE(WritePicture(picture));
        // Until cleared: at startup the window's showing rebuilds the chain once more.
        if (c.atStartup) HeadlessInjectFault(PlatformFault::CreateOffscreen);
        const uint64_t failAt = c.atStartup ? 0 : 3, recoverAt = 10, endAt = 14;
        int redBefore = -1, redWithout = -1, redAfter = -1, litWithout = -1, wrongAfter = -1;
        PlatformCounts liveWithout, liveAfter;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (!c.atStartup && index == 1) redBefore = LowestRedRow(frame);
            if (!c.atStartup && index == failAt) {
                HeadlessInjectFault(PlatformFault::CreateOffscreen);
                HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
            }
            if (index == failAt + 4) {
                redWithout = LowestRedRow(frame);
                litWithout = LitPixelsBesideThePanel(frame);
                liveWithout = HeadlessLiveObjects();
            }
            if (index == recoverAt) {
                HeadlessClearFaults();
                HeadlessPushMessage(WM_MOVE, 0, 0);
            }
            if (index == endAt) {
                redAfter = LowestRedRow(frame);
                // The first two of the position's steps, one per frame since the start.
                wrongAfter = WrongPixels(frame, picture, int(index), int(index), 0, 46);
                liveAfter = HeadlessLiveObjects();
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_TRUE(HeadlessMessageBoxes().empty())
            << "a surface that failed is not reported in a box";
        EXPECT_EQ(litWithout, 0) << "without a background only the panel is drawn";
        EXPECT_EQ(liveWithout.offscreens, 0);
        EXPECT_EQ(liveWithout.bitmaps, 0) << "the bitmap read from the file is given back";
        EXPECT_EQ(liveWithout.deviceContexts, 0);
        EXPECT_EQ(liveWithout.primaries, 1);
        EXPECT_EQ(liveWithout.backBuffers, 1);
        ASSERT_GE(redAfter, 0) << "the panel is drawn";
        EXPECT_GT(redWithout, redAfter + 8) << "the warning line is drawn below the credit";
        if (!c.atStartup) {
            EXPECT_EQ(redBefore, redAfter);
        }
        EXPECT_EQ(wrongAfter, 0);
        EXPECT_EQ(liveAfter.offscreens, 1);
        EXPECT_EQ(HeadlessLiveObjects().offscreens, 0);
        HeadlessClearFaults();
    }
}

// Without a font for the panel the program still starts and runs: frames keep coming, the
// picture beside the panel moves as the keys say, and the run ends normally.
TEST_F(FaultTest, NoFontForThePanelLeavesTheRestOfTheProgramRunning) {
    Start(160, 120);
    const Picture picture = DistinctPicture(9, 7);
    ASSERT_TRUE(WritePicture(picture));
    HeadlessInjectFault(PlatformFault::CreateFont);
    std::vector<int> wrong;
    BackgroundPosition atLast;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 0) {
            EXPECT_EQ(g_display.panelFont, nullptr);
            EXPECT_EQ(g_motion.panelVisible, 1);
            HeadlessPushKeyDown(VK_F9);  // SpeedX to +128 from the second frame's step on
        }
        if (index >= 2 && index <= 5) {
            const BackgroundPosition& at = g_motion.backgroundPosition;
            wrong.push_back(WrongPixels(frame, picture, at.x, at.y, 0, 46));
        }
        if (index == 5) {
            atLast = g_motion.backgroundPosition;
            HeadlessPushKeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    // One step of +1, then four of +128, wrapped three times by the 162-pixel-wide background
    // (18 tiles of 9).
    EXPECT_EQ(atLast.x, 1 + 4 * 128 - 3 * 162);
    EXPECT_EQ(atLast.y, 5);
    EXPECT_TRUE(HeadlessMessageBoxes().empty());
    ExpectOnlyThePanelFontAlive(0);
}

// A lost display connection closes the window the way the user's close does, wherever the
// program is waiting for messages: in the main loop, or in the nested loop of an error box
// (opened by a rebuild while running, or at startup). The program ends with exit code 0,
// every DirectDraw object released and the cursor shown again.
TEST_F(FaultTest, ALostDisplayEndsTheRunWithoutACrash) {
    struct Case {
        const char* name;
        bool primaryFails;
        bool atStartup;
        size_t boxes;
    };
    const Case kCases[] = {
        {"in the main loop", false, false, 0},
        {"inside a rebuild's error box", true, false, 1},
        {"inside the startup's error box", true, true, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
        if (c.atStartup) HeadlessInjectFault(PlatformFault::CreatePrimary);
        OnFrame([&](const HeadlessFrame&, uint64_t index) {
            if (index != 3) return;
            if (c.primaryFails) {
                HeadlessInjectFault(PlatformFault::CreatePrimary);
                HeadlessPushMessage(WM_ACTIVATE, WA_INACTIVE, 0);
            } else {
                HeadlessInjectFault(PlatformFault::DisplayLost);
            }
        });
        HeadlessSetMessageBoxHook(
            [](const HeadlessMessageBox&) { HeadlessInjectFault(PlatformFault::DisplayLost); });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(HeadlessMessageBoxes().size(), c.boxes);
        EXPECT_EQ(HeadlessFrameCount(), c.atStartup ? 0u : 4u);
        EXPECT_FALSE(HeadlessWindowExists());
        EXPECT_EQ(HeadlessCursorCounter(), 0);
        ExpectOnlyThePanelFontAlive();
        HeadlessClearFaults();
        HeadlessSetMessageBoxHook(nullptr);
    }
}

}  // namespace
