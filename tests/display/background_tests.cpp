// SPDX-License-Identifier: MIT
// The tiled background: the tile counts, the surface a load makes and the picture it shows,
// and the failure rules (a missing or unreadable file, a surface that cannot be made, a file
// that goes away while the program runs).
#include "display/background.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/program_run.h"

namespace {

TEST(ComputeTileCounts, OneMoreThanFitsOnAnAxisSmallerThanTheScreen) {
    struct Case {
        int32_t bitmapWidth, bitmapHeight, screenWidth, screenHeight, horizontal, vertical;
    };
    const Case kCases[] = {
        {100, 100, 800, 600, 9, 7},
        {320, 240, 640, 480, 3, 3},   // an exact fit still gets one more
        {640, 480, 640, 480, 1, 1},   // as large as the screen
        {1000, 900, 640, 480, 1, 1},  // larger
        {639, 481, 640, 480, 2, 1},
        {1, 1, 1920, 1080, 1921, 1081},
    };
    for (const Case& c : kCases) {
        const TileCounts got = ComputeTileCounts(c.bitmapWidth, c.bitmapHeight,
                                                 ScreenSize{c.screenWidth, c.screenHeight});
        EXPECT_EQ(got.horizontal, c.horizontal) << c.bitmapWidth << " on " << c.screenWidth;
        EXPECT_EQ(got.vertical, c.vertical) << c.bitmapHeight << " on " << c.screenHeight;
    }
}

using BackgroundTest = ProgramRun;

// The background surface is the bitmap times the tile counts, and the first frame shows the
// picture repeated over the whole screen.
TEST_F(BackgroundTest, LoadingTilesThePictureIntoASurfaceCoveringTheScreen) {
    struct Case {
        int bitmapWidth, bitmapHeight, screenWidth, screenHeight;
        DWORD surfaceWidth, surfaceHeight;
    };
    const Case kCases[] = {
        {100, 100, 800, 600, 900, 700},
        {32, 24, 64, 48, 96, 72},
        {64, 40, 64, 40, 64, 40},
        {70, 50, 64, 40, 70, 50},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bitmapWidth) + " x " + std::to_string(c.bitmapHeight));
        Start(c.screenWidth, c.screenHeight);
        const Picture picture = DistinctPicture(c.bitmapWidth, c.bitmapHeight);
        ASSERT_TRUE(WritePicture(picture));
        DDSURFACEDESC desc = {};
        int wrong = -1;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 0) {
                ASSERT_NE(g_display.backgroundSurface, nullptr);
                desc.dwSize = sizeof(desc);
                g_display.backgroundSurface->GetSurfaceDesc(&desc);
                HeadlessPushKeyDown(VK_SHIFT);
            }
            if (index == 1) {
                wrong = WrongPixels(frame, picture, 1, 1);
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(desc.dwWidth, c.surfaceWidth);
        EXPECT_EQ(desc.dwHeight, c.surfaceHeight);
        EXPECT_EQ(wrong, 0);
    }
}

// No picture at startup, whatever the reason: no background surface, a black screen, and the
// motion still advancing.
TEST_F(BackgroundTest, WithoutAPictureAtStartupTheScreenIsBlack) {
    struct Case {
        const char* name;
        bool writeGarbage;
        bool failSurface;
    };
    const Case kCases[] = {
        {"no file", false, false},
        {"a file that is not a bitmap", true, false},
        {"no memory for the surface", false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        if (c.failSurface) {
            ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
            HeadlessInjectFault(PlatformFault::CreateOffscreen);
        }
        if (c.writeGarbage) {
            ASSERT_TRUE(WriteFileBytes("image.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'B', 'M'}));
        }
        int black = -1;
        PlatformCounts live;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 0) HeadlessPushKeyDown(VK_SHIFT);
            if (index == 3) {
                black = PixelsOfColour(frame, 0);
                live = HeadlessLiveObjects();
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(black, 64 * 40);
        EXPECT_EQ(live.offscreens, 0);
        EXPECT_EQ(live.bitmaps, 0);
        EXPECT_EQ(live.deviceContexts, 0);
        EXPECT_EQ(g_motion.backgroundPosition.x, 5) << "the motion advances without a picture";
        HeadlessClearFaults();
    }
}

// A rebuild that cannot read the file keeps the background surface it had.
TEST_F(BackgroundTest, ARebuildThatCannotReadTheFileKeepsThePicture) {
    struct Case {
        const char* name;
        bool garbage;
    };
    const Case kCases[] = {{"file removed", false}, {"file no longer a bitmap", true}};
    const Picture picture = DistinctPicture(5, 3);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        ASSERT_TRUE(WritePicture(picture));
        int wrong = -1;
        PlatformCounts live;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 1) {
                std::remove("image.bmp");
                if (c.garbage) {
                    ASSERT_TRUE(WriteFileBytes("image.bmp", {'B', 'M', 0, 0}));
                }
                HeadlessPushMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 40));
            }
            if (index == 5) {
                wrong = WrongPixels(frame, picture, 5, 5, 0, 30);
                live = HeadlessLiveObjects();
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(live.primaries, 1);
        EXPECT_EQ(live.offscreens, 1);
        EXPECT_EQ(live.bitmaps, 0);
    }
}

}  // namespace
