// SPDX-License-Identifier: MIT
// DecodePicture: the reader chosen by the mark the bytes start with (bitmaps, GIF, QOI and TGA
// to the program's own readers, PNG, JPEG, TIFF and WebP to their libraries), and what every
// reader shares: the size limits, the pixels' allocation and the refusal's words.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "platform/picture/bmp_reader.h"
#include "platform/picture/decoders.h"
#include "platform/picture/picture_reader.h"

namespace {

// How many pixels a new picture is filled with between looks at the cancel flag (16 MB).
constexpr size_t kFillPiece = size_t(4) << 20;

bool StartsWith(const uint8_t* data, size_t size, const char* mark, size_t length) {
    return size >= length && std::memcmp(data, mark, length) == 0;
}

// The memory a picture of the size its header gives needs, in megabytes rounded up; the file's
// own size when the header gives none.
uint64_t PictureMegabytes(const uint8_t* data, size_t size) {
    int64_t width = 0, height = 0;
    const uint64_t bytes = PeekPictureSize(data, size, &width, &height)
                               ? uint64_t(width) * uint64_t(height) * 4
                               : uint64_t(size);
    return (bytes + (uint64_t(1) << 20) - 1) >> 20;
}

bool DecodeByMark(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                  const PictureLimits& limits) {
    // A file too short to tell, or one that starts as a bitmap, is the bitmap reader's to judge,
    // as it always was.
    if (size < 2 || StartsWith(data, size, "BM", 2)) {
        return DecodeBmp(data, size, image, reason, limits);
    }
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) {
        return DecodePng(data, size, image, reason, limits);
    }
    if (StartsWith(data, size, "\xFF\xD8", 2)) return DecodeJpeg(data, size, image, reason, limits);
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) {
        return DecodeTiff(data, size, image, reason, limits);
    }
    if (StartsWith(data, size, "RIFF", 4) && size >= 12 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        return DecodeWebp(data, size, image, reason, limits);
    }
    if (StartsWith(data, size, "GIF8", 4)) return DecodeGif(data, size, image, reason, limits);
    if (StartsWith(data, size, "qoif", 4)) return DecodeQoi(data, size, image, reason, limits);
    return DecodeTga(data, size, image, reason, limits);
}

bool OutOfMemory(PictureImage* image, uint64_t count, Reason* reason) {
    *image = PictureImage();
    return ReasonSet(reason, "%s (%" PRIu64 " MB)", kPictureOutOfMemory,
                     (count * 4 + (uint64_t(1) << 20) - 1) >> 20);
}

}  // namespace

bool PictureReserve(PictureImage* image, int64_t width, int64_t height, Reason* reason) {
    *image = PictureImage();
    const uint64_t count = uint64_t(width) * uint64_t(height);
    try {
        image->pixels.reserve(size_t(count));
    } catch (const std::bad_alloc&) {
        return OutOfMemory(image, count, reason);
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    return true;
}

bool PictureAllocate(PictureImage* image, int64_t width, int64_t height, Reason* reason,
                     const PictureLimits& limits, uint32_t fill) {
    *image = PictureImage();
    const uint64_t count = uint64_t(width) * uint64_t(height);
    try {
        // The memory is taken at once and filled a piece at a time: filling a gigabyte takes
        // the system a good part of a second, and a read given up must not wait for it.
        image->pixels.reserve(size_t(count));
        while (image->pixels.size() < count) {
            if (PictureCancelled(limits)) {
                *image = PictureImage();
                return ReasonSet(reason, "%s", "given up");
            }
            image->pixels.resize(std::min<size_t>(count, image->pixels.size() + kFillPiece), fill);
        }
    } catch (const std::bad_alloc&) {
        return OutOfMemory(image, count, reason);
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    return true;
}

bool PictureRefuse(Reason* reason, const char* format, const std::string& words) {
    return ReasonSet(reason, "%s: %s", format, words.empty() ? "no picture in it" : words.c_str());
}

bool DecodePicture(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                   const PictureLimits& limits) {
    *image = PictureImage();
    if (!data) size = 0;
    if (size == 0) return ReasonSet(reason, "%s", "the file is empty");
    try {
        const bool decoded = DecodeByMark(data, size, image, reason, limits);
        if (!decoded) *image = PictureImage();
        return decoded;
    } catch (const std::bad_alloc&) {
        *image = PictureImage();
        return ReasonSet(reason, "%s (%" PRIu64 " MB)", kPictureOutOfMemory,
                         PictureMegabytes(data, size));
    }
}
