// SPDX-License-Identifier: MIT
// The wrap-around composition: the four planned copies for the documented cases, and the
// frames the user sees on the headless screen for positions in range, on the edges, after
// wraps, with negative speeds, on a screen whose width is not a multiple of 4, and after a
// background arrives while the position is far out of range.
#include "display/composition.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/program_run.h"

namespace {

struct Rect {
    LONG left, top, right, bottom;
};
struct Copy {
    Rect destination, source;
};
struct PlanCase {
    const char* name;
    int32_t w, h, iw, ih, x, y;
    std::array<Copy, 4> want;  // right-below, left-above, left-below, right-above
};

const PlanCase kPlans[] = {
    {"position at the origin",
     640,
     480,
     700,
     500,
     0,
     0,
     {{{{0, 0, 640, 480}, {0, 0, 640, 480}},
       {{0, 0, 0, 0}, {700, 500, 700, 500}},
       {{0, 0, 0, 480}, {700, 0, 700, 480}},
       {{0, 0, 640, 0}, {0, 500, 640, 500}}}}},
    {"x beyond the screen's right edge",
     640,
     480,
     700,
     500,
     650,
     5,
     {{{{0, 5, 0, 480}, {0, 0, 0, 475}},
       {{0, 0, 640, 5}, {50, 495, 690, 500}},
       {{0, 5, 640, 480}, {50, 0, 690, 475}},
       {{0, 0, 0, 5}, {0, 495, 0, 500}}}}},
    {"four quadrants",
     640,
     480,
     700,
     500,
     300,
     200,
     {{{{300, 200, 640, 480}, {0, 0, 340, 280}},
       {{0, 0, 300, 200}, {400, 300, 700, 500}},
       {{0, 200, 300, 480}, {400, 0, 700, 280}},
       {{300, 0, 640, 200}, {0, 300, 340, 500}}}}},
    {"x at the background's width",
     640,
     480,
     700,
     500,
     700,
     0,
     {{{{0, 0, 0, 480}, {0, 0, 0, 480}},
       {{0, 0, 640, 0}, {0, 500, 640, 500}},
       {{0, 0, 640, 480}, {0, 0, 640, 480}},
       {{0, 0, 0, 0}, {0, 500, 0, 500}}}}},
};

void ExpectRect(const RECT& got, const Rect& want, const char* what, int copy) {
    EXPECT_EQ(got.left, want.left) << what << " of copy " << copy + 1;
    EXPECT_EQ(got.top, want.top) << what << " of copy " << copy + 1;
    EXPECT_EQ(got.right, want.right) << what << " of copy " << copy + 1;
    EXPECT_EQ(got.bottom, want.bottom) << what << " of copy " << copy + 1;
}

TEST(PlanWrapCopies, GivesTheFourCopiesInOrder) {
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(c.name);
        const std::array<WrapCopy, 4> copies = PlanWrapCopies(c.w, c.h, c.iw, c.ih, c.x, c.y);
        for (int i = 0; i < 4; ++i) {
            ExpectRect(copies[i].destination, c.want[i].destination, "destination", i);
            ExpectRect(copies[i].source, c.want[i].source, "source", i);
        }
    }
}

using CompositionTest = ProgramRun;

// A 5 x 3 picture on a 160 x 136 screen tiles into 165 x 138, so steps of up to 128 pixels
// stay in range. Each frame must show the picture with its top-left at the start position
// plus one step per frame (modulo the picture, which is what the wrap amounts to).
TEST_F(CompositionTest, EveryFrameShowsThePictureAtThePosition) {
    struct Case {
        const char* name;
        int32_t x, y, speedX, speedY;
    };
    const Case kCases[] = {
        {"one pixel a frame from the origin", 0, 0, 128, 128},
        {"from the background's far edges", 165, 138, 128, 128},
        {"just inside the edges", 164, 137, 129, 129},
        {"the largest step, wrapping every frame", 30, 20, 255, 255},
        {"the largest negative step", 3, 2, 0, 0},
        {"mixed directions", 160, 130, 124, 131},
    };
    const Picture picture = DistinctPicture(5, 3);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(160, 136);
        ASSERT_TRUE(WritePicture(picture));
        g_motion.backgroundPosition = {c.x, c.y};
        g_motion.motionParameters[SpeedX].value = c.speedX;
        g_motion.motionParameters[SpeedY].value = c.speedY;
        std::vector<int> wrong;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 0) HeadlessPushKeyDown(VK_SHIFT);  // the panel would cover the picture
            if (index >= 1) {
                const int64_t steps = int64_t(index);
                wrong.push_back(WrongPixels(frame, picture, c.x + steps * (c.speedX - 127),
                                            c.y + steps * (c.speedY - 127)));
            }
            if (index == 12) HeadlessPushKeyDown(VK_ESCAPE);
        });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
        EXPECT_GE(wrong.size(), 12u);
    }
}

// 1366 is stored as 1368, two columns wider than the back buffer; the copies are trimmed to
// the back buffer, so the whole screen still shows the picture, also while the position
// crosses those two columns.
TEST_F(CompositionTest, AScreenWidthNotAMultipleOfFourIsFullyDrawn) {
    Start(1366, 768);
    const Picture picture = DistinctPicture(7, 5);
    ASSERT_TRUE(WritePicture(picture));
    g_motion.backgroundPosition = {1363, 760};
    std::vector<int> wrong;
    int frameWidth = 0;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        frameWidth = frame.width;
        if (index == 0) HeadlessPushKeyDown(VK_SHIFT);
        if (index >= 1)
            wrong.push_back(
                WrongPixels(frame, picture, 1363 + int64_t(index), 760 + int64_t(index)));
        if (index == 6) HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(g_motion.screenSize.width, 1368);
    EXPECT_EQ(frameWidth, 1366);
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
    EXPECT_GE(wrong.size(), 6u);
}

// With no picture the position runs unbounded; once one is loaded, the wrap brings x back one
// background width per frame, and until it is back the copies are refused: the screen stays
// black, then shows the picture.
TEST_F(CompositionTest, ABackgroundLoadedFarOutOfRangeComesBackOneWidthPerFrame) {
    Start(160, 136);
    const Picture picture = DistinctPicture(5, 3);  // tiles into 165 x 138
    g_motion.backgroundPosition = {3 * 165 + 10, 7};
    g_motion.motionParameters[SpeedX].value = 127;
    g_motion.motionParameters[SpeedY].value = 127;
    std::vector<const char*> seen;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 0) HeadlessPushKeyDown(VK_SHIFT);
        if (index == 2) {
            ASSERT_TRUE(WritePicture(picture));
            HeadlessPushMessage(WM_MOVE, 0, 0);
        }
        if (index >= 1 && index <= 6) {
            const bool black = PixelsOfColour(frame, 0) == frame.width * frame.height;
            const bool shown = WrongPixels(frame, picture, 10, 7) == 0;
            seen.push_back(black ? "black" : shown ? "picture" : "other");
        }
        if (index == 6) HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    const std::vector<const char*> want = {"black", "black",   "black",
                                           "black", "picture", "picture"};
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_STREQ(seen[i], want[i]) << "frame " << i + 1;
}

}  // namespace
