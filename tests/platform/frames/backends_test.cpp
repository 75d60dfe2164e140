// SPDX-License-Identifier: MIT
// The one chooser of backends (backends.cpp) on the headless entry of its table: a backend
// chosen by name is the only one tried, every operation reaches its table, an injected refusal
// says why, and a reset forgets the choice.
#include <gtest/gtest.h>

#include <string>

#include "platform/frames/backend_table.h"
#include "platform/headless/headless.h"
#include "platform/platform_shared.h"

namespace {

TEST(Backends, AreChosenByTheirNamesOnly) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case kCases[] = {{"headless", true}, {"x11", true},       {"wayland", true},
                           {"sdl", true},      {"Headless", false}, {"", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PlatformResetState();
        EXPECT_EQ(BackendChosenName(), nullptr);
        EXPECT_EQ(BackendChooseByName(c.name), c.found);
        EXPECT_STREQ(BackendChosenName() ? BackendChosenName() : "", c.found ? c.name : "");
    }
    HeadlessReset(64, 48);
    ASSERT_STREQ(BackendChosenName(), "headless");
}

// What reaches backend.h goes to the headless table: its size, its clock, its report list and
// its boxes, none of them the real display's or standard error.
TEST(Backends, TheChosenTableAnswersEveryOperation) {
    HeadlessReset(96, 40);
    ASSERT_STREQ(BackendChosenName(), "headless");
    Reason reason;
    ASSERT_TRUE(BackendOpenDisplay(&reason)) << reason.text;
    int width = 0, height = 0;
    BackendScreenSize(&width, &height);
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 40);
    ASSERT_EQ(BackendListDisplays().size(), 1u);

    // An hour's sleep on the screen's clock moves that clock, not the test's time.
    const long long before = BackendNowNs();
    BackendSleepUntilNs(before + 3600LL * 1000000000LL);
    EXPECT_GE(BackendNowNs() - before, 3600LL * 1000000000LL);

    BackendReport("brisvane: a line for the chosen backend");
    ASSERT_EQ(HeadlessReports().size(), 1u);
    EXPECT_EQ(HeadlessReports()[0], "brisvane: a line for the chosen backend");

    EXPECT_TRUE(BackendMessageBox("text", "caption", BackendBoxIcon::Error, nullptr));
    ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
    EXPECT_EQ(HeadlessMessageBoxes()[0].caption, "caption");
}

// An injected refusal is taken by the opening the program asks for, once per fault, and not by
// the operations that open the display on their way.
TEST(Backends, AnInjectedRefusalSaysWhichBackendRefused) {
    HeadlessReset(32, 32);
    HeadlessInjectFault(PlatformFault::DirectDrawCreate, 1);
    int width = 0, height = 0;
    BackendScreenSize(&width, &height);
    EXPECT_EQ(width, 32);
    Reason reason;
    EXPECT_FALSE(BackendOpenDisplay(&reason));
    EXPECT_EQ(reason.text, "headless display: connection refused (injected fault)");
    EXPECT_TRUE(BackendOpenDisplay(&reason));
}

TEST(Backends, APassedOverDisplayIsKeptUntilTheReset) {
    HeadlessReset(32, 32);
    EXPECT_STREQ(BackendPassedOverDriver(), "");
    BackendPassOver("wayland", "the compositor has no xdg_wm_base");
    EXPECT_STREQ(BackendPassedOverDriver(), "wayland");
    EXPECT_STREQ(BackendPassedOverWhy(), "the compositor has no xdg_wm_base");
    HeadlessReset(32, 32);
    EXPECT_STREQ(BackendPassedOverWhy(), "");
}

}  // namespace
