// SPDX-License-Identifier: MIT
// What keeps the program from falling behind the native side and from reading its picture
// more often than the file changes: notifications merged in the queue, the decoded picture
// reused while its file is unchanged, a request to end (a signal) taken ahead of the rest, and
// a picture whose tiles the program cannot hold reported in the picture's name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_shared.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/program_run.h"

namespace {

using QueuedNotificationsTest = ProgramRun;

// Files written by a test are only trusted to be unchanged once the file system's timestamp
// tick has passed since their last change.
void LetTheFileSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

// Ten focus round trips that arrive while the program is busy cancel out in the queue, so the
// Escape behind them ends the run at once; none of the rebuilds (the startup's, the one at the
// window's destruction) decodes the unchanged picture again.
TEST_F(QueuedNotificationsTest, FocusRoundTripsCancelOutAndQuittingDecodesNothing) {
    Start(64, 40);
    ASSERT_TRUE(WritePicture(DistinctPicture(8, 8)));
    LetTheFileSettle();
    uint64_t escapeFrame = 0, lastFrame = 0;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        lastFrame = index;
        if (index == 2) {
            for (int trip = 0; trip < 10; ++trip) {
                HeadlessPushNative(WM_ACTIVATE, WA_INACTIVE, 0);
                HeadlessPushNative(WM_ACTIVATE, WA_ACTIVE, 0);
            }
            HeadlessPushKeyDown(VK_ESCAPE);
            escapeFrame = index;
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_LE(lastFrame - escapeFrame, 2u) << "Escape waited behind the focus changes";
    EXPECT_EQ(HeadlessPictureDecodes(), 1);
    ExpectOnlyThePanelFontAlive();
}

// A refused picture is remembered as a shown one is: three focus round trips read the
// unchanged file no more, and its line is written once; once the file changes it is read again
// (and, just written, on every rebuild until its times can be trusted).
TEST_F(QueuedNotificationsTest, ARefusedPictureIsNotReadAgainWhileUnchanged) {
    Start(64, 40);
    std::vector<uint8_t> cut = MakeBmp24(40, 40, std::vector<uint32_t>(1600, 0x123456));
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(WriteFileBytes("image.bmp", cut));
    LetTheFileSettle();
    int readsBeforeChange = -1;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        if (index >= 1 && index <= 3) {
            HeadlessPushMessage(WM_ACTIVATE, WA_INACTIVE, 0);
            HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        }
        if (index == 6) {
            readsBeforeChange = HeadlessPictureDecodes();
            cut.push_back(0);
            ASSERT_TRUE(WriteFileBytes("image.bmp", cut));
            HeadlessPushMessage(WM_ACTIVATE, WA_INACTIVE, 0);
            HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        }
        if (index == 9) HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(readsBeforeChange, 1);
    EXPECT_GT(HeadlessPictureDecodes(), readsBeforeChange);
    EXPECT_EQ(HeadlessReports(),
              (std::vector<std::string>{"brisvane: image.bmp: file shorter than its pixel rows"}));
}

// A move or size waiting in the queue takes the latest place instead of queuing another, and a
// focus change waiting alone still reaches the window; every rebuild uses the picture kept.
TEST_F(QueuedNotificationsTest, WaitingPlacesTakeTheLatestAndALoneFocusChangeStillRebuilds) {
    Start(64, 40);
    ASSERT_TRUE(WritePicture(DistinctPicture(8, 8)));
    LetTheFileSettle();
    uint64_t pushedAt = 0, escapeAt = 0, lastFrame = 0;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        lastFrame = index;
        if (index == 2) {
            pushedAt = index;
            for (int x = 1; x <= 30; ++x) HeadlessPushNative(WM_MOVE, 0, MAKELPARAM(x, 0));
            for (int w = 65; w <= 90; ++w)
                HeadlessPushNative(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, 40));
            HeadlessPushNative(WM_ACTIVATE, WA_INACTIVE, 0);
        }
        if (index == 3) {
            HeadlessPushKeyDown(VK_ESCAPE);
            escapeAt = index;
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    // One move, one size and the focus change, then Escape.
    EXPECT_LE(lastFrame - pushedAt, 5u);
    EXPECT_GE(lastFrame - escapeAt, 1u);
    EXPECT_EQ(HeadlessPictureDecodes(), 1);
}

// A picture file replaced under its name, or written again in place with other pixels of the
// same size, is read afresh at the next rebuild.
TEST_F(QueuedNotificationsTest, AReplacedOrRewrittenPictureIsReadAfresh) {
    const Picture first = SolidPicture(4, 4, 0x336699), second = SolidPicture(4, 4, 0x996633),
                  third = SolidPicture(4, 4, 0x669933);
    Start(64, 40);
    ASSERT_TRUE(WritePicture(first));
    LetTheFileSettle();
    int wrongSecond = -1, wrongThird = -1;
    OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
        if (index == 2) {
            ASSERT_TRUE(WritePicture(second, "image.new"));
            ASSERT_EQ(std::rename("image.new", "image.bmp"), 0);
            LetTheFileSettle();
            HeadlessPushNative(WM_ACTIVATE, WA_INACTIVE, 0);
        }
        if (index == 5) {
            wrongSecond = WrongPixels(frame, second, 0, 0);
            ASSERT_TRUE(WritePicture(third));  // same file, same size
            LetTheFileSettle();
            HeadlessPushNative(WM_ACTIVATE, WA_ACTIVE, 0);
        }
        if (index == 8) {
            wrongThird = WrongPixels(frame, third, 0, 0);
            HeadlessPushKeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(wrongSecond, 0);
    EXPECT_EQ(wrongThird, 0);
    EXPECT_EQ(HeadlessPictureDecodes(), 3);
}

// A request to end closes the window ahead of whatever waits, and once it is made a load gives
// up at once, with no report about the picture.
TEST_F(QueuedNotificationsTest, ARequestToEndIsTakenFirstAndLoadsGiveUp) {
    Start(64, 40);
    ASSERT_TRUE(WritePicture(DistinctPicture(8, 8)));
    LetTheFileSettle();
    uint64_t askedAt = 0, lastFrame = 0;
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        lastFrame = index;
        if (index == 2) {
            for (int i = 0; i < 20; ++i) HeadlessPushKeyDown(VK_UP);
            PlatformRequestQuit();
            askedAt = index;
        }
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_LE(lastFrame - askedAt, 2u);

    Start(64, 40);  // asked before the first load
    PlatformRequestQuit();
    OnFrame(nullptr);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(HeadlessPictureDecodes(), 0);
    EXPECT_TRUE(HeadlessReports().empty()) << HeadlessReports().front();
    ExpectOnlyThePanelFontAlive();
}

// A 1 x 65535 RLE8 picture (one colour, a short stream) on a 4104-pixel-wide screen tiles to
// more pixels than a surface can hold: the reason is reported once, in the picture's name,
// however many rebuilds try again while the file stays the same.
TEST_F(QueuedNotificationsTest, APictureTooLargeWhenTiledIsReportedOnce) {
    std::vector<uint8_t> file(14 + 40 + 4, 0);
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = uint8_t(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(10, 14 + 40 + 4, 4);                                       // pixel data offset
    put(14, 40, 4);                                                // info header size
    put(18, 1, 4);                                                 // width
    put(22, 65535, 4);                                             // height
    put(26, 1, 2);                                                 // planes
    put(28, 8, 2);                                                 // bits per pixel
    put(30, 1, 4);                                                 // BI_RLE8
    put(46, 1, 4);                                                 // one palette entry
    put(54, 0x00204080, 4);                                        // the palette
    for (int i = 0; i < 40; ++i) file.insert(file.end(), {0, 0});  // ends of lines
    file.insert(file.end(), {0, 1});                               // end of the picture
    put(2, uint32_t(file.size()), 4);
    put(34, uint32_t(file.size() - 58), 4);
    ASSERT_TRUE(WriteFileBytes("image.bmp", file));
    LetTheFileSettle();
    Start(4104, 1000);
    OnFrame([&](const HeadlessFrame&, uint64_t index) {
        if (index == 1) HeadlessPushNative(WM_ACTIVATE, WA_INACTIVE, 0);
        if (index == 3) HeadlessPushNative(WM_ACTIVATE, WA_ACTIVE, 0);
        if (index == 5) HeadlessPushKeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(RunProgram(), 0);
    const std::vector<std::string> expected = {
        "brisvane: image.bmp: 1 x 65535 tiles to 4105 x 65535 pixels, more than the 268435456 "
        "the program can hold"};
    EXPECT_EQ(HeadlessReports(), expected);
}

}  // namespace
