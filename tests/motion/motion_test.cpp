// SPDX-License-Identifier: MIT
// The motion model on its own: key commands, stepping with intervals, and the wrap.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "motion/motion.h"
#include "platform/win32.h"  // the virtual keys the window procedure passes on

namespace {

// Every test starts from a default MotionState, because g_motion is global and the key handlers,
// AdvanceMotion and WrapPosition all change it in place, so one test's leftovers would otherwise
// reach the next.
class Motion : public ::testing::Test {
protected:
    void SetUp() override { g_motion = MotionState{}; }
    // Returns a reference, so tests that set Selected().value write straight into g_motion's
    // table.
    MotionParameter& Selected() { return g_motion.motionParameters[g_motion.selectedParameter]; }
};

// DisplayValue shows a speed as value - 127 (128 shows 1) and an interval as its raw value (0
// shows 0).
TEST_F(Motion, StartsWithTheDocumentedTable) {
    struct Row {
        const char* label;
        int32_t minimum, value, maximum, shown;
    };
    const Row kRows[] = {
        {"SpeedX  :", 0, 128, 255, 1},
        {"SpeedY    :", 0, 128, 255, 1},
        {"FSpeedX :", 0, 0, 255, 0},
        {"FSpeedY   :", 0, 0, 255, 0},
    };
    // Row i is checked against parameter i, so the table order SpeedX, SpeedY, FSpeedX, FSpeedY is
    // part of what is tested.
    for (int i = 0; i < MotionParameterCount; ++i) {
        const MotionParameter& p = g_motion.motionParameters[i];
        EXPECT_STREQ(p.label, kRows[i].label) << i;
        EXPECT_EQ(p.minimum, kRows[i].minimum) << i;
        EXPECT_EQ(p.value, kRows[i].value) << i;
        EXPECT_EQ(p.maximum, kRows[i].maximum) << i;
        EXPECT_EQ(DisplayValue(g_motion, i), kRows[i].shown) << i;
    }
    EXPECT_EQ(g_motion.selectedParameter, 0);
    EXPECT_EQ(g_motion.keyStep, 1);
}

// HandleKeyDown returns true only when the key asks the program to close; Shift flips panelVisible
// on every press, repeats included.
TEST_F(Motion, ShiftTogglesThePanelAndEscapeOnlyAsksToClose) {
    g_motion.panelVisible = 1;
    EXPECT_FALSE(HandleKeyDown(VK_SHIFT));
    EXPECT_EQ(g_motion.panelVisible, 0);
    EXPECT_FALSE(HandleKeyDown(VK_SHIFT));  // an auto-repeat toggles again
    EXPECT_EQ(g_motion.panelVisible, 1);

    // A copy taken before Escape, to show that Escape changes no part of the state.
    const MotionState before = g_motion;
    EXPECT_TRUE(HandleKeyDown(VK_ESCAPE));
    EXPECT_EQ(g_motion.panelVisible, before.panelVisible);
    EXPECT_EQ(g_motion.selectedParameter, before.selectedParameter);
    EXPECT_EQ(g_motion.keyStep, before.keyStep);
    for (int i = 0; i < MotionParameterCount; ++i)
        EXPECT_EQ(g_motion.motionParameters[i].value, before.motionParameters[i].value);
    EXPECT_FALSE(HandleKeyDown('A'));  // other keys do nothing
}

// Four parameters, so Right goes from 3 back to 0 and Left from 0 back to 3.
TEST_F(Motion, LeftAndRightCycleTheSelection) {
    const std::vector<int32_t> kRight = {1, 2, 3, 0, 1};
    for (int32_t want : kRight) {
        HandleKeyDown(VK_RIGHT);
        EXPECT_EQ(g_motion.selectedParameter, want);
    }
    const std::vector<int32_t> kLeft = {0, 3, 2, 1, 0, 3};
    for (int32_t want : kLeft) {
        HandleKeyDown(VK_LEFT);
        EXPECT_EQ(g_motion.selectedParameter, want);
    }
    EXPECT_EQ(g_motion.keyStep, 1);  // selection does not grow the key step
}

// One key press from a given selection, value and key step, with the value and key step expected
// after it.
struct UpDownCase {
    int32_t selection, value, keyStep;
    WPARAM key;
    int32_t wantValue, wantKeyStep;
    const char* what;
};
// The value moves by the key step held before the press, and the step then grows by one up to 16;
// for example 200 + 8 = 208 with the step becoming 9, while 247 + 8 is held at 255.
const UpDownCase kUpDown[] = {
    {SpeedX, 250, 8, VK_UP, 255, 9, "up held at the maximum"},
    {SpeedX, 200, 8, VK_UP, 208, 9, "up within range"},
    {SpeedX, 247, 8, VK_UP, 255, 9, "value = maximum - step goes to the maximum"},
    {SpeedY, 255, 16, VK_UP, 255, 16, "key step stops at 16"},
    {FSpeedX, 3, 5, VK_DOWN, 0, 6, "down held at the minimum"},
    {FSpeedY, 100, 3, VK_DOWN, 97, 4, "down within range"},
    {SpeedY, 8, 8, VK_DOWN, 0, 9, "value = minimum + step goes to the minimum"},
    {FSpeedX, 0, 1, VK_DOWN, 0, 2, "grows even when held at the limit"},
};

TEST_F(Motion, UpAndDownStepByTheKeyStepWithinTheLimits) {
    for (const UpDownCase& c : kUpDown) {
        g_motion = MotionState{};
        g_motion.selectedParameter = c.selection;
        Selected().value = c.value;
        g_motion.keyStep = c.keyStep;
        HandleKeyDown(c.key);
        EXPECT_EQ(Selected().value, c.wantValue) << c.what;
        EXPECT_EQ(g_motion.keyStep, c.wantKeyStep) << c.what;
    }
}

// Starting from step 1, the value takes the running sums 1, 3, 6, … until the step reaches 16;
// after that it adds 16 each time (120 + 16 = 136, 136 + 16 = 152).
TEST_F(Motion, HoldingUpAcceleratesAndAnyReleaseResetsTheStep) {
    g_motion.selectedParameter = FSpeedX;
    Selected().value = 0;
    const int32_t kWant[] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66, 78, 91, 105, 120, 136, 152};
    for (int32_t want : kWant) {
        HandleKeyDown(VK_UP);
        EXPECT_EQ(Selected().value, want);
    }
    EXPECT_EQ(g_motion.keyStep, 16);
    // Releasing any key puts the step back to 1.
    HandleKeyUp();
    EXPECT_EQ(g_motion.keyStep, 1);
}

