// SPDX-License-Identifier: MIT
// The readers of the formats other than bitmaps, through DecodePicture, on files the tests'
// own writers make: what each shows, the one rule for a file cut short, colours and
// orientation of JPEGs, an animation's first frame, a read given up, and the words of a refusal
// (the limits and the memory are picture_limits_test.cpp's).
#include <gtest/gtest.h>
#include <malloc.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/picture/decoders.h"
#include "platform/picture/picture_reader.h"
#include "tests/platform/picture/picture_cases.h"
#include "tests/support/picture_writer.h"

namespace {

int LargestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
            largest = std::max(largest, d);
        }
    }
    return largest;
}
TEST(PictureDecoders, ShowEachFormatAsItsWriterMadeIt) {
    const int width = 40, height = 24;  // whole 8 x 8 blocks, and few colours for GIF
    const std::vector<uint32_t> pixels = TestPixels(width, height, true);
    for (const FormatCase& format : Formats()) {
        SCOPED_TRACE(format.name);
        const std::vector<uint8_t> file = format.make(width, height, pixels);
        ASSERT_FALSE(file.empty());
        PictureImage image;
        Reason reason;
        ASSERT_TRUE(DecodePicture(file.data(), file.size(), &image, &reason)) << reason.text;
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        EXPECT_LE(LargestDifference(image.pixels, pixels), format.tolerance);
    }
}

// One rule for every format: a file that ends before its picture does is refused, in one line
// that says so, never shown with its missing rows black or its last pixel repeated.
TEST(PictureDecoders, RefuseAFileCutShortInEveryFormat) {
    const int width = 64, height = 48;
    const std::vector<uint32_t> pixels = TestPixels(width, height);
    for (const FormatCase& format : Formats()) {
        const std::vector<uint8_t> whole = format.make(width, height, pixels);
        for (double kept : {0.5, 0.9}) {
            SCOPED_TRACE(std::string(format.name) + " cut to " + std::to_string(kept));
            const std::vector<uint8_t> cut(whole.begin(),
                                           whole.begin() + long(whole.size() * kept));
            PictureImage image;
            Reason reason;
            EXPECT_FALSE(DecodePicture(cut.data(), cut.size(), &image, &reason));
            EXPECT_EQ(reason.text, kPictureCutShort);
            EXPECT_TRUE(image.pixels.empty());
        }
    }
}

// Where the frame header (SOF) of a JPEG the tests' writer made begins, at its marker.
size_t JpegFrameHeaderAt(const std::vector<uint8_t>& jpeg) {
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xC0 || marker == 0xC2) return at;
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return 0;
}

