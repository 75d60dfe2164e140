// SPDX-License-Identifier: MIT
// The Windows bitmap file reader: file and info headers, palettes, uncompressed rows of 1 to 32
// bits, bit-field masks and the two run-length codings, into 0x00RRGGBB pixels. Pure: it reads
// only the buffer it is given.
#include "platform/picture/bmp_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/picture/decoders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Compression codes of the info header.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Header sizes: the file header, then the info headers this reader takes.
constexpr size_t FileHeaderBytes = 14;
constexpr uint32_t CoreHeaderBytes = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr uint32_t InfoHeaderBytes = 40;
constexpr uint32_t V4HeaderBytes = 108;
constexpr uint32_t V5HeaderBytes = 124;

uint16_t ReadU16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
uint32_t ReadU32(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) |
           (uint32_t(at[3]) << 24);
}

// One colour channel given by a mask: where it sits in the pixel and how to bring it to 8 bits.
struct BmpChannel {
    uint32_t mask = 0;
    int shift = 0;  // position of the mask's lowest bit
    int bits = 0;   // width of the mask; 0 means the channel reads as 0
};

// Splits a mask into position and width; false when its bits are not one contiguous run.
bool BmpMakeChannel(uint32_t mask, BmpChannel* channel) {
    *channel = BmpChannel();
    if (mask == 0) return true;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint64_t run = uint64_t(mask) >> shift;
    if ((run & (run + 1)) != 0) return false;
    int bits = 0;
    while ((run >> bits) & 1) ++bits;
    channel->mask = mask;
    channel->shift = shift;
    channel->bits = bits;
    return true;
}

// A channel of more than 8 bits keeps its top 8; a narrower one is spread over 0..255 by
// repeating its bits, so that its largest value becomes 255.
uint32_t BmpScaleChannel(uint32_t pixel, const BmpChannel& channel) {
    if (channel.bits == 0) return 0;
    const uint32_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.bits >= 8) return value >> (channel.bits - 8);
    uint32_t scaled = 0;
    for (int filled = 0; filled < 8; filled += channel.bits)
        scaled = (scaled << channel.bits) | value;
    const int total = ((8 + channel.bits - 1) / channel.bits) * channel.bits;
    return scaled >> (total - 8);
}

// What the headers say, once checked.
struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;    // always positive here
    bool topDown = false;  // first stored row is the top one
    uint32_t bitsPerPixel = 0;
    uint32_t compression = BI_RGB;
    BmpChannel red, green, blue;
    std::vector<uint32_t> palette;  // 0x00RRGGBB; an index beyond it reads as black
    size_t pixelOffset = 0;         // where the pixel data starts in the buffer
};

bool Refuse(Reason* reason, const char* text) { return ReasonSet(reason, "%s", text); }

// What the info header says that only the mask and palette readers need.
struct BmpHeaderFacts {
    uint32_t headerBytes = 0;  // the info header's size, which also tells the palette's format
    uint32_t colorsUsed = 0;   // palette entries the file stores; 0 for all of them
    uint32_t pixelOffset = 0;  // where the file header says the pixel data starts
};

// Whether the depth and the coding go together, as Windows reads them.
bool BmpCheckCoding(const BmpLayout& layout, Reason* reason) {
    const uint32_t bpp = layout.bitsPerPixel;
    switch (layout.compression) {
    case BI_RGB:
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            return Refuse(reason, "unsupported bits per pixel");
        break;
    case BI_RLE8:
        if (bpp != 8) return Refuse(reason, "RLE8 needs 8 bits per pixel");
        break;
    case BI_RLE4:
        if (bpp != 4) return Refuse(reason, "RLE4 needs 4 bits per pixel");
        break;
    case BI_BITFIELDS:
        if (bpp != 16 && bpp != 32)
            return Refuse(reason, "bit fields need 16 or 32 bits per pixel");
        break;
    default: return Refuse(reason, "unsupported compression");
    }
    const bool runLength = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
    if (runLength && layout.topDown) return Refuse(reason, "run-length data cannot be top-down");
    return true;
}

