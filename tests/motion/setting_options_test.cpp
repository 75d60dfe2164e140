// SPDX-License-Identifier: MIT
// The setting options of a command line: what each form sets, what passes through to the
// entry's own parser, the values refused with their reason, and the state they leave.
#include "motion/setting_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

constexpr int32_t kNotGiven = 1000;  // a stand-in for "the option did not appear"

struct GoodCase {
    Arguments arguments;
    int32_t shown[MotionParameterCount];  // as the panel shows them, or kNotGiven
    Arguments others;
};

const GoodCase kGood[] = {
    {{}, {kNotGiven, kNotGiven, kNotGiven, kNotGiven}, {}},
    {{"--speed-x=-127", "--speed-y=128", "--fspeed-x=0", "--fspeed-y=255"},
     {-127, 128, 0, 255},
     {}},
    // The value as the next argument, whatever it starts with.
    {{"--speed-x", "-3", "--fspeed-y", "+7", "pic.png"},
     {-3, kNotGiven, kNotGiven, 7},
     {"pic.png"}},
    {{"--display", "1", "--speed-y=0", "--help"},
     {kNotGiven, 0, kNotGiven, kNotGiven},
     {"--display", "1", "--help"}},
    {{"--speed-x=5", "--speed-x=-0005"}, {-5, kNotGiven, kNotGiven, kNotGiven}, {}},  // last wins
    // After "--" every argument is the entry's, a setting's name too; so is a longer name.
    {{"--speed-xy=3", "--", "--speed-x=3"},
     {kNotGiven, kNotGiven, kNotGiven, kNotGiven},
     {"--speed-xy=3", "--", "--speed-x=3"}},
    {{"/s", "--fspeed-x", "12"}, {kNotGiven, kNotGiven, 12, kNotGiven}, {"/s"}},
};

TEST(SettingOptions, TakesEachFormAndLeavesTheRest) {
    for (const GoodCase& c : kGood) {
        std::string line;
        for (const std::string& argument : c.arguments) line += argument + " ";
        const SettingOptions got = ParseSettingOptions(c.arguments);
        EXPECT_EQ(got.error, "") << line;
        EXPECT_EQ(got.others, c.others) << line;
        for (int32_t i = 0; i < MotionParameterCount; ++i) {
            EXPECT_EQ(got.given[i], c.shown[i] != kNotGiven) << line << kSettingOptionNames[i];
            if (got.given[i]) {
                EXPECT_EQ(got.shown[i], c.shown[i]) << line;
            }
        }
    }
}

TEST(SettingOptions, RefusesAValueOutOfItsRangeNamingIt) {
    struct BadCase {
        Arguments arguments;
        const char* error;
    };
    const BadCase kBad[] = {
        {{"--speed-x=129"}, "--speed-x '129': not a number from -127 to 128"},
        {{"--speed-y", "-128"}, "--speed-y '-128': not a number from -127 to 128"},
        {{"--fspeed-x=-1"}, "--fspeed-x '-1': not a number from 0 to 255"},
        {{"--fspeed-y=256"}, "--fspeed-y '256': not a number from 0 to 255"},
        {{"--speed-x=1.5"}, "--speed-x '1.5': not a number from -127 to 128"},
        {{"--speed-x= 1"}, "--speed-x ' 1': not a number from -127 to 128"},
        {{"--speed-y=0x10"}, "--speed-y '0x10': not a number from -127 to 128"},
        {{"--fspeed-x="}, "--fspeed-x '': not a number from 0 to 255"},
        {{"--fspeed-x=-"}, "--fspeed-x '-': not a number from 0 to 255"},
        {{"--fspeed-y=99999999999999999999"},
         "--fspeed-y '99999999999999999999': not a number from 0 to 255"},
        {{"--speed-x=1", "--fspeed-y"}, "--fspeed-y needs a number"},
    };
    for (const BadCase& c : kBad) {
        EXPECT_EQ(ParseSettingOptions(c.arguments).error, c.error) << c.arguments[0];
    }
}

// The state an option leaves is the one the keys reach: Right to the parameter, then Up or
// Down once a press (each released, so each moves by one).
TEST(SettingOptions, SetTheStateAsTheKeysWould) {
    const int32_t kValues[MotionParameterCount] = {-4, 3, 2, 5};
    g_motion = MotionState{};
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        int32_t shown = DisplayValue(g_motion, i);
        while (shown != kValues[i]) {
            HandleKeyDown(shown < kValues[i] ? MotionKeyUp : MotionKeyDown);
            HandleKeyUp();
            shown = DisplayValue(g_motion, i);
        }
        HandleKeyDown(MotionKeyRight);
    }
    const MotionState byKeys = g_motion;

    MotionState byOptions;
    ApplySettingOptions(
        ParseSettingOptions({"--speed-x=-4", "--speed-y=3", "--fspeed-x=2", "--fspeed-y", "5"}),
        byOptions);
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        EXPECT_EQ(byOptions.motionParameters[i].value, byKeys.motionParameters[i].value) << i;
    }
    EXPECT_EQ(byOptions.horizontalCountdown, byKeys.horizontalCountdown);
    EXPECT_EQ(byOptions.verticalCountdown, byKeys.verticalCountdown);
    EXPECT_EQ(byOptions.selectedParameter, byKeys.selectedParameter);

    // What is not given keeps the value it had (a saved setting, on Windows).
    MotionState kept;
    kept.motionParameters[FSpeedY].value = 9;
    ApplySettingOptions(ParseSettingOptions({"--speed-x=0"}), kept);
    EXPECT_EQ(DisplayValue(kept, SpeedX), 0);
    EXPECT_EQ(kept.motionParameters[SpeedY].value, 128);
    EXPECT_EQ(kept.motionParameters[FSpeedY].value, 9);
    EXPECT_EQ(kept.verticalCountdown, 0u);
}

}  // namespace