// The same rule when the stream's end mark (or anything else) is put back after the cut, or the
// header asks more than the data holds: the picture's own data must fill it.
TEST(PictureDecoders, RefuseAFileCutShortWhateverFollowsTheCut) {
    const int width = 64, height = 48;
    const std::vector<uint32_t> pixels = TestPixels(width, height);
    JpegOptions progressive;
    progressive.progressive = true;
    const std::vector<uint8_t> jpeg = MakeJpeg(width, height, pixels);
    const std::vector<uint8_t> progressiveJpeg = MakeJpeg(width, height, pixels, progressive);
    const std::vector<uint8_t> qoi = MakeQoi(width, height, pixels);
    const std::vector<uint8_t> gif = MakeGif(width, height, pixels);
    auto half = [](const std::vector<uint8_t>& file, std::vector<uint8_t> tail) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + long(file.size() / 2));
        cut.insert(cut.end(), tail.begin(), tail.end());
        return cut;
    };
    std::vector<uint8_t> noise(3000);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    // A frame header of twice the rows, and one of far more pixels than the bytes could code.
    std::vector<uint8_t> tallJpeg = jpeg, hugeJpeg = jpeg;
    const size_t frame = JpegFrameHeaderAt(jpeg);
    ASSERT_NE(frame, 0u);
    tallJpeg[frame + 5] = 0, tallJpeg[frame + 6] = uint8_t(2 * height);
    const int side = int(std::sqrt(700.0 * double(jpeg.size()))) / 8 * 8;
    for (size_t at : {frame + 5, frame + 7}) {
        hugeJpeg[at] = uint8_t(side >> 8), hugeJpeg[at + 1] = uint8_t(side);
    }
    const std::vector<uint8_t> liarQoi = MakeQoi(1024, 1024, std::vector<uint32_t>(4, 0x123456));
    // Noise after a cut that leaves far more data missing than the noise could stand for.
    const std::vector<uint8_t> largeJpeg = MakeJpeg(256, 256, TestPixels(256, 256));
    const std::vector<uint8_t> kEnd = {0, 0, 0, 0, 0, 0, 0, 1};
    struct CutCase {
        const char* name;
        std::vector<uint8_t> file;
    };
    const CutCase kCases[] = {
        {"JPEG cut in half, its end mark put back", half(jpeg, {0xFF, 0xD9})},
        {"progressive JPEG cut in half, its end mark put back",
         half(progressiveJpeg, {0xFF, 0xD9})},
        {"JPEG cut in half, 3000 bytes of noise after", half(largeJpeg, noise)},
        {"JPEG whose header says twice its rows", tallJpeg},
        {"JPEG whose header says 700 pixels a byte", hugeJpeg},
        {"QOI cut in half, its end mark put back", half(qoi, kEnd)},
        {"QOI of 1024 x 1024 with 4 pixels of data", liarQoi},
        {"GIF cut in half, 600 zero bytes after", half(gif, std::vector<uint8_t>(600, 0))},
    };
    for (const CutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureImage image;
        Reason reason;
        EXPECT_FALSE(DecodePicture(c.file.data(), c.file.size(), &image, &reason));
        EXPECT_EQ(reason.text, kPictureCutShort);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// Inks as 0xCCMMYYKK; the screen shows (255 - C)(255 - K) / 255 and so on, as a print would.
TEST(PictureDecoders, ShowCmykAndYcckJpegsInTheirColours) {
    struct InkCase {
        const char* name;
        JpegInk ink;
        bool adobe;
    };
    const InkCase kCases[] = {
        {"CMYK, Adobe's inverted samples", JpegInk::Cmyk, true},
        {"CMYK, plain samples", JpegInk::Cmyk, false},
        {"YCCK, Adobe's inverted samples", JpegInk::Ycck, true},
    };
    const uint32_t kInks[] = {0xEFDECE00u, 0x00FF0040u, 0x3366CC80u, 0x00000000u, 0x000000FFu};
    for (const InkCase& c : kCases) {
        for (uint32_t inks : kInks) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(inks));
            const int side = 16;
            JpegOptions options;
            options.ink = c.ink;
            options.adobe = c.adobe;
            const std::vector<uint8_t> file =
                MakeJpeg(side, side, std::vector<uint32_t>(side * side, inks), options);
            PictureImage image;
            Reason reason;
            ASSERT_TRUE(DecodePicture(file.data(), file.size(), &image, &reason)) << reason.text;
            const uint32_t k = 255 - (inks & 0xFF);
            auto channel = [&](int shift) { return (255 - ((inks >> shift) & 0xFF)) * k / 255; };
            const uint32_t want = channel(24) << 16 | channel(16) << 8 | channel(8);
            EXPECT_LE(LargestDifference(image.pixels, std::vector<uint32_t>(side * side, want)), 6);
        }
    }
}

