// SPDX-License-Identifier: MIT
// The fuzz target of the picture reader: any bytes go through DecodePicture with the limits the
// program itself reads its picture with, bitmaps to the program's own reader and the rest to
// libpng, libjpeg-turbo, libtiff, libwebp and SDL2_image. A decoded picture must keep within
// those limits and hold exactly width x height pixels, every one of which is read.
//
// An input that starts with "RLEX" is a short description of a long file instead, so that the
// fuzzer reaches the run-length files of a few hundred kilobytes that the limits accept (and
// that ask for up to a gigabyte of pixels) without mutating that many bytes: after the mark,
// pieces of a little-endian 16-bit count, an 8-bit length and that many bytes, each piece's
// bytes repeated count times, up to kExpandedBytes in all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/picture_reader.h"

namespace {

[[noreturn]] void FuzzFail(const char* what) {
    std::fprintf(stderr, "bmp fuzz target: %s\n", what);
    std::abort();
}

// Four times the longest run-length stream the limits let cover a whole picture.
constexpr size_t kExpandedBytes = size_t(1) << 20;
constexpr char kExpandMark[] = "RLEX";

std::vector<uint8_t> Expand(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    size_t at = sizeof kExpandMark - 1;
    while (at + 3 <= size && out.size() < kExpandedBytes) {
        const size_t count = size_t(data[at]) | size_t(data[at + 1]) << 8;
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        const uint8_t* piece = data + at + 3;
        at += 3 + length;
        for (size_t i = 0; i < count && length > 0 && out.size() < kExpandedBytes; ++i) {
            out.insert(out.end(), piece, piece + std::min(length, kExpandedBytes - out.size()));
        }
    }
    return out;
}

int Check(const uint8_t* data, size_t size) {
    const PictureLimits limits;
    PictureImage image;
    Reason reason;
    if (!DecodePicture(data, size, &image, &reason, limits)) {
        if (image.width != 0 || image.height != 0 || !image.pixels.empty())
            FuzzFail("a refused file left a picture behind");
        if (reason.text.empty()) FuzzFail("a refusal without a reason");
        return 0;
    }
    if (image.width <= 0 || image.height <= 0) FuzzFail("a decoded picture without area");
    if (image.width > limits.maxDimension || image.height > limits.maxDimension)
        FuzzFail("a decoded side over the limit");
    const uint64_t area = uint64_t(image.width) * uint64_t(image.height);
    if (area > limits.maxPixels) FuzzFail("a decoded picture over the pixel limit");
    if (image.pixels.size() != area) FuzzFail("pixel count is not width x height");
    // Reading every pixel lets the sanitizers see any that was never written or lies outside.
    uint32_t sum = 0;
    for (uint32_t pixel : image.pixels) {
        if (pixel > 0x00FFFFFFu) FuzzFail("a pixel with bits above 0x00RRGGBB");
        sum += pixel;
    }
    volatile uint32_t sink = sum;
    (void)sink;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t mark = sizeof kExpandMark - 1;
    if (size >= mark && std::memcmp(data, kExpandMark, mark) == 0) {
        // A copy of exactly the expanded length, so a read past its end reaches no other bytes.
        const std::vector<uint8_t> expanded = Expand(data, size);
        return Check(expanded.data(), expanded.size());
    }
    return Check(data, size);
}
