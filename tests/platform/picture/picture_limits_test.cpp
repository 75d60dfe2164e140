// SPDX-License-Identifier: MIT
// The picture readers' limits, through DecodePicture on files the tests' own writers make: a
// file whose read would take its time by its count of scans, chunks or codes rather than its
// pixels, the memory a hostile file may take, and memory that runs out, said in one line.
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

}  // namespace
