// SPDX-License-Identifier: MIT
// The readers of the formats other than bitmaps, through DecodePicture, on files the tests'
// own writers make: what each shows, the one rule for a file cut short, colours and
// orientation of JPEGs, an animation's first frame, the limits at the size the decoder reads,
// the memory a hostile file may take, a read given up, and the words of a refusal.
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
#include "tests/support/picture_writer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A picture whose every pixel differs from its neighbours, in blocks of 8 x 8 of one colour
// where lossy = true (so that JPEG keeps them).
std::vector<uint32_t> TestPixels(int width, int height, bool lossy = false) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t i = lossy ? uint32_t((y / 8) * 16 + x / 8) : uint32_t(y * width + x);
            pixels.push_back((i * 0x3F1D27u + 0x102030u) & 0xFFFFFFu);
        }
    }
    return pixels;
}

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

struct FormatCase {
    const char* name;
    std::function<std::vector<uint8_t>(int, int, const std::vector<uint32_t>&)> make;
    int tolerance;  // 0: exact
};

const std::vector<FormatCase>& Formats() {
    static const std::vector<FormatCase> kFormats = {
        {"PNG", [](int w, int h, const auto& p) { return MakePng(w, h, p); }, 0},
        {"interlaced PNG",
         [](int w, int h, const auto& p) {
             PngOptions o;
             o.interlaced = true;
             return MakePng(w, h, p, o);
         },
         0},
        {"JPEG", [](int w, int h, const auto& p) { return MakeJpeg(w, h, p); }, 12},
        {"progressive JPEG",
         [](int w, int h, const auto& p) {
             JpegOptions o;
             o.progressive = true;
             return MakeJpeg(w, h, p, o);
         },
         12},
        {"TIFF", [](int w, int h, const auto& p) { return MakeTiff(w, h, p); }, 0},
        {"deflated TIFF",
         [](int w, int h, const auto& p) {
             TiffOptions o;
             o.compression = COMPRESSION_ADOBE_DEFLATE;
             return MakeTiff(w, h, p, o);
         },
         0},
        {"WebP", [](int w, int h, const auto& p) { return MakeWebp(w, h, p); }, 0},
        {"GIF", [](int w, int h, const auto& p) { return MakeGif(w, h, p); }, 0},
        {"QOI", [](int w, int h, const auto& p) { return MakeQoi(w, h, p); }, 0},
        {"TGA", [](int w, int h, const auto& p) { return MakeTga(w, h, p); }, 0},
    };
    return kFormats;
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

// A field of /proc/self/status, in kilobytes.
long StatusKilobytes(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = 0;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            kilobytes = std::atol(line + std::strlen(field));
        }
    }
    if (status) std::fclose(status);
    return kilobytes;
}

// The peak resident memory a decode adds, in megabytes, measured in a child process so that
// nothing before it counts; -1 when the child did not end on its own.
int DecodePeakMegabytes(const std::vector<uint8_t>& file, const PictureLimits& limits,
                        bool* accepted) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);  // a decode that runs away ends the child, not the test run
        // The child's peak starts as its parent's: the memory the parent freed is given back (or
        // the decode would reuse those pages, resident already) and the peak set back to what
        // the child holds now (5 to clear_refs), so that only the decode's own memory counts.
        malloc_trim(0);
        FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0) _exit(3);
        const long before = StatusKilobytes("VmRSS:");
        PictureImage image;
        Reason reason;
        const char verdict = DecodePicture(file.data(), file.size(), &image, &reason, limits);
        const long grown = (StatusKilobytes("VmHWM:") - before) / 1024;
        const char out[2] = {verdict, char(std::min(grown, 127L))};
        (void)!write(pipeEnds[1], out, 2);
        _exit(0);
    }
    close(pipeEnds[1]);
    char in[2] = {0, -1};
    const bool got = read(pipeEnds[0], in, 2) == 2;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *accepted = in[0] != 0;
    return got ? in[1] : -1;
}

// libjpeg decodes every scan over the whole picture: a file of many scans is refused once past
// the limit, before the time they would take (a 1 MB file of 4096 x 4096 holds some 25000).
TEST(PictureDecoders, RefuseAJpegOfMoreScansThanAnyRealPicture) {
    struct ScanCase {
        int side, scans;  // the scans after the first (DC) one
        bool shown;
    };
    const ScanCase kCases[] = {{128, 99, true}, {128, 100, false}, {4096, 25000, false}};
    for (const ScanCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.side) + " with " + std::to_string(c.scans) + " scans");
        const std::vector<uint8_t> file = MakeScanBombJpeg(c.side, c.scans);
        const auto start = std::chrono::steady_clock::now();
        bool accepted = false;
        ASSERT_GE(DecodePeakMegabytes(file, PictureLimits(), &accepted), 0) << "did not end";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(accepted, c.shown);
        if (c.shown) continue;
        PictureImage image;
        Reason reason;
        EXPECT_FALSE(DecodePicture(file.data(), file.size(), &image, &reason));
        EXPECT_EQ(reason.text, "JPEG: more scans than any real picture has (over 100)");
    }
}