// A 24 x 16 picture of six 8 x 8 blocks, written with each EXIF orientation, is shown the way
// up the orientation says: each shown block holds the stored block the orientation maps to it.
TEST(PictureDecoders, TurnAJpegAsItsExifOrientationSays) {
    const int width = 24, height = 16, blocksX = 3, blocksY = 2;
    const std::vector<uint32_t> pixels = TestPixels(width, height, true);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        JpegOptions options;
        options.quality = 100;
        options.exifOrientation = orientation;
        const std::vector<uint8_t> file = MakeJpeg(width, height, pixels, options);
        PictureImage image;
        Reason reason;
        ASSERT_TRUE(DecodePicture(file.data(), file.size(), &image, &reason)) << reason.text;
        const bool swapped = orientation >= 5;
        ASSERT_EQ(image.width, swapped ? height : width);
        ASSERT_EQ(image.height, swapped ? width : height);
        const int shownX = swapped ? blocksY : blocksX, shownY = swapped ? blocksX : blocksY;
        for (int by = 0; by < shownY; ++by) {
            for (int bx = 0; bx < shownX; ++bx) {
                int sx = bx, sy = by;  // the stored block shown at (bx, by)
                switch (orientation) {
                case 2: sx = blocksX - 1 - bx; break;
                case 3: sx = blocksX - 1 - bx, sy = blocksY - 1 - by; break;
                case 4: sy = blocksY - 1 - by; break;
                case 5: sx = by, sy = bx; break;
                case 6: sx = by, sy = blocksY - 1 - bx; break;
                case 7: sx = blocksX - 1 - by, sy = blocksY - 1 - bx; break;
                case 8: sx = blocksX - 1 - by, sy = bx; break;
                default: break;
                }
                const uint32_t shown = image.pixels[size_t(by * 8 + 4) * image.width + bx * 8 + 4];
                const uint32_t stored = pixels[size_t(sy * 8 + 4) * width + sx * 8 + 4];
                EXPECT_LE(LargestDifference({shown}, {stored}), 8) << bx << "," << by;
            }
        }
    }
}

// The first frame where it lies on a canvas that starts transparent black.
TEST(PictureDecoders, ShowAnAnimatedWebpsFirstFrameOnItsCanvas) {
    const int width = 20, height = 12;
    const std::vector<uint32_t> first = TestPixels(width, height);
    const std::vector<uint32_t> second(size_t(width) * height, 0x00FF00);
    std::vector<uint32_t> small = TestPixels(6, 4);
    for (uint32_t& p : small) p |= 0xFF000000u;
    std::vector<uint32_t> placed(size_t(width) * height, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) placed[size_t(2 + y) * width + 4 + x] = small[y * 6 + x];
    }
    for (uint32_t& p : placed) p &= 0x00FFFFFFu;
    struct FrameCase {
        const char* name;
        std::vector<uint8_t> file;
        const std::vector<uint32_t>* want;
    };
    const FrameCase kCases[] = {
        {"two whole-canvas frames", MakeAnimatedWebp(width, height, first, second), &first},
        {"a 6 x 4 frame at 4, 2",
         MakeAnimatedWebp(width, height, {{4, 2, 6, 4, small, true}, {0, 0, 1, 1, {0}}}), &placed},
    };
    for (const FrameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureImage image;
        Reason reason;
        ASSERT_TRUE(DecodePicture(c.file.data(), c.file.size(), &image, &reason)) << reason.text;
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        EXPECT_EQ(image.pixels, *c.want);
    }
}
// The reason is the decoder's last error, not the warnings before it, and an empty file says it
// is empty.
TEST(PictureDecoders, GiveTheErrorThatEndedTheReadInOneShortLine) {
    PngOptions damaged;
    damaged.zTxtChunks = 300;
    damaged.zTxtBytes = 4096;
    damaged.damageTextData = true;
    damaged.damageIdatCrc = true;
    const std::vector<uint8_t> png = MakePng(30, 20, TestPixels(30, 20), damaged);
    PictureImage image;
    Reason reason;
    EXPECT_FALSE(DecodePicture(png.data(), png.size(), &image, &reason));
    EXPECT_EQ(reason.text, "PNG: IDAT: CRC error");

    const uint8_t nothing[1] = {};
    EXPECT_FALSE(DecodePicture(nothing, 0, &image, &reason));
    EXPECT_EQ(reason.text, "the file is empty");
}

// Each reader looks at the cancel flag before its pixels' first row, strip or piece.
TEST(PictureDecoders, GiveUpAReadOnceCancelled) {
    const std::vector<uint32_t> pixels = TestPixels(64, 48);
    std::atomic<bool> cancel{true};
    PictureLimits limits;
    limits.cancel = &cancel;
    for (const FormatCase& format : Formats()) {
        SCOPED_TRACE(format.name);
        const std::vector<uint8_t> file = format.make(64, 48, pixels);
        PictureImage image;
        Reason reason;
        EXPECT_FALSE(DecodePicture(file.data(), file.size(), &image, &reason, limits));
        EXPECT_EQ(reason.text, "given up");
    }
}

}  // namespace