// The file header and the info header: the picture's size, depth and coding, each checked.
bool BmpReadHeader(const uint8_t* data, size_t size, const PictureLimits& limits, BmpLayout* layout,
                   BmpHeaderFacts* facts, Reason* reason) {
    if (size < FileHeaderBytes + 4) return Refuse(reason, "file too short for a bitmap header");
    if (data[0] != 'B' || data[1] != 'M') return Refuse(reason, "not a bitmap file");
    // The file size in the header is often wrong and the buffer's own size is what counts.
    facts->pixelOffset = ReadU32(data + 10);
    const uint32_t headerBytes = ReadU32(data + 14);
    if (headerBytes != CoreHeaderBytes && headerBytes != InfoHeaderBytes &&
        headerBytes != V4HeaderBytes && headerBytes != V5HeaderBytes)
        return Refuse(reason, "unsupported info header size");
    if (size - FileHeaderBytes < headerBytes)
        return Refuse(reason, "file too short for its info header");
    facts->headerBytes = headerBytes;
    const uint8_t* info = data + FileHeaderBytes;

    int64_t width = 0, height = 0;
    uint32_t planes = 0;
    if (headerBytes == CoreHeaderBytes) {
        width = ReadU16(info + 4);
        height = ReadU16(info + 6);
        planes = ReadU16(info + 8);
        layout->bitsPerPixel = ReadU16(info + 10);
        layout->compression = BI_RGB;
    } else {
        width = int32_t(ReadU32(info + 4));
        height = int32_t(ReadU32(info + 8));
        planes = ReadU16(info + 12);
        layout->bitsPerPixel = ReadU16(info + 14);
        layout->compression = ReadU32(info + 16);
        // Image size and resolution (offsets 20 to 31) are hints nobody needs; ignored.
        facts->colorsUsed = ReadU32(info + 32);
    }

    if (planes != 1) return Refuse(reason, "plane count is not 1");
    if (width <= 0) return Refuse(reason, "width is not positive");
    if (height == 0) return Refuse(reason, "height is zero");
    if (height == INT32_MIN) return Refuse(reason, "height out of range");
    layout->topDown = height < 0;
    if (height < 0) height = -height;
    if (width > limits.maxDimension || height > limits.maxDimension)
        return Refuse(reason, "width or height over the limit");
    if (uint64_t(width) * uint64_t(height) > limits.maxPixels)
        return Refuse(reason, "too many pixels");
    layout->width = int32_t(width);
    layout->height = int32_t(height);

    return BmpCheckCoding(*layout, reason);
}

// The colour masks: in the header from V4 on, else three words right after a 40-byte header;
// 16 and 32 bits without bit fields have fixed ones. *tableOffset is left where the palette
// starts.
bool BmpReadMasks(const uint8_t* data, size_t size, const BmpHeaderFacts& facts, BmpLayout* layout,
                  size_t* tableOffset, Reason* reason) {
    const uint32_t bpp = layout->bitsPerPixel;
    *tableOffset = FileHeaderBytes + facts.headerBytes;
    uint32_t masks[3] = {0, 0, 0};
    if (layout->compression == BI_BITFIELDS) {
        const uint8_t* at = data + FileHeaderBytes + 40;
        if (facts.headerBytes == InfoHeaderBytes) {
            if (size - *tableOffset < 12)
                return Refuse(reason, "file too short for its colour masks");
            at = data + *tableOffset;
            *tableOffset += 12;
        }
        for (int i = 0; i < 3; ++i) masks[i] = ReadU32(at + 4 * i);
    } else if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
    if (!BmpMakeChannel(masks[0], &layout->red) || !BmpMakeChannel(masks[1], &layout->green) ||
        !BmpMakeChannel(masks[2], &layout->blue))
        return Refuse(reason, "colour mask is not contiguous");
    return true;
}

// The palette of a picture of up to 8 bits: a count of 0 means the full 2^bpp entries, and
// entries past 2^bpp are never indexed. Only what lies inside the file is read; the rest stays
// black.
void BmpReadPalette(const uint8_t* data, size_t size, const BmpHeaderFacts& facts,
                    size_t tableOffset, BmpLayout* layout) {
    const uint32_t bpp = layout->bitsPerPixel;
    if (bpp > 8) return;
    const uint32_t full = 1u << bpp;
    const uint32_t count =
        (facts.colorsUsed == 0 || facts.colorsUsed > full) ? full : facts.colorsUsed;
    const size_t entryBytes = facts.headerBytes == CoreHeaderBytes ? 3 : 4;
    const size_t available = (size - tableOffset) / entryBytes;
    layout->palette.assign(full, 0);
    for (size_t i = 0; i < count && i < available; ++i) {
        const uint8_t* entry = data + tableOffset + i * entryBytes;
        layout->palette[i] = (uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0];
    }
}

