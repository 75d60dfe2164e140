// SPDX-License-Identifier: MIT
// GIF files read by the program itself: the first frame, at its own size, its LZW codes
// expanded straight into the picture's pixels through its colour table (a transparent index
// shows the table's colour, as alpha is dropped everywhere). Extension blocks are skipped by
// their lengths. A stream whose codes end before the frame is filled is cut short, whatever
// padding follows. Standard C++ only.
#include <algorithm>
#include <cstring>

#include "platform/picture/decoders.h"

namespace {

constexpr int kGifMostCodeBits = 12;
constexpr uint32_t kGifMostCodes = 1u << kGifMostCodeBits;
// How many pixels are expanded between looks at the cancel flag.
constexpr uint64_t kGifPiece = uint64_t(1) << 20;

uint32_t GifLittleEndian16(const uint8_t* at) { return uint32_t(at[1]) << 8 | at[0]; }

// The LZW data's bytes, read across its sub-blocks; More() is false once they end, at the
// empty block or the file's end.
struct GifBlocks {
    const uint8_t* data;
    size_t size, at, left;  // left: bytes still in the current sub-block
    bool More() {
        while (left == 0) {
            if (at >= size || data[at] == 0) return false;
            left = data[at++];
            if (left > size - at) left = size - at;
        }
        return true;
    }
    uint8_t Next() {
        --left;
        return data[at++];
    }
};

// Where frame row i of an interlaced GIF goes: every 8th row from 0, from 4, every 4th from 2,
// every 2nd from 1.
uint32_t GifInterlacedRow(uint32_t i, uint32_t height) {
    const uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
    if (i < pass1) return i * 8;
    i -= pass1;
    if (i < pass2) return 4 + i * 8;
    i -= pass2;
    if (i < pass3) return 2 + i * 4;
    return 1 + (i - pass3) * 2;
}

// Skips a run of sub-blocks up to and past their empty block; false when the file ends first.
bool GifSkipBlocks(const uint8_t* data, size_t size, size_t* at) {
    while (*at < size && data[*at] != 0) *at += 1 + size_t(data[*at]);
    if (*at >= size) return false;
    ++*at;
    return true;
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits) {
    if (size < 13) return ReasonSet(reason, "%s", kPictureCutShort);
    uint32_t colours[256] = {};
    auto readTable = [&](size_t at, uint8_t flags) {
        const size_t entries = size_t(2) << (flags & 7);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* c = data + at + 3 * i;
            colours[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
        return at + 3 * entries;
    };
    size_t at = 13;
    const bool global = data[10] & 0x80;
    if (global) {
        if (3 * (size_t(2) << (data[10] & 7)) > size - at) {
            return ReasonSet(reason, "%s", kPictureCutShort);
        }
        at = readTable(at, data[10]);
    }
    while (at < size && data[at] == 0x21) {  // an extension: its label, then sub-blocks
        at += 2;
        if (!GifSkipBlocks(data, size, &at)) return ReasonSet(reason, "%s", kPictureCutShort);
    }
    if (at >= size) return ReasonSet(reason, "%s", kPictureCutShort);
    if (data[at] != 0x2C) return PictureRefuse(reason, "GIF", "no frame in the file");
    if (size - at < 11) return ReasonSet(reason, "%s", kPictureCutShort);
    const uint32_t width = GifLittleEndian16(data + at + 5);
    const uint32_t height = GifLittleEndian16(data + at + 7);
    const uint8_t flags = data[at + 9];
    at += 10;
    if (const char* refusal = PictureSizeRefusal(width, height, size, limits)) {
        return ReasonSet(reason, "%s", refusal);
    }
    if (flags & 0x80) {
        if (3 * (size_t(2) << (flags & 7)) >= size - at) {
            return ReasonSet(reason, "%s", kPictureCutShort);
        }
        at = readTable(at, flags);
    } else if (!global) {
        return PictureRefuse(reason, "GIF", "no colour table");
    }
    if (at >= size) return ReasonSet(reason, "%s", kPictureCutShort);
    const uint32_t rootBits = data[at++];
    if (rootBits < 2 || rootBits > 8) return PictureRefuse(reason, "GIF", "damaged LZW data");

    PictureImage decoded;
    if (!PictureAllocate(&decoded, width, height, reason, limits)) return false;
    const bool interlaced = flags & 0x40;
    const uint64_t count = uint64_t(width) * height;
    uint64_t filled = 0, nextLook = 0;
    uint32_t column = 0, row = 0;
    uint32_t* line = decoded.pixels.data();
    auto put = [&](uint8_t index) {
        line[column] = colours[index];
        ++filled;
        if (++column == width && filled < count) {
            column = 0;
            ++row;
            line =
                &decoded.pixels[size_t(interlaced ? GifInterlacedRow(row, height) : row) * width];
        }
    };

    // The code table: each code is its prefix code's string and one more index.
    static_assert(kGifMostCodes <= 4096);
    uint16_t prefix[kGifMostCodes];
    uint8_t suffix[kGifMostCodes], first[kGifMostCodes], stack[kGifMostCodes];
    const uint32_t clear = 1u << rootBits, end = clear + 1;
    for (uint32_t i = 0; i < clear; ++i) suffix[i] = first[i] = uint8_t(i);
    uint32_t bits = rootBits + 1, next = end + 1, previous = kGifMostCodes;
    GifBlocks blocks = {data, size, at, 0};
    uint32_t held = 0, heldBits = 0;
    // A clear code gives no pixel: more of them than pixels (and a few) are no real stream, and
    // would let the time a read takes grow with the file rather than the picture.
    uint64_t clears = 0;
    while (filled < count) {
        if (filled >= nextLook) {
            if (PictureCancelled(limits)) return ReasonSet(reason, "%s", "given up");
            nextLook = filled + kGifPiece;
        }
        while (heldBits < bits && blocks.More()) {
            held |= uint32_t(blocks.Next()) << heldBits;
            heldBits += 8;
        }
        if (heldBits < bits) return ReasonSet(reason, "%s", kPictureCutShort);
        const uint32_t code = held & ((1u << bits) - 1);
        held >>= bits;
        heldBits -= bits;
        if (code == clear) {
            if (++clears > filled + 1024) return PictureRefuse(reason, "GIF", "damaged LZW data");
            bits = rootBits + 1;
            next = end + 1;
            previous = kGifMostCodes;
            continue;
        }
        if (code == end) return ReasonSet(reason, "%s", kPictureCutShort);
        if (previous == kGifMostCodes) {  // the first code after a clear: one index
            if (code >= clear) return PictureRefuse(reason, "GIF", "damaged LZW data");
            put(uint8_t(code));
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kGifMostCodes)) {
            return PictureRefuse(reason, "GIF", "damaged LZW data");
        }
        // A code not yet in the table is the previous string and its own first index.
        const uint8_t head = code == next ? first[previous] : first[code];
        if (next < kGifMostCodes) {
            prefix[next] = uint16_t(previous);
            suffix[next] = head;
            first[next] = first[previous];
            ++next;
            if (next == (1u << bits) && bits < kGifMostCodeBits) ++bits;
        }
        size_t depth = 0;
        uint32_t c = code;
        for (; c >= clear; c = prefix[c]) stack[depth++] = suffix[c];
        stack[depth++] = uint8_t(c);
        while (depth > 0 && filled < count) put(stack[--depth]);
        previous = code;
    }
    *image = std::move(decoded);
    return true;
}
