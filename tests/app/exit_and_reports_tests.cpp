// SPDX-License-Identifier: MIT
// What the Linux entry tells scripts and people beyond the screen, run whole on the headless
// screen: the exit status it takes from the platform after WinMain, and the report lines (one
// per cause, not one per look) for startup failures and refused pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using ExitAndReportsTest = ProgramRun;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// 0 only when the run showed its window and kept the display to the end; every startup
// failure is reported once: by the display's reason when it has one, which stands instead of
// the box's text, otherwise by that text.
TEST_F(ExitAndReportsTest, ExitStatusSaysWhetherTheDisplayWasTakenAndKept) {
    struct Case {
        const char* name;
        bool injectAtStart;
        PlatformFault fault;
        UINT endMessage;  // queued at frame 3 when nothing is injected at the start
        int wantStatus;
        const char* wantReport;  // nullptr: no report at all
    };
    const Case kCases[] = {
        {"Escape", false, PlatformFault::DisplayLost, WM_KEYDOWN, 0, nullptr},
        {"a window manager's close", false, PlatformFault::DisplayLost, WM_CLOSE, 0, nullptr},
        {"the display lost while running", false, PlatformFault::DisplayLost, 0, 1, nullptr},
        {"no display", true, PlatformFault::DirectDrawCreate, 0, 1,
         "brisvane: headless display: connection refused (injected fault)"},
        {"exclusive use refused", true, PlatformFault::CooperativeLevel, 0, 1,
         "brisvane: Error Set Cooperative Level"},
        {"no primary surface", true, PlatformFault::CreatePrimary, 0, 1,
         "brisvane: Error Make Primary Surface"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        ASSERT_TRUE(WritePicture(DistinctPicture(5, 3)));
        if (c.injectAtStart) HeadlessInjectFault(c.fault);
        OnFrame([&](const HeadlessFrame&, uint64_t index) {
            if (index != 3) return;
            if (c.endMessage == WM_KEYDOWN)
                HeadlessPushKeyDown(VK_ESCAPE);
            else if (c.endMessage != 0)
                HeadlessPushMessage(c.endMessage, 0, 0);
            else
                HeadlessInjectFault(c.fault, 1);
        });
        EXPECT_EQ(RunProgram(), 0) << "WinMain itself keeps returning 0";
        EXPECT_EQ(HeadlessExitStatus(), c.wantStatus);
        const std::vector<std::string> want =
            c.wantReport ? std::vector<std::string>{c.wantReport} : std::vector<std::string>{};
        EXPECT_EQ(HeadlessReports(), want);
        HeadlessClearFaults();
    }
}

// A refused picture is reported with the reader's reason, once however often the program looks
// again (every focus change reloads it); a readable picture says nothing, and the same fault
// coming back after it is reported again.
TEST_F(ExitAndReportsTest, ARefusedPictureIsReportedOncePerCause) {
    std::vector<uint8_t> cut = MakeBmp24(4, 4, std::vector<uint32_t>(16, 0x123456));
    cut.resize(54 + 10);
    std::vector<uint8_t> huge = MakeBmp24(1, 1, {0x123456});
    PutLittleEndian(huge, 18, 60000, 4);
    PutLittleEndian(huge, 22, 60000, 4);
    struct Case {
        const char* name;
        bool present;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case kCases[] = {
        {"text", true, Bytes("A text file, long enough for a bitmap header.\n"),
         "not a picture this program reads (BMP, PNG, JPEG, TIFF, WebP, GIF, QOI or TGA)"},
        {"empty", true, {}, "the file is empty"},
        {"cut", true, cut, "file shorter than its pixel rows"},
        {"60000 x 60000 header", true, huge, "too many pixels"},
        {"missing", false, {}, "cannot open the file: No such file or directory"},
    };
    const Picture good = DistinctPicture(5, 3);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(64, 40);
        auto putBad = [&] {
            std::remove("image.bmp");
            if (c.present) {
                ASSERT_TRUE(WriteFileBytes("image.bmp", c.bytes));
            }
        };
        auto focusAwayAndBack = [] {
            HeadlessPushMessage(WM_ACTIVATE, WA_INACTIVE, 0);
            HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        };
        putBad();
        std::vector<size_t> reportsAt;  // lines written by frames 4, 8 and 12
        OnFrame([&](const HeadlessFrame&, uint64_t index) {
            if (index == 1) focusAwayAndBack();  // still bad: nothing new
            if (index == 4) {
                reportsAt.push_back(HeadlessReports().size());
                ASSERT_TRUE(WritePicture(good));
                focusAwayAndBack();
            }
            if (index == 8) {
                reportsAt.push_back(HeadlessReports().size());
                putBad();
                focusAwayAndBack();
            }
            if (index == 12) {
                reportsAt.push_back(HeadlessReports().size());
                HeadlessPushKeyDown(VK_ESCAPE);
            }
        });
        RunProgram();
        const std::string line = std::string("brisvane: image.bmp: ") + c.reason;
        EXPECT_EQ(reportsAt, (std::vector<size_t>{1, 1, 2}));
        EXPECT_EQ(HeadlessReports(), (std::vector<std::string>{line, line}));
        EXPECT_EQ(HeadlessExitStatus(), 0);
    }
}

}  // namespace