// Changing an interval reloads its own axis's countdown with the new value. Here 3 - 5 is held at
// 0, so horizontalCountdown becomes 0 and verticalCountdown keeps 50.
TEST_F(Motion, UpAndDownOnAnIntervalReloadItsCountdown) {
    g_motion.horizontalCountdown = 40;
    g_motion.verticalCountdown = 50;
    g_motion.selectedParameter = FSpeedX;
    g_motion.motionParameters[FSpeedX].value = 3;
    g_motion.keyStep = 5;
    HandleKeyDown(VK_DOWN);
    EXPECT_EQ(g_motion.horizontalCountdown, 0u);
    EXPECT_EQ(g_motion.verticalCountdown, 50u);

    g_motion.selectedParameter = FSpeedY;
    g_motion.motionParameters[FSpeedY].value = 255;
    HandleKeyDown(VK_UP);  // held at the maximum, still reloads
    EXPECT_EQ(g_motion.verticalCountdown, 255u);

    g_motion.selectedParameter = SpeedX;  // a speed reloads nothing
    g_motion.horizontalCountdown = 7;
    HandleKeyDown(VK_UP);
    EXPECT_EQ(g_motion.horizontalCountdown, 7u);
}

// F(n+1) sets n·255/8 rounded down; for example F4 gives 765/8 = 95, which a speed shows as 95 -
// 127 = -32.
TEST_F(Motion, FunctionKeysSetEighthsOfTheSpan) {
    const int32_t kValues[] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
    const int32_t kShown[] = {-127, -96, -64, -32, 0, 32, 64, 96, 128};
    for (int32_t selection : {int32_t(SpeedX), int32_t(FSpeedY)}) {
        for (int n = 0; n < 9; ++n) {
            g_motion = MotionState{};
            g_motion.selectedParameter = selection;
            g_motion.keyStep = 4;
            g_motion.verticalCountdown = 9;
            HandleKeyDown(VK_F1 + n);
            EXPECT_EQ(Selected().value, kValues[n]) << "F" << n + 1;
            EXPECT_EQ(DisplayValue(g_motion, selection),
                      selection == SpeedX ? kShown[n] : kValues[n]);
            EXPECT_EQ(g_motion.keyStep, 4);             // F-keys leave the step
            EXPECT_EQ(g_motion.verticalCountdown, 9u);  // and the countdowns
        }
    }
    // The loop ends on FSpeedY set to 255 by F9, so 255 still there after F10 shows F10 changed
    // nothing.
    HandleKeyDown(VK_F10);  // beyond F9: nothing
    EXPECT_EQ(Selected().value, 255);
}