// Files whose read would take its time by their count of something rather than by their
// pixels: a PNG's chunks before its pixels, a GIF's clear codes. Each is refused in one line.
TEST(PictureDecoders, RefuseFilesThatWouldTakeTimeOutOfProportionToTheirPixels) {
    std::vector<uint8_t> gammas = MakePng(16, 16, TestPixels(16, 16));
    const std::vector<uint8_t> gamma = {0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0, 0xB1, 0x8F};
    std::vector<uint8_t> many;
    for (int i = 0; i < 2000; ++i) {
        many.insert(many.end(), gamma.begin(), gamma.end());
        const uint32_t crc = PngCrc(gamma.data() + 4, 8);
        many.insert(many.end(),
                    {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    }
    gammas.insert(gammas.begin() + 33, many.begin(), many.end());  // after IHDR
    // A 16 x 16 GIF whose LZW data is 100000 clear codes (9 bits each) before its pixels.
    std::vector<uint8_t> clears = MakeGif(16, 16, std::vector<uint32_t>(256, 0x102030));
    const size_t data = 13 + 768 + 10 + 1;
    std::vector<uint8_t> codes;
    uint32_t held = 0, bits = 0;
    for (int i = 0; i < 100000; ++i) {
        held |= 256u << bits;
        for (bits += 9; bits >= 8; bits -= 8, held >>= 8) codes.push_back(uint8_t(held));
    }
    std::vector<uint8_t> blocks;
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), codes.begin() + long(at), codes.begin() + long(at + n));
    }
    clears.insert(clears.begin() + long(data), blocks.begin(), blocks.end());
    struct TimeCase {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    const TimeCase kCases[] = {
        {"a PNG with 2000 gAMA chunks", gammas, "PNG: more chunks than any real picture has"},
        {"a GIF of 100000 clear codes", clears, "GIF: damaged LZW data"},
    };
    for (const TimeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureImage image;
        Reason reason;
        EXPECT_FALSE(DecodePicture(c.file.data(), c.file.size(), &image, &reason));
        EXPECT_EQ(reason.text, c.reason);
    }
}

// Whatever a file's chunks or tags say, a decode takes little more than the pixels it shows:
// zTXt chunks inflating to gigabytes are skipped, and a TIFF over the limits at the size libtiff
// reads (its width a signed LONG, which a look at the header alone would not take) is refused
// before its pixels are allocated.
TEST(PictureDecoders, TakeNoMoreMemoryThanThePictureWhateverTheFileSays) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory would be counted";
    PngOptions text;
    text.zTxtChunks = 40;
    text.zTxtBytes = size_t(8) << 20;
    const std::vector<uint8_t> textPng = MakePng(300, 200, TestPixels(300, 200), text);

    TiffOptions deflate;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    deflate.rowsPerStrip = 64;
    std::vector<uint8_t> signedTiff =
        MakeTiff(4096, 4096, std::vector<uint32_t>(4096 * 4096, 0x336699), deflate);
    for (uint16_t tag : {256, 257}) {
        const size_t entry = TiffEntryOf(signedTiff, tag);
        ASSERT_NE(entry, 0u);
        const uint32_t value = signedTiff[entry + 2] == 3
                                   ? uint32_t(signedTiff[entry + 8] | signedTiff[entry + 9] << 8)
                                   : uint32_t(signedTiff[entry + 8] | signedTiff[entry + 9] << 8 |
                                              signedTiff[entry + 10] << 16);
        signedTiff[entry + 2] = 9;  // SLONG
        for (int i = 0; i < 4; ++i) signedTiff[entry + 8 + i] = uint8_t(value >> (8 * i));
    }
    PictureLimits small;
    small.maxPixels = uint64_t(1) << 20;
    // 2048 x 2048 pictures (16 MB of pixels) read into their own pixels once: a quarter turn,
    // the program's own readers; and a progressive JPEG refused where its coefficients and
    // pixels together would pass 1.3 times the largest picture.
    const int side = 2048;
    const std::vector<uint32_t> pixels = TestPixels(side, side, true);
    JpegOptions turned;
    turned.exifOrientation = 6;
    const std::vector<uint8_t> turnedJpeg = MakeJpeg(side, side, pixels, turned);
    JpegOptions progressive;
    progressive.progressive = true;
    const std::vector<uint8_t> progressiveJpeg = MakeJpeg(side, side, pixels, progressive);
    // 300 APP1 segments of 64 KB each (19 MB) before a small picture's frame.
    std::vector<uint8_t> markedJpeg = MakeJpeg(64, 64, TestPixels(64, 64));
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0xFF, 0xFF};
    segment.resize(65537, 'x');
    for (int i = 0; i < 300; ++i) {
        markedJpeg.insert(markedJpeg.begin() + 2, segment.begin(), segment.end());
    }
    PictureLimits fourMillion;
    fourMillion.maxPixels = uint64_t(side) * side;
    const std::vector<uint8_t> qoi = MakeQoi(side, side, pixels);
    const std::vector<uint8_t> tga = MakeTga(side, side, pixels);
    const std::vector<uint8_t> gif = MakeGif(side, side, pixels);
    // A 1024 x 1024 canvas (4 MB) of one 1 x 1 frame.
    const std::vector<uint8_t> sparseWebp =
        MakeAnimatedWebp(1024, 1024, {{0, 0, 1, 1, {0xFF102030u}}});
    // A 16 x 16 picture in one tile of 4096 x 4096 (48 MB of samples).
    TiffOptions tile;
    tile.compression = COMPRESSION_ADOBE_DEFLATE;
    tile.tileSide = 4096;
    const std::vector<uint8_t> tileBomb = MakeTiff(16, 16, TestPixels(16, 16), tile);

    struct MemoryCase {
        const char* name;
        const std::vector<uint8_t>* file;
        PictureLimits limits;
        bool accepted;
        int mostMegabytes;
    };
    const MemoryCase kCases[] = {
        {"a PNG with 320 MB of zTXt", &textPng, PictureLimits(), true, 16},
        {"a 4096 x 4096 TIFF, sizes as SLONG, 1 M pixels allowed", &signedTiff, small, false, 16},
        {"a JPEG turned a quarter by its EXIF orientation", &turnedJpeg, PictureLimits(), true, 22},
        {"a progressive JPEG, 4 M pixels allowed", &progressiveJpeg, fourMillion, false, 4},
        {"a JPEG with 19 MB of APP1 segments", &markedJpeg, PictureLimits(), true, 2},
        {"a QOI", &qoi, PictureLimits(), true, 21},
        {"a TGA", &tga, PictureLimits(), true, 21},
        {"a GIF", &gif, PictureLimits(), true, 21},
        {"an animated WebP, one 1 x 1 frame", &sparseWebp, PictureLimits(), true, 6},
        {"a TIFF of 16 x 16 in a 4096 x 4096 tile", &tileBomb, PictureLimits(), false, 4},
    };
    for (const MemoryCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file->empty());
        bool accepted = false;
        const int megabytes = DecodePeakMegabytes(*c.file, c.limits, &accepted);
        ASSERT_GE(megabytes, 0) << "the decode did not end";
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_LE(megabytes, c.mostMegabytes);
    }
}

