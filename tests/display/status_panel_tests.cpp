// SPDX-License-Identifier: MIT
// The status panel: its text byte for byte, the marker, the value fields and the warning, and
// on presented frames the red text over its black shadow, hidden and shown by Shift.
#include "display/status_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "motion/setting_options.h"
#include "tests/support/program_run.h"

namespace {

std::string StatusText(const MotionState& state, bool hasBackground) {
    char buffer[kStatusTextSize];
    std::memset(buffer, 'x', sizeof(buffer));
    BuildStatusText(buffer, sizeof(buffer), state, hasBackground);
    return buffer;
}

TEST(BuildStatusText, GivesTheSixLinesOfTheStartingState) {
    const std::string want =
        " >SpeedX  :   1  SpeedY    :   1\n"
        "  FSpeedX :   0  FSpeedY   :   0\n"
        "\n"
        "Tarvenholm\n"
        "\n"
        "Not fount image.bmp file";
    EXPECT_EQ(StatusText(MotionState{}, false), want);
}

TEST(BuildStatusText, MarksTheSelectedParameterOnly) {
    const std::string kWant[] = {
        " >SpeedX  :   1  SpeedY    :   1\n  FSpeedX :   0  FSpeedY   :   0\n",
        "  SpeedX  :   1 >SpeedY    :   1\n  FSpeedX :   0  FSpeedY   :   0\n",
        "  SpeedX  :   1  SpeedY    :   1\n >FSpeedX :   0  FSpeedY   :   0\n",
        "  SpeedX  :   1  SpeedY    :   1\n  FSpeedX :   0 >FSpeedY   :   0\n",
    };
    for (int32_t selected = 0; selected < MotionParameterCount; ++selected) {
        MotionState state;
        state.selectedParameter = selected;
        EXPECT_EQ(StatusText(state, true), kWant[selected] + "\nTarvenholm\n") << selected;
    }
}

// Speeds are shown relative to 127, intervals as they are, right-aligned in four characters.
TEST(BuildStatusText, RightAlignsEachValueInFourCharacters) {
    struct Case {
        int32_t value;
        const char* speedField;
        const char* intervalField;
    };
    const Case kCases[] = {
        {0, "-127", "   0"},
        {127, "   0", " 127"},
        {128, "   1", " 128"},
        {255, " 128", " 255"},
    };
    for (const Case& c : kCases) {
        for (int32_t index = 0; index < MotionParameterCount; ++index) {
            MotionState state;
            state.motionParameters[index].value = c.value;
            const bool speed = index == SpeedX || index == SpeedY;
            const std::string field = std::string(state.motionParameters[index].label) +
                                      (speed ? c.speedField : c.intervalField);
            EXPECT_NE(StatusText(state, true).find(field), std::string::npos)
                << "'" << field << "' for value " << c.value;
        }
    }
}

// Each extreme of each range, given on the command line, is what the panel shows.
TEST(BuildStatusText, ShowsTheSettingsGivenAsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        const char* want;
    };
    const Case kCases[] = {
        {{"--speed-x=-127", "--speed-y=128", "--fspeed-x=255", "--fspeed-y", "0"},
         " >SpeedX  :-127  SpeedY    : 128\n  FSpeedX : 255  FSpeedY   :   0\n"},
        {{"--speed-x", "128", "--speed-y=-127", "--fspeed-x=0", "--fspeed-y=255"},
         " >SpeedX  : 128  SpeedY    :-127\n  FSpeedX :   0  FSpeedY   : 255\n"},
    };
    for (const Case& c : kCases) {
        MotionState state;
        ApplySettingOptions(ParseSettingOptions(c.arguments), state);
        EXPECT_EQ(StatusText(state, true), c.want + std::string("\nTarvenholm\n"));
    }
}

TEST(BuildStatusText, WarnsExactlyWhileThereIsNoBackground) {
    const std::string warning = "\nNot fount image.bmp file";
    const std::string without = StatusText(MotionState{}, false);
    const std::string with = StatusText(MotionState{}, true);
    EXPECT_EQ(without.substr(without.size() - warning.size()), warning);
    EXPECT_EQ(with.find("Not fount"), std::string::npos);
    EXPECT_EQ(with.substr(with.size() - 12), "\nTarvenholm\n");
}

TEST(BuildStatusText, NeverWritesBeyondTheBuffer) {
    char buffer[24];
    std::memset(buffer, '#', sizeof(buffer));
    BuildStatusText(buffer, 16, MotionState{}, false);
    EXPECT_EQ(std::string(buffer), std::string(" >SpeedX  :   1  SpeedY").substr(0, 15));
    for (size_t i = 16; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], '#') << i;
}

using StatusPanelTest = ProgramRun;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;

struct PanelPixels {
    int red = 0;           // pure red pixels
    int redOutside = 0;    // ... left of column 14 or above row 48
    int blackOutside = 0;  // pure black pixels left of column 16 or above row 50
    int shadowed = 0;      // red pixels with the shadow two to the right and below
    int lowestRedRow = -1;
};

PanelPixels LookAtPanel(const HeadlessFrame& frame) {
    PanelPixels p;
    for (int row = 0; row < frame.height; ++row) {
        for (int column = 0; column < frame.width; ++column) {
            const uint32_t pixel = frame.At(column, row);
            if (pixel == kBlack && (column < 16 || row < 50)) ++p.blackOutside;
            if (pixel != kRed) continue;
            ++p.red;
            p.lowestRedRow = row;
            if (column < 14 || row < 48) ++p.redOutside;
            if (column + 2 < frame.width && row + 2 < frame.height) {
                // Black, or the red text's own edge blended over the black shadow.
                const uint32_t below = frame.At(column + 2, row + 2);
                if ((below & 0x00FFFF) == 0) ++p.shadowed;
            }
        }
    }
    return p;
}

