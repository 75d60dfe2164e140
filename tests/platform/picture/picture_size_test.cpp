// SPDX-License-Identifier: MIT
// What a picture file's bytes say before any decoder reads them: the scans a JPEG holds, which
// bound how long its decode can take.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/picture/picture_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes kStart = {0xFF, 0xD8};
const Bytes kEnd = {0xFF, 0xD9};
const Bytes kFrame = {0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00};
// A scan header for one component, then entropy-coded bytes with a stuffed 0xFF, a restart and
// a fill byte, none of which ends the scan.
const Bytes kScan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12,
                     0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF, 0xD4, 0x78};

Bytes Scans(int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) all = Concat({all, kScan});
    return all;
}

struct ScanCase {
    const char* what;
    Bytes bytes;
    size_t stopAfter;
    size_t want;
};

TEST(PictureSize, CountsAJpegsScansToItsEndMark) {
    const ScanCase cases[] = {
        {"one scan", Concat({kStart, kFrame, Scans(1), kEnd}), 100, 1},
        {"ten scans", Concat({kStart, kFrame, Scans(10), kEnd}), 100, 10},
        {"scans after the end mark", Concat({kStart, kFrame, Scans(2), kEnd, Scans(5)}), 100, 2},
        {"cut in a scan", Concat({kStart, kFrame, Scans(3), {0x12, 0x34}}), 100, 3},
        {"stopped once past the limit", Concat({kStart, kFrame, Scans(500), kEnd}), 100, 101},
        {"not a JPEG", Concat({{0x89, 'P', 'N', 'G'}, Scans(3)}), 100, 0},
        {"empty", {}, 100, 0},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(CountJpegScans(c.bytes.data(), c.bytes.size(), c.stopAfter), c.want) << c.what;
    }
}

TEST(PictureSize, RefusesAJpegWithMoreScansThanTheLimit) {
    const PictureLimits limits;
    EXPECT_EQ(JpegScanRefusal(limits.maxJpegScans, limits), nullptr);
    EXPECT_STREQ(JpegScanRefusal(limits.maxJpegScans + 1, limits),
                 "JPEG: more scans than any real picture has (over 100)");
}

}  // namespace
