// SPDX-License-Identifier: MIT
// The pieces both presenters share, without a display server: the frame ring's loan and copy-in
// (a frame drawn elsewhere lands in the top-left corner with black around it), the pending
// frames' order, and the one reading of DISPLAY.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frames/display_reach.h"
#include "platform/frames/shm_frames.h"

namespace {

// A 4 x 3 ring whose frames' memory is the test's own, filled with a colour nothing draws.
struct SmallRing {
    static constexpr int kWidth = 4, kHeight = 3;
    std::vector<uint32_t> memory[kShmFrameCount];
    ShmFrameRing ring;
    SmallRing() {
        ring.width = kWidth;
        ring.height = kHeight;
        for (int i = 0; i < kShmFrameCount; ++i) {
            memory[i].assign(kWidth * kHeight, 0xABCDEF);
            ring.frames[i].pixels = memory[i].data();
        }
    }
};

TEST(ShmFrames, AFrameDrawnElsewhereIsCopiedInWithBlackAroundIt) {
    struct Case {
        const char* name;
        int width, height;  // of the frame given
    };
    const Case kCases[] = {
        {"smaller", 2, 2}, {"the ring's size", 4, 3}, {"larger", 6, 5}, {"empty", 0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SmallRing small;
        const int pitch = c.width + 1;  // a pitch wider than the frame: the padding is not copied
        std::vector<uint32_t> frame(size_t(pitch) * size_t(c.height) + 1);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(0x010000 + i);
        small.ring.frames[0].busy = true;  // the server's: the next idle one is taken
        const int chosen = ShmFramesTake(small.ring, frame.data(), c.width, c.height, pitch * 4);
        ASSERT_EQ(chosen, 1);
        for (int y = 0; y < SmallRing::kHeight; ++y) {
            for (int x = 0; x < SmallRing::kWidth; ++x) {
                const uint32_t want =
                    x < c.width && y < c.height ? frame[size_t(y) * pitch + x] : 0;
                EXPECT_EQ(small.memory[1][size_t(y) * SmallRing::kWidth + x], want)
                    << x << "," << y;
            }
        }
    }
}

TEST(ShmFrames, ALentFrameIsShownWithoutACopyAndOnlyAtTheRingsSize) {
    SmallRing small;
    EXPECT_EQ(ShmFramesLend(small.ring, 5, 3), nullptr);
    uint32_t* lent = ShmFramesLend(small.ring, 4, 3);
    ASSERT_EQ(lent, small.memory[0].data());
    lent[0] = 0x123456;
    EXPECT_EQ(ShmFramesTake(small.ring, lent, 4, 3, 16), 0);
    EXPECT_EQ(small.memory[0][0], 0x123456u);
    EXPECT_EQ(small.memory[0][1], 0xABCDEFu) << "the lent frame was copied over";
    EXPECT_EQ(small.ring.lent, -1);
    for (ShmFrame& frame : small.ring.frames) frame.busy = true;
    EXPECT_EQ(ShmFramesLend(small.ring, 4, 3), nullptr);
    EXPECT_EQ(ShmFramesTake(small.ring, lent, 4, 3, 16), -1);
}

TEST(ShmFrames, PendingFramesLeaveOldestFirstAndTheOldestGoesWhenFull) {
    ShmPendingFrames pending;
    ShmPendingFrame dropped;
    for (uintptr_t tag = 1; tag <= 4; ++tag) {
        EXPECT_FALSE(ShmPendingAdd(pending, {tag, 0, 0}, 4, &dropped));
    }
    EXPECT_TRUE(ShmPendingAdd(pending, {5, 0, 0}, 4, &dropped));
    EXPECT_EQ(dropped.tag, 1u);
    EXPECT_EQ(ShmPendingFind(pending, 1), -1);
    const int index = ShmPendingFind(pending, 4);
    ASSERT_EQ(index, 2);
    std::vector<std::pair<uintptr_t, bool>> told;
    ShmPendingTakeUpTo(pending, index, [&](const ShmPendingFrame& frame, bool last) {
        told.push_back({frame.tag, last});
    });
    const std::vector<std::pair<uintptr_t, bool>> want = {{2, false}, {3, false}, {4, true}};
    EXPECT_EQ(told, want);
    ASSERT_EQ(pending.count, 1);
    EXPECT_EQ(pending.frames[0].tag, 5u);
}

TEST(DisplayName, DisplayIsReadOneWay) {
    struct Case {
        const char* display;
        bool valid, local;
        int number;
    };
    const Case
        kCases[] =
            {
                {":0", true, true, 0},           {":12.1", true, true, 12},
                {"unix:3", true, true, 3},       {"host:2", true, false, 2},
                {"localhost:1", true, false, 1},  // Xlib reaches "localhost" over TCP
                {":x", false, false, -1},        {":65536", false, false, -1},
                {"0", false, false, -1},         {"", false, false, -1},
                {":1x", false, false, -1},
            };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.display);
        const XDisplayName name = ParseXDisplay(c.display);
        EXPECT_EQ(name.valid, c.valid);
        EXPECT_EQ(name.local, c.local);
        if (c.valid) {
            EXPECT_EQ(name.number, c.number);
        }
    }
    EXPECT_FALSE(ParseXDisplay(nullptr).valid);
}

}  // namespace