// Everything before the pixel data, checked against the limits and the buffer.
bool BmpReadHeaders(const uint8_t* data, size_t size, const PictureLimits& limits,
                    BmpLayout* layout, Reason* reason) {
    BmpHeaderFacts facts;
    size_t tableOffset = 0;
    if (!BmpReadHeader(data, size, limits, layout, &facts, reason) ||
        !BmpReadMasks(data, size, facts, layout, &tableOffset, reason))
        return false;
    BmpReadPalette(data, size, facts, tableOffset, layout);

    if (facts.pixelOffset > size)
        return Refuse(reason, "pixel data offset beyond the end of the file");
    layout->pixelOffset = facts.pixelOffset;

    // Encoders spend a byte on a few hundred pixels at the most; a stream far shorter than its
    // picture would only make us allocate pixels the file never describes.
    const bool runLength = layout->compression == BI_RLE8 || layout->compression == BI_RLE4;
    const uint64_t pixels = uint64_t(layout->width) * uint64_t(layout->height);
    if (runLength && pixels > limits.runLengthPixelsAlwaysAllowed &&
        pixels / limits.maxRunLengthPixelsPerByte > size - facts.pixelOffset)
        return Refuse(reason, "run-length stream too short for a picture this large");
    return true;
}

// Uncompressed rows: each row padded to 4 bytes, the bottom row first unless top-down.
// Every this many bytes of rows decoded, the memory of those rows goes back (bytesDisposable).
constexpr size_t kReleaseStep = size_t(16) << 20;

// Gives back to the system the whole pages of [begin, end): bytes of the reader's own that are
// not read again.
void ReleaseBytes(const uint8_t* begin, const uint8_t* end) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = uintptr_t(end) & ~(page - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

bool BmpDecodeRows(const uint8_t* data, size_t size, const BmpLayout& layout, PictureImage* image,
                   Reason* reason, const PictureLimits& limits) {
    const uint64_t rowBits = uint64_t(layout.width) * layout.bitsPerPixel;
    const uint64_t stride = ((rowBits + 31) / 32) * 4;
    const uint64_t rowBytes = (rowBits + 7) / 8;
    // The last row needs no padding behind it. Checked before anything is allocated.
    const uint64_t needed = stride * uint64_t(layout.height - 1) + rowBytes;
    if (needed > size - layout.pixelOffset)
        return Refuse(reason, "file shorter than its pixel rows");

    // Bytes of the reader's own are given back as the rows are decoded, and the pixels are
    // taken row by row as they are written, so the two are never both whole in memory. The
    // rows are then read in the picture's order, from the end of the file for a bottom-up one.
    const bool disposable = limits.bytesDisposable;
    if (disposable ? !PictureReserve(image, layout.width, layout.height, reason)
                   : !PictureAllocate(image, layout.width, layout.height, reason, limits)) {
        return false;
    }
    const uint8_t* const rows = data + layout.pixelOffset;
    const uint8_t* keptFrom = rows;         // top-down: what is before it is given back
    const uint8_t* keptTo = rows + needed;  // bottom-up: what is after it is given back
    const uint32_t* palette = layout.palette.data();
    for (int32_t row = 0; row < layout.height; ++row) {
        if (PictureCancelled(limits)) return Refuse(reason, "given up");
        const int32_t flipped = layout.height - 1 - row;
        const int32_t stored = disposable && !layout.topDown ? flipped : row;
        const int32_t picture = layout.topDown || disposable ? row : flipped;
        const uint8_t* in = rows + size_t(stored) * size_t(stride);
        if (disposable) {
            if (layout.topDown && size_t(in - keptFrom) >= kReleaseStep) {
                ReleaseBytes(keptFrom, in);
                keptFrom = in;
            } else if (!layout.topDown && in + stride <= keptTo &&
                       size_t(keptTo - (in + stride)) >= kReleaseStep) {
                ReleaseBytes(in + stride, keptTo);
                keptTo = in + stride;
            }
            image->pixels.resize(image->pixels.size() + size_t(layout.width));
        }
        uint32_t* out = image->pixels.data() + size_t(picture) * size_t(layout.width);
        const int32_t width = layout.width;
        switch (layout.bitsPerPixel) {
        case 1:
            for (int32_t x = 0; x < width; ++x) out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int32_t x = 0; x < width; ++x)
                out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
            break;
        case 8:
            for (int32_t x = 0; x < width; ++x) out[x] = palette[in[x]];
            break;
        case 24: {
            // Blue, green, red: on a little-endian machine one four-byte load is 0x??RRGGBB. The
            // row's last pixel is read byte by byte, as its fourth byte may lie past the file.
            int32_t x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                for (; x + 1 < width; ++x) {
                    uint32_t value;
                    std::memcpy(&value, in + size_t(x) * 3, 4);
                    out[x] = value & 0x00FFFFFF;
                }
            }
            for (; x < width; ++x) {
                const uint8_t* p = in + size_t(x) * 3;
                out[x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
            break;
        }
        default:  // 16 or 32 through the masks
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t value = layout.bitsPerPixel == 16 ? ReadU16(in + size_t(x) * 2)
                                                                 : ReadU32(in + size_t(x) * 4);
                out[x] = (BmpScaleChannel(value, layout.red) << 16) |
                         (BmpScaleChannel(value, layout.green) << 8) |
                         BmpScaleChannel(value, layout.blue);
            }
            break;
        }
    }
    return true;
}

