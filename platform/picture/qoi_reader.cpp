// SPDX-License-Identifier: MIT
// QOI files read by the program itself, straight into the picture's pixels: the format is a
// 14-byte header, a stream of one- to five-byte operations and an end mark of seven zeros and a
// one. Alpha is dropped. Standard C++ only.
#include <algorithm>
#include <cstring>

#include "platform/picture/decoders.h"

namespace {

constexpr size_t kQoiHeaderBytes = 14;
constexpr uint8_t kQoiEnd[8] = {0, 0, 0, 0, 0, 0, 0, 1};
// The longest run one byte codes: no file holds more pixels a byte of its stream.
constexpr uint64_t kQoiMostPixelsPerByte = 62;
// How many pixels are decoded between looks at the cancel flag.
constexpr size_t kQoiPiece = size_t(1) << 20;

uint32_t QoiBigEndian32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

struct QoiPixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    uint32_t Rgb() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
    size_t Hash() const { return (r * 3u + g * 5u + b * 7u + a * 11u) % 64u; }
};

}  // namespace

bool DecodeQoi(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits) {
    if (size < kQoiHeaderBytes) return ReasonSet(reason, "%s", kPictureCutShort);
    const uint32_t width = QoiBigEndian32(data + 4), height = QoiBigEndian32(data + 8);
    if (const char* refusal = PictureSizeRefusal(width, height, size, limits)) {
        return ReasonSet(reason, "%s", refusal);
    }
    if (data[12] != 3 && data[12] != 4) return PictureRefuse(reason, "QOI", "not 3 or 4 channels");
    // The stream stops at the end mark, or at the end of the file where there is none; the
    // pixels must all be in it, whatever follows.
    const bool marked =
        size >= kQoiHeaderBytes + 8 && std::memcmp(data + size - 8, kQoiEnd, 8) == 0;
    const size_t end = marked ? size - 8 : size;
    const uint64_t count = uint64_t(width) * height;
    if (count / kQoiMostPixelsPerByte > end - kQoiHeaderBytes) {
        return ReasonSet(reason, "%s", kPictureCutShort);
    }
    PictureImage decoded;
    if (!PictureAllocate(&decoded, width, height, reason, limits)) return false;
    uint32_t* out = decoded.pixels.data();
    QoiPixel seen[64] = {};
    for (QoiPixel& p : seen) p.a = 0;
    QoiPixel pixel;
    size_t at = kQoiHeaderBytes;
    uint64_t filled = 0, nextLook = 0;
    while (filled < count) {
        if (filled >= nextLook) {
            if (PictureCancelled(limits)) return ReasonSet(reason, "%s", "given up");
            nextLook = filled + kQoiPiece;
        }
        if (at >= end) return ReasonSet(reason, "%s", kPictureCutShort);
        const uint8_t op = data[at];
        uint64_t run = 1;
        if (op == 0xFE || op == 0xFF) {
            const size_t length = op == 0xFE ? 4 : 5;
            if (end - at < length) return ReasonSet(reason, "%s", kPictureCutShort);
            pixel.r = data[at + 1], pixel.g = data[at + 2], pixel.b = data[at + 3];
            if (op == 0xFF) pixel.a = data[at + 4];
            at += length;
        } else if ((op >> 6) == 0) {
            pixel = seen[op];
            ++at;
        } else if ((op >> 6) == 1) {
            pixel.r = uint8_t(pixel.r + ((op >> 4) & 3) - 2);
            pixel.g = uint8_t(pixel.g + ((op >> 2) & 3) - 2);
            pixel.b = uint8_t(pixel.b + (op & 3) - 2);
            ++at;
        } else if ((op >> 6) == 2) {
            if (end - at < 2) return ReasonSet(reason, "%s", kPictureCutShort);
            const int green = (op & 0x3F) - 32;
            const uint8_t next = data[at + 1];
            pixel.r = uint8_t(pixel.r + green + (next >> 4) - 8);
            pixel.g = uint8_t(pixel.g + green);
            pixel.b = uint8_t(pixel.b + green + (next & 15) - 8);
            at += 2;
        } else {
            run = (op & 0x3F) + 1;
            ++at;
        }
        seen[pixel.Hash()] = pixel;
        const uint32_t rgb = pixel.Rgb();
        for (const uint64_t last = std::min(count, filled + run); filled < last;) {
            out[filled++] = rgb;
        }
    }
    *image = std::move(decoded);
    return true;
}
