// SPDX-License-Identifier: MIT
// The picture size a file's header gives, so that a picture over the limits is refused before
// any decoder allocates its pixels, and the memory one needed can be said. Pure: it reads only
// the buffer it is given, every read bounded by its size.
#include <cstring>

#include "platform/picture/picture_reader.h"

namespace {

uint32_t BigEndian16(const uint8_t* at) { return uint32_t(at[0]) << 8 | at[1]; }
uint32_t BigEndian32(const uint8_t* at) { return BigEndian16(at) << 16 | BigEndian16(at + 2); }
uint32_t LittleEndian16(const uint8_t* at) { return uint32_t(at[1]) << 8 | at[0]; }
uint32_t LittleEndian24(const uint8_t* at) { return uint32_t(at[2]) << 16 | LittleEndian16(at); }
uint32_t LittleEndian32(const uint8_t* at) {
    return LittleEndian16(at + 2) << 16 | LittleEndian16(at);
}

bool StartsWith(const uint8_t* data, size_t size, const char* mark, size_t length) {
    return size >= length && std::memcmp(data, mark, length) == 0;
}

bool Found(uint32_t w, uint32_t h, int64_t* width, int64_t* height) {
    *width = w;
    *height = h;
    return true;
}

// The first frame-header (SOF) marker's size; the segments before it are skipped by length.
bool PeekJpeg(const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        const size_t length = BigEndian16(data + at + 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > size) return false;
            return Found(BigEndian16(data + at + 7), BigEndian16(data + at + 5), width, height);
        }
        if (marker == 0xDA || length < 2) return false;  // scan data before any frame header
        at += 2 + length;
    }
    return false;
}

// The first image descriptor's size (what the first frame is decoded at), past the extension
// blocks and colour tables before it.
bool PeekGif(const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
    if (size < 13) return false;
    size_t at = 13;
    if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
    while (at < size) {
        if (data[at] == 0x2C) {
            if (at + 9 > size) return false;
            return Found(LittleEndian16(data + at + 5), LittleEndian16(data + at + 7), width,
                         height);
        }
        if (data[at] != 0x21 || at + 2 > size) return false;  // the trailer, or not a GIF
        at += 2;
        while (at < size && data[at] != 0) at += 1 + size_t(data[at]);
        ++at;
    }
    return false;
}

bool PeekWebp(const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
    if (size < 30 || std::memcmp(data + 8, "WEBP", 4) != 0) return false;
    const uint8_t* chunk = data + 12;
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        return Found(LittleEndian24(chunk + 12) + 1, LittleEndian24(chunk + 15) + 1, width, height);
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0 && chunk[8] == 0x2F) {
        const uint32_t bits = LittleEndian32(chunk + 9);
        return Found((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, width, height);
    }
    if (std::memcmp(chunk, "VP8 ", 4) == 0 && chunk[11] == 0x9D && chunk[12] == 0x01 &&
        chunk[13] == 0x2A) {
        return Found(LittleEndian16(chunk + 14) & 0x3FFF, LittleEndian16(chunk + 16) & 0x3FFF,
                     width, height);
    }
    return false;
}

// ImageWidth (256) and ImageLength (257) of the first directory; BigTIFF is not looked into.
bool PeekTiff(const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
    if (size < 8) return false;
    const bool little = data[0] == 'I';
    auto u16 = [&](size_t at) {
        return little ? LittleEndian16(data + at) : BigEndian16(data + at);
    };
    auto u32 = [&](size_t at) {
        return little ? LittleEndian32(data + at) : BigEndian32(data + at);
    };
    if (u16(2) != 42) return false;
    const size_t directory = u32(4);
    if (directory > size || size - directory < 2) return false;
    const size_t entries = u16(directory);
    int64_t found[2] = {-1, -1};
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = directory + 2 + 12 * i;
        if (at + 12 > size) break;
        const uint32_t tag = u16(at);
        const uint32_t type = u16(at + 2);
        if ((tag != 256 && tag != 257) || (type != 3 && type != 4)) continue;
        found[tag - 256] = type == 3 ? u16(at + 8) : u32(at + 8);
    }
    if (found[0] < 0 || found[1] < 0) return false;
    *width = found[0];
    *height = found[1];
    return true;
}

// Past the entropy-coded data that starts at at: to the next marker that is neither a stuffed
// zero, a restart nor a fill byte.
size_t SkipEntropyCoded(const uint8_t* data, size_t size, size_t at) {
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t next = data[at + 1];
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
            at += next == 0xFF ? 1 : 2;
            continue;
        }
        return at;
    }
    return size;
}

}  // namespace

size_t CountJpegScans(const uint8_t* data, size_t size, size_t stopAfter) {
    if (!data || !StartsWith(data, size, "\xFF\xD8", 2)) return 0;
    size_t scans = 0;
    size_t at = 2;
    while (at + 4 <= size && scans <= stopAfter) {
        if (data[at] != 0xFF) return scans;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return scans;                            // the end mark
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        const size_t length = BigEndian16(data + at + 2);
        if (length < 2) return scans;
        at += 2 + length;
        if (marker == 0xDA) {
            ++scans;
            at = SkipEntropyCoded(data, size, at);
        }
    }
    return scans;
}

bool PeekPictureSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
    *width = 0;
    *height = 0;
    if (!data) return false;
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) {
        if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
        return Found(BigEndian32(data + 16), BigEndian32(data + 20), width, height);
    }
    if (StartsWith(data, size, "BM", 2)) {
        if (size < 26) return false;
        if (LittleEndian32(data + 14) == 12) {  // OS/2 1.x: 16-bit sizes
            return Found(LittleEndian16(data + 18), LittleEndian16(data + 20), width, height);
        }
        const int32_t rows = int32_t(LittleEndian32(data + 22));  // negative: top row first
        return Found(LittleEndian32(data + 18), uint32_t(rows < 0 ? -int64_t(rows) : rows), width,
                     height);
    }
    if (StartsWith(data, size, "\xFF\xD8", 2)) return PeekJpeg(data, size, width, height);
    if (StartsWith(data, size, "GIF8", 4)) return PeekGif(data, size, width, height);
    if (StartsWith(data, size, "RIFF", 4)) return PeekWebp(data, size, width, height);
    if (StartsWith(data, size, "II", 2) || StartsWith(data, size, "MM", 2)) {
        return PeekTiff(data, size, width, height);
    }
    if (StartsWith(data, size, "qoif", 4)) {
        if (size < 12) return false;
        return Found(BigEndian32(data + 4), BigEndian32(data + 8), width, height);
    }
    // TGA has no mark; only its header's place tells its size.
    if (size >= 18)
        return Found(LittleEndian16(data + 12), LittleEndian16(data + 14), width, height);
    return false;
}