// Run-length data, bottom row first. Pixels the stream never sets stay as palette index 0.
// A run past the row's end is cut off there; the stream may end early (with or without its
// end-of-bitmap mark) and what it set by then is kept.
bool BmpDecodeRunLength(const uint8_t* data, size_t size, const BmpLayout& layout,
                        PictureImage* image, Reason* reason, const PictureLimits& limits) {
    const bool fourBit = layout.compression == BI_RLE4;
    const uint32_t* palette = layout.palette.data();
    const int64_t width = layout.width, height = layout.height;
    if (!PictureAllocate(image, width, height, reason, limits, palette[0])) return false;
    int64_t x = 0, y = 0;  // y counts up from the bottom row
    auto put = [&](uint32_t index) {
        if (x < width && y < height)
            image->pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)] = palette[index];
        ++x;
    };
    size_t at = layout.pixelOffset;
    while (size - at >= 2 && y < height) {
        const uint32_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count && x < width; ++i)
                put(fourBit ? ((i & 1) ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
            if (PictureCancelled(limits)) return Refuse(reason, "given up");
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta: move right and up
            if (size - at < 2) break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const size_t bytes = fourBit ? (value + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (size - at < bytes) break;
            for (uint32_t i = 0; i < value && x < width; ++i)
                put(fourBit ? ((i & 1) ? data[at + i / 2] & 0xF : data[at + i / 2] >> 4)
                            : data[at + i]);
            at += size - at < padded ? size - at : padded;
        }
    }
    return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits) {
    *image = PictureImage();
    BmpLayout layout;
    if (!data) size = 0;
    if (!BmpReadHeaders(data, size, limits, &layout, reason)) return false;
    PictureImage decoded;
    decoded.width = layout.width;
    decoded.height = layout.height;
    if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) {
        if (!BmpDecodeRunLength(data, size, layout, &decoded, reason, limits)) return false;
    } else if (!BmpDecodeRows(data, size, layout, &decoded, reason, limits)) {
        return false;
    }
    *image = std::move(decoded);
    return true;
}

bool ReadBmpFile(const char* path, PictureImage* image, Reason* reason, const PictureLimits& limits,
                 PictureFileIdentity* identity) {
    *image = PictureImage();
    std::vector<uint8_t> bytes;
    if (!ReadPictureBytes(path, &bytes, reason, limits, identity)) return false;
    PictureLimits disposable = limits;
    disposable.bytesDisposable = true;
    return DecodeBmp(bytes.data(), bytes.size(), image, reason, disposable);
}