// Frames (1-based) in which x changes, over the first `frames` frames.
std::vector<int> StepFrames(int32_t interval, int frames) {
    // Reset on each call, so SpeedX keeps its default of 128 and each step moves x by 1, making
    // every step visible.
    g_motion = MotionState{};
    g_motion.motionParameters[FSpeedX].value = interval;
    std::vector<int> stepped;
    for (int frame = 1; frame <= frames; ++frame) {
        const int32_t before = g_motion.backgroundPosition.x;
        AdvanceMotion();
        if (g_motion.backgroundPosition.x != before) stepped.push_back(frame);
    }
    return stepped;
}

// An interval of n moves the axis in frame 1 and then every n + 1 frames; with 2 that gives 1, 4,
// 7, 10, and with 255 the gap is 256.
TEST_F(Motion, AnAxisStepsOnceEveryIntervalPlusOneFramesStartingAtOnce) {
    EXPECT_EQ(StepFrames(0, 5), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(StepFrames(2, 10), (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(StepFrames(255, 600), (std::vector<int>{1, 257, 513}));
}

// SpeedX 0 steps x by 0 - 127 = -127 in one frame, and 255 steps it by 128.
TEST_F(Motion, StepsUseTheSpeedMinus127OnEachAxis) {
    struct Case {
        int32_t speedX, speedY, wantX, wantY;
    };
    const Case kCases[] = {
        {128, 128, 1, 1}, {127, 127, 0, 0}, {0, 255, -127, 128}, {255, 0, 128, -127}};
    for (const Case& c : kCases) {
        g_motion = MotionState{};
        g_motion.motionParameters[SpeedX].value = c.speedX;
        g_motion.motionParameters[SpeedY].value = c.speedY;
        AdvanceMotion();
        EXPECT_EQ(g_motion.backgroundPosition.x, c.wantX);
        EXPECT_EQ(g_motion.backgroundPosition.y, c.wantY);
    }
    // A new interval waits for the running countdown to run out.
    g_motion = MotionState{};
    // The first frame steps y to 1 and loads the countdown with 255.
    g_motion.motionParameters[FSpeedY].value = 255;
    AdvanceMotion();
    EXPECT_EQ(g_motion.verticalCountdown, 255u);
    // This sets the value directly, not through a key, so the countdown is not reloaded: it counts
    // down to 254 and y stays at 1.
    g_motion.motionParameters[FSpeedY].value = 0;
    AdvanceMotion();
    EXPECT_EQ(g_motion.verticalCountdown, 254u);
    EXPECT_EQ(g_motion.backgroundPosition.y, 1);
}

// The addition wraps: INT32_MAX + 128 gives INT32_MIN + 127, and INT32_MIN - 127 gives INT32_MAX -
// 126.
TEST_F(Motion, PositionsWrapInTwosComplementNearTheLimits) {
    g_motion.backgroundPosition = {INT32_MAX, INT32_MIN};
    g_motion.motionParameters[SpeedX].value = 255;  // +128
    g_motion.motionParameters[SpeedY].value = 0;    // -127
    AdvanceMotion();
    EXPECT_EQ(g_motion.backgroundPosition.x, INT32_MIN + 127);
    EXPECT_EQ(g_motion.backgroundPosition.y, INT32_MAX - 126);
}

struct WrapCase {
    int32_t x, y, width, height, wantX, wantY;
    const char* what;
};
// A coordinate above the bound loses one bound and one below zero gains one, but only once per
// call: 2000 - 640 = 1360. A coordinate equal to the bound stays, and bounds of zero change
// nothing.
const WrapCase kWrap[] = {
    {643, 5, 640, 480, 3, 5, "one step past the right edge"},
    {-1, -1, 640, 480, 639, 479, "one left of and above the origin"},
    {640, 480, 640, 480, 640, 480, "the edges themselves stay"},
    {0, 0, 640, 480, 0, 0, "the origin stays"},
    {2000, -2000, 640, 480, 1360, -1520, "one correction per call"},
    {50, -3, 0, 0, 50, -3, "zero bounds correct nothing"},
    {INT32_MIN, INT32_MAX, 640, 480, INT32_MIN + 640, INT32_MAX - 480, "near the limits"},
};

// Each case overwrites the position, and WrapPosition reads the position from g_motion and writes
// it back there.
TEST_F(Motion, WrapCorrectsAtMostOneWidthAndHeight) {
    for (const WrapCase& c : kWrap) {
        g_motion.backgroundPosition = {c.x, c.y};
        WrapPosition(c.width, c.height);
        EXPECT_EQ(g_motion.backgroundPosition.x, c.wantX) << c.what;
        EXPECT_EQ(g_motion.backgroundPosition.y, c.wantY) << c.what;
    }
}

}  // namespace