// Memory that runs out is a refusal saying how much the picture needed, in the program's own
// words whichever reader found it out, not an exception or the library's complaint.
TEST(PictureDecoders, SayHowMuchMemoryAPictureNeededWhenThereIsNotThatMuch) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const int side = 9000;  // 309 MB of pixels
    const std::vector<uint8_t> png =
        MakePng(side, side, std::vector<uint32_t>(size_t(side) * side, 0x204060));
    // Files of one colour in runs, and an animation's canvas with one pixel of frame, padded
    // with a chunk of its own to as many bytes as the limits ask of a picture this large.
    std::vector<uint8_t> qoi = {'q', 'o', 'i', 'f', 0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28, 3, 0};
    qoi.insert(qoi.end(), size_t(side) * side / 62 + 1, 0xFD);
    qoi.insert(qoi.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    std::vector<uint8_t> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    AppendSize16(tga, side, side);
    tga.insert(tga.end(), {24, 0x20});
    for (size_t i = 0; i < size_t(side) * side / 128 + 1; ++i) {
        tga.insert(tga.end(), {0xFF, 0x60, 0x40, 0x20});
    }
    std::vector<uint8_t> webp = MakeAnimatedWebp(side, side, {{0, 0, 1, 1, {0xFF102030u}}});
    const uint32_t padding = 100000;
    webp.insert(webp.end(), {'X', 'P', 'A', 'D', uint8_t(padding), uint8_t(padding >> 8),
                             uint8_t(padding >> 16), 0});
    webp.resize(webp.size() + padding, 0);
    const uint32_t riff = uint32_t(webp.size() - 8);
    for (int i = 0; i < 4; ++i) webp[4 + i] = uint8_t(riff >> (8 * i));
    struct MemoryCase {
        const char* name;
        const std::vector<uint8_t>* file;
    };
    const MemoryCase kCases[] = {
        {"PNG", &png}, {"QOI", &qoi}, {"TGA", &tga}, {"animated WebP", &webp}};
    for (const MemoryCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file->empty());
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        const pid_t child = fork();
        if (child == 0) {
            rlimit space{};
            getrlimit(RLIMIT_AS, &space);
            // Room for what the process holds now and some 150 MB more, not for the pixels.
            FILE* status = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (!status || std::fscanf(status, "%lu", &pages) != 1) _exit(3);
            std::fclose(status);
            space.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(150) << 20);
            setrlimit(RLIMIT_AS, &space);
            PictureImage image;
            Reason reason;
            DecodePicture(c.file->data(), c.file->size(), &image, &reason);
            (void)!write(answer[1], reason.text.data(), std::min<size_t>(reason.text.size(), 200));
            _exit(0);
        }
        close(answer[1]);
        char words[256] = {};
        (void)!read(answer[0], words, sizeof words - 1);
        close(answer[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the decode ended with signal " << WTERMSIG(status);
        EXPECT_EQ(std::string(words), std::string(kPictureOutOfMemory) + " (309 MB)");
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
