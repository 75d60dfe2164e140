// SPDX-License-Identifier: MIT
// The limits' own words for a picture's size (PictureSizeRefusal, picture_reader.h). Standard
// C++ only: the Windows program, whose decoders are the system's, keeps the same limits.
#include "platform/picture/picture_reader.h"

const char* PictureSizeRefusal(int64_t width, int64_t height, size_t fileBytes,
                               const PictureLimits& limits) {
    if (width <= 0 || height <= 0) return "no picture in it";
    if (width > limits.maxDimension || height > limits.maxDimension) {
        return "width or height over the limit";
    }
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > limits.maxPixels) return "too many pixels";
    // A compressed file covers no more pixels a byte than the limits let a run-length bitmap
    // cover, so that a few bytes cannot ask for a gigabyte (no real picture comes near: a flat
    // PNG covers some 350 a byte).
    if (pixels > limits.runLengthPixelsAlwaysAllowed &&
        pixels / limits.maxRunLengthPixelsPerByte > fileBytes) {
        return "file too short for a picture this large";
    }
    return nullptr;
}

const char* JpegScanRefusal(size_t scans, const PictureLimits& limits) {
    return scans > limits.maxJpegScans ? "JPEG: more scans than any real picture has (over 100)"
                                       : nullptr;
}
