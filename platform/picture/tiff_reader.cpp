// SPDX-License-Identifier: MIT
// TIFF files through libtiff: the first directory, held to the limits at the width and height
// libtiff itself reads from it (whatever the tags' types or repeats), and turned into RGB a
// strip (or a row of tiles) at a time, so that a read can be given up between them. Errors are
// caught per file, the last one kept; warnings are dropped.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/picture/decoders.h"

namespace {

// The most memory libtiff may take at once, for a tag's values or a strip's or tile's bytes: at
// least this, ...
constexpr int64_t kTiffSingleAllocationFloor = int64_t(16) << 20;
// ... and at most this share of the largest picture's pixels, so that pixels and piece stay
// within 1.3 times them.
constexpr double kTiffPieceShare = 0.3;
// A tile may cover more than its picture (a small picture in one tile of 256 x 256), but no
// more than this many pixels or twice the picture's, whichever is more.
constexpr uint64_t kTiffTilePixelsAlwaysAllowed = uint64_t(1) << 20;

struct TiffSource {
    const uint8_t* data;
    size_t size;
    uint64_t at;
    char lastError[256];
};

tmsize_t TiffRead(thandle_t handle, void* into, tmsize_t length) {
    auto* source = static_cast<TiffSource*>(handle);
    if (length <= 0 || source->at >= source->size) return 0;
    const size_t count = std::min<uint64_t>(uint64_t(length), source->size - source->at);
    std::memcpy(into, source->data + source->at, count);
    source->at += count;
    return tmsize_t(count);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    const uint64_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->size : 0;
    source->at = base + offset;
    return source->at;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

int TiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* source = static_cast<TiffSource*>(handle);
    *base = const_cast<uint8_t*>(source->data);
    *size = source->size;
    return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* source = static_cast<TiffSource*>(user);
    std::vsnprintf(source->lastError, sizeof source->lastError, format, arguments);
    return 1;
}
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The RGBA raster's pixels (red in the low byte) as 0x00RRGGBB.
void TiffToPixels(uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p);
    }
}

// A libtiff read that failed: memory that ran out is thrown as such, any other is refused in
// libtiff's last words.
bool TiffRefuse(Reason* reason, const TiffSource& source, const char* fallback) {
    const char* words = source.lastError[0] ? source.lastError : fallback;
    if (std::strstr(words, "Out of memory") || std::strstr(words, "annot allocate") ||
        std::strstr(words, "No space")) {
        throw std::bad_alloc();
    }
    return PictureRefuse(reason, "TIFF", words);
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits) {
    TiffSource source = {data, size, 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw std::bad_alloc();
    const int64_t mostPieceBytes = std::max(
        kTiffSingleAllocationFloor, int64_t(double(limits.maxPixels) * 4 * kTiffPieceShare));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(mostPieceBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &source);
    TIFF* tiff = TIFFClientOpenExt("picture", "rm", &source, TiffRead, TiffWrite, TiffSeek,
                                   TiffClose, TiffSize, TiffMap, TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        // libtiff writes the directory after the pixels: a file cut short loses it first.
        uint64_t directory = 0;
        for (int i = 0; size >= 8 && i < 4; ++i)
            directory |= uint64_t(data[data[0] == 'I' ? 4 + i : 7 - i]) << (8 * i);
        if (size < 8 || directory + 2 > size) return ReasonSet(reason, "%s", kPictureCutShort);
        return TiffRefuse(reason, source, "not a TIFF file libtiff reads");
    }
    struct Closer {
        TIFF* tiff;
        ~Closer() { TIFFClose(tiff); }
    } closer{tiff};

    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
        return TiffRefuse(reason, source, "no width or height");
    }
    if (const char* refusal = PictureSizeRefusal(width, height, size, limits)) {
        return ReasonSet(reason, "%s", refusal);
    }
    // One strip or one row of tiles is read at a time; a file whose pieces end past its own
    // end is cut short, whatever libtiff would make of the rest.
    const bool tiled = TIFFIsTiled(tiff);
    uint32_t rowsPerPiece = 0;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rowsPerPiece);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerPiece);
    }
    // Each piece is held to the limits by its own size, before libtiff takes memory for it.
    if (tiled) {
        uint32_t tileWidth = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        const uint64_t tilePixels = uint64_t(tileWidth) * rowsPerPiece;
        const uint64_t pixels = uint64_t(width) * height;
        if (tilePixels > std::max(kTiffTilePixelsAlwaysAllowed, 2 * pixels)) {
            return ReasonSet(reason, "%s", "TIFF: a tile far larger than its picture");
        }
    }
    const uint64_t pieceBytes = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (pieceBytes > uint64_t(mostPieceBytes)) {
        return ReasonSet(reason, "%s", "TIFF: a strip or tile larger than the reader takes");
    }
    rowsPerPiece = std::clamp<uint32_t>(rowsPerPiece, 1, height);
    const uint64_t* offsets = nullptr;
    const uint64_t* counts = nullptr;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) &&
        TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) &&
        offsets && counts) {
        for (uint32_t i = 0; i < pieces; ++i) {
            if (offsets[i] > size || counts[i] > size - offsets[i]) {
                return ReasonSet(reason, "%s", kPictureCutShort);
            }
        }
    }

    char words[1024] = {};
    if (!TIFFRGBAImageOK(tiff, words)) return PictureRefuse(reason, "TIFF", words);
    TIFFRGBAImage reader = {};
    if (!TIFFRGBAImageBegin(&reader, tiff, 1, words)) return PictureRefuse(reason, "TIFF", words);
    struct Ender {
        TIFFRGBAImage* reader;
        ~Ender() { TIFFRGBAImageEnd(reader); }
    } ender{&reader};
    reader.req_orientation = ORIENTATION_TOPLEFT;

    PictureImage decoded;
    if (!PictureAllocate(&decoded, width, height, reason, limits)) return false;
    for (uint32_t row = 0; row < height; row += rowsPerPiece) {
        if (PictureCancelled(limits)) return ReasonSet(reason, "%s", "given up");
        const uint32_t rows = std::min(rowsPerPiece, height - row);
        reader.row_offset = int(row);
        reader.col_offset = 0;
        uint32_t* into = &decoded.pixels[size_t(row) * width];
        if (!TIFFRGBAImageGet(&reader, into, width, rows)) {
            return TiffRefuse(reason, source, "cannot read the picture's data");
        }
        TiffToPixels(into, size_t(rows) * width);
    }
    *image = std::move(decoded);
    return true;
}
