// SPDX-License-Identifier: MIT
// Over ten thousand frames of the real program with no waiting between steps, every frame the
// user sees is the previous one moved by exactly the set speeds, modulo the picture: no step
// is dropped or doubled. Each frame's position is read from the frame itself (every pixel of
// the picture differs) and the whole frame is checked to show the picture there.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "tests/support/program_run.h"

namespace {

using ExactSteps = ProgramRun;

TEST_F(ExactSteps, EveryFrameMovesByTheSpeedsModuloThePicture) {
    constexpr uint64_t kFrames = 10000;
    constexpr int kScreenWidth = 160, kScreenHeight = 120;
    // Three tiles each way, so even the largest step is brought back by the wrap in one frame.
    const Picture picture = DistinctPicture(70, 50);
    std::map<uint32_t, std::pair<int, int>> where;  // colour -> its column and row
    for (int row = 0; row < picture.height; ++row)
        for (int column = 0; column < picture.width; ++column)
            where[picture.At(column, row)] = {column, row};
    ASSERT_EQ(where.size(), picture.pixels.size()) << "the picture's pixels must all differ";

    struct Case {
        int32_t speedX, speedY;
    };  // the parameters' values; the step is value - 127
    const Case kCases[] = {
        {128, 128},  // the starting speeds: one right, one down
        {130, 125},  // three right, two up
        {0, 255},    // the largest steps: 127 left, 128 down
        {127, 127},  // standing still
    };
    for (const Case& c : kCases) {
        Start(kScreenWidth, kScreenHeight);
        ASSERT_TRUE(WritePicture(picture));
        const int64_t stepX = c.speedX - 127, stepY = c.speedY - 127;
        int64_t lastX = 0, lastY = 0;
        uint64_t checked = 0, wrongSteps = 0, wrongFrames = 0;
        HeadlessSetFrameHook([&](const HeadlessFrame& frame, uint64_t index) {
            if (index == 0) {
                // From here on: no panel over the picture, the case's speeds, no waiting.
                g_motion.panelVisible = 0;
                g_motion.motionParameters[SpeedX].value = c.speedX;
                g_motion.motionParameters[SpeedY].value = c.speedY;
                g_motion.motionParameters[FSpeedX].value = 0;
                g_motion.motionParameters[FSpeedY].value = 0;
                return;
            }
            // The top-left pixel shows picture pixel (-x mod width, -y mod height).
            const auto found = where.find(frame.At(0, 0));
            if (found == where.end()) {
                ++wrongFrames;
            } else {
                const int64_t x = Modulo(-found->second.first, picture.width);
                const int64_t y = Modulo(-found->second.second, picture.height);
                if (WrongPixels(frame, picture, x, y) != 0) ++wrongFrames;
                if (index > 1 && (Modulo(x - lastX - stepX, picture.width) != 0 ||
                                  Modulo(y - lastY - stepY, picture.height) != 0))
                    ++wrongSteps;
                lastX = x;
                lastY = y;
            }
            if (index > 1) ++checked;
            if (index == kFrames + 1) HeadlessPushMessage(WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunProgram(), 0);
        HeadlessSetFrameHook(nullptr);
        EXPECT_EQ(checked, kFrames) << "speeds " << stepX << ", " << stepY;
        EXPECT_EQ(wrongSteps, 0u) << "speeds " << stepX << ", " << stepY;
        EXPECT_EQ(wrongFrames, 0u) << "speeds " << stepX << ", " << stepY;
    }
}

}  // namespace
