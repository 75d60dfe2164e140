// SPDX-License-Identifier: MIT
// TGA files read by the program itself, straight into the picture's pixels: colour-mapped (8-bit
// indices), true-colour (15, 16, 24 or 32 bits) and grey (8 bits) pictures, plain or run-length
// coded, in any of the four row and column orders. TGA has no mark, so bytes whose header is no
// TGA this reader takes are no picture it reads. Alpha is dropped. Standard C++ only.
#include <algorithm>

#include "platform/picture/decoders.h"

namespace {

constexpr size_t kTgaHeaderBytes = 18;
// A run-length packet covers at most 128 pixels in its count byte and one pixel.
constexpr uint64_t kTgaMostPixelsPerPacket = 128;
// How many pixels are decoded between looks at the cancel flag.
constexpr uint64_t kTgaPiece = uint64_t(1) << 20;

uint32_t TgaLittleEndian16(const uint8_t* at) { return uint32_t(at[1]) << 8 | at[0]; }

// One stored pixel of bytes (1 to 4) as 0x00RRGGBB; grey when there is one byte.
uint32_t TgaColour(const uint8_t* at, uint32_t bytes) {
    switch (bytes) {
    case 1: return uint32_t(at[0]) * 0x010101u;
    case 2: {
        const uint32_t v = TgaLittleEndian16(at);
        auto spread = [](uint32_t five) { return five << 3 | five >> 2; };
        return spread((v >> 10) & 31) << 16 | spread((v >> 5) & 31) << 8 | spread(v & 31);
    }
    default: return uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0];
    }
}

struct TgaLayout {
    uint32_t type;        // 1 colour-mapped, 2 true colour, 3 grey; plus 8 when run-length coded
    uint32_t pixelBytes;  // stored bytes a pixel (or an index)
    uint32_t mapBytes;    // bytes a colour-map entry
    uint32_t mapFirst, mapLength;
    size_t pixelsAt;  // where the pixels start, past the identifier and the colour map
};

// The layout of a header this reader takes; false for any other.
bool TgaReadLayout(const uint8_t* data, size_t size, TgaLayout* layout) {
    if (size < kTgaHeaderBytes || data[1] > 1) return false;
    const uint32_t type = data[2], depth = data[16], plain = type & 7;
    if ((type != plain && type != plain + 8) || plain < 1 || plain > 3) return false;
    layout->type = type;
    layout->pixelBytes = (depth + 7) / 8;
    layout->mapFirst = TgaLittleEndian16(data + 3);
    layout->mapLength = TgaLittleEndian16(data + 5);
    layout->mapBytes = (data[7] + 7u) / 8u;
    const bool mapped = plain == 1;
    if (mapped && (data[1] != 1 || depth != 8 || layout->mapBytes < 2 || layout->mapBytes > 4)) {
        return false;
    }
    if (plain == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (plain == 3 && depth != 8) return false;
    const size_t mapSize = data[1] ? size_t(layout->mapLength) * layout->mapBytes : 0;
    layout->pixelsAt = kTgaHeaderBytes + data[0] + mapSize;
    return true;
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits) {
    TgaLayout layout;
    const uint32_t width = size >= kTgaHeaderBytes ? TgaLittleEndian16(data + 12) : 0;
    const uint32_t height = size >= kTgaHeaderBytes ? TgaLittleEndian16(data + 14) : 0;
    if (!TgaReadLayout(data, size, &layout) || PictureSizeRefusal(width, height, size, limits)) {
        return ReasonSet(reason, "%s",
                         "not a picture this program reads (BMP, PNG, JPEG, TIFF, WebP, GIF, QOI "
                         "or TGA)");
    }
    if (layout.pixelsAt > size) return ReasonSet(reason, "%s", kPictureCutShort);
    const uint64_t count = uint64_t(width) * height;
    const bool runs = layout.type > 8;
    const uint64_t stored = size - layout.pixelsAt;
    // Whether the file can hold its pixels at all, told before their memory is taken.
    const uint64_t mostPixels = runs ? stored / (1 + layout.pixelBytes) * kTgaMostPixelsPerPacket
                                     : stored / layout.pixelBytes;
    if (count > mostPixels) return ReasonSet(reason, "%s", kPictureCutShort);

    std::vector<uint32_t> colours;
    if (layout.type % 8 == 1) {
        colours.assign(256, 0);
        const uint8_t* map = data + kTgaHeaderBytes + data[0];
        for (uint32_t i = 0; i < layout.mapLength && layout.mapFirst + i < 256; ++i)
            colours[layout.mapFirst + i] =
                TgaColour(map + size_t(i) * layout.mapBytes, std::min(layout.mapBytes, 3u));
    }
    PictureImage decoded;
    if (!PictureAllocate(&decoded, width, height, reason, limits)) return false;
    const bool topFirst = data[17] & 0x20, rightFirst = data[17] & 0x10;
    const uint32_t bytes = layout.pixelBytes;
    auto colour = [&](const uint8_t* at) {
        return colours.empty() ? TgaColour(at, std::min(bytes, 3u)) : colours[at[0]];
    };
    // Pixels go in the file's order to where its row and column order puts them.
    uint64_t column = 0, row = 0;
    uint32_t* line = nullptr;
    auto nextRow = [&] {
        line = &decoded.pixels[size_t(topFirst ? row : height - 1 - row) * width];
    };
    nextRow();
    auto put = [&](uint32_t rgb) {
        line[rightFirst ? width - 1 - column : column] = rgb;
        if (++column == width && ++row < height) {
            column = 0;
            nextRow();
        }
    };
    size_t at = layout.pixelsAt;
    uint64_t filled = 0, nextLook = 0;
    while (filled < count) {
        if (filled >= nextLook) {
            if (PictureCancelled(limits)) return ReasonSet(reason, "%s", "given up");
            nextLook = filled + kTgaPiece;
        }
        // A packet: a run of one pixel, or that many pixels stored; a plain file is read in
        // packets of a piece.
        uint64_t length = std::min(count - filled, kTgaPiece);
        bool repeated = false;
        if (runs) {
            if (at >= size) return ReasonSet(reason, "%s", kPictureCutShort);
            length = std::min<uint64_t>((data[at] & 0x7Fu) + 1, count - filled);
            repeated = data[at] & 0x80;
            ++at;
        }
        const uint64_t need = repeated ? bytes : length * bytes;
        if (need > size - at) return ReasonSet(reason, "%s", kPictureCutShort);
        if (repeated) {
            const uint32_t rgb = colour(data + at);
            for (uint64_t i = 0; i < length; ++i) put(rgb);
        } else {
            for (uint64_t i = 0; i < length; ++i) put(colour(data + at + i * bytes));
        }
        at += need;
        filled += length;
    }
    *image = std::move(decoded);
    return true;
}