// Shown, the panel puts red text from (14, 48) with its black shadow 2 pixels right of and
// below it, and nothing of either above or left of that; hidden by Shift, the same area shows
// the picture.
TEST_F(StatusPanelTest, RedTextOverABlackShadowHiddenByShift) {
    Start(320, 200);
    const Picture picture = DistinctPicture(7, 5);
    ASSERT_TRUE(WritePicture(picture));
    PanelPixels shown;
    int wrongWhenHidden = -1;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 1) {
            shown = LookAtPanel(frame);
            HeadlessPushKeyDown(VK_SHIFT);
        }
        if (index == 3) {
            wrongWhenHidden = WrongPixels(frame, picture, 3, 3);
            HeadlessPushKeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_GT(shown.red, 100);
    EXPECT_EQ(shown.redOutside, 0);
    EXPECT_EQ(shown.blackOutside, 0);
    EXPECT_EQ(shown.shadowed, shown.red);
    EXPECT_EQ(wrongWhenHidden, 0);
}

// Each line's pure red pixels, counted and boxed, are those the Windows program draws with the
// same font record on the same plain picture: the figures are measured from brisvane.exe
// under Wine (scripts/test-windows compares the two programs directly). A glyph one pixel off,
// a cell of another height or a bolder stroke changes them.
TEST_F(StatusPanelTest, EachLineLandsOnThePixelsWindowsDrawsItOn) {
    struct LineCase {
        int left, top, right, bottom, red;
    };
    const LineCase kWindows[] = {
        {24, 49, 298, 60, 253},   // " >SpeedX  :   1  SpeedY    :   1", cell from row 48
        {33, 66, 300, 76, 304},   // "  FSpeedX :   0  FSpeedY   :   0", cell from row 64
        {15, 98, 102, 108, 129},  // "Tarvenholm", cell from row 96
    };
    Start(320, 200);
    ASSERT_TRUE(WritePicture(SolidPicture(8, 8, 0x406080)));
    std::vector<LineCase> lines;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index != 1) return;
        for (int row = 0; row < frame.height; ++row) {
            int left = frame.width, right = -1, red = 0;
            for (int column = 0; column < frame.width; ++column) {
                if (frame.At(column, row) != kRed) continue;
                left = std::min(left, column);
                right = column;
                ++red;
            }
            if (red == 0) continue;
            if (lines.empty() || lines.back().bottom != row) {
                lines.push_back({left, row, right + 1, row + 1, 0});
            }
            LineCase& line = lines.back();
            line.left = std::min(line.left, left);
            line.right = std::max(line.right, right + 1);
            line.bottom = row + 1;
            line.red += red;
        }
        HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_EQ(lines.size(), std::size(kWindows));
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineCase& got = lines[i];
        const LineCase& want = kWindows[i];
        EXPECT_TRUE(got.left == want.left && got.top == want.top && got.right == want.right &&
                    got.bottom == want.bottom && got.red == want.red)
            << "line " << i + 1 << ": (" << got.left << ", " << got.top << ", " << got.right << ", "
            << got.bottom << ") with " << got.red << " red pixels, Windows (" << want.left << ", "
            << want.top << ", " << want.right << ", " << want.bottom << ") with " << want.red;
    }
}

// The warning line is drawn while there is no background and is gone from the first frame
// after a rebuild that loaded the file.
TEST_F(StatusPanelTest, TheWarningLineGoesWithTheFirstLoadedPicture) {
    Start(320, 200);
    int lowestWithout = -1, lowestWith = -1;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 1) {
            lowestWithout = LookAtPanel(frame).lowestRedRow;
            ASSERT_TRUE(WritePicture(DistinctPicture(7, 5)));
            HeadlessPushMessage(WM_MOVE, 0, 0);
        }
        if (index == 2) {
            lowestWith = LookAtPanel(frame).lowestRedRow;
            HeadlessPushKeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    // Two lines fewer: the empty line and the warning.
    EXPECT_GT(lowestWithout, lowestWith + 20);
    EXPECT_GT(lowestWith, 48 + 3 * 12) << "the credit line is still there";
}

// While hidden the panel takes no device context: a device context refused during the hidden
// frames is still refused to the first shown frame, which then goes without the panel.
TEST_F(StatusPanelTest, NothingOfThePanelRunsWhileItIsHidden) {
    Start(320, 200);
    ASSERT_TRUE(WritePicture(DistinctPicture(7, 5)));
    int redOnFirstShown = -1, redOnSecondShown = -1;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 0) HeadlessPushKeyDown(VK_SHIFT);
        if (index == 2) HeadlessInjectFault(PlatformFault::SurfaceGetDC, 1);
        if (index == 5) HeadlessPushKeyDown(VK_SHIFT);
        if (index == 6) redOnFirstShown = PixelsOfColour(frame, kRed);
        if (index == 7) {
            redOnSecondShown = PixelsOfColour(frame, kRed);
            HeadlessPushKeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(redOnFirstShown, 0);
    EXPECT_GT(redOnSecondShown, 100);
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 0);
}

}  // namespace
