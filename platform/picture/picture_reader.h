// SPDX-License-Identifier: MIT
// Picture files of any format behind LoadImageA: a file that starts as a bitmap goes through the
// program's own reader (bmp_reader.h) exactly as before; PNG, JPEG, WebP and TIFF go through
// their libraries, GIF (its first frame), QOI and TGA through the program's own readers, into
// the same pixels and under the same limits. Alpha is ignored, as it is for 32-bit bitmaps. The file is untrusted input: every read is bounded by
// the buffer and every size by the limits below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/reason.h"

struct PictureLimits {
    size_t maxFileBytes = size_t(256) << 20;  // a larger file is refused unread
    int32_t maxDimension = 65535;             // width and height each
    uint64_t maxPixels = uint64_t(1) << 28;   // width x height
    // Run-length codes can leave the rest of a picture to its first colour in two bytes, so
    // the stream's length bounds its picture: at most this many pixels per stream byte, ...
    uint64_t maxRunLengthPixelsPerByte = 1024;
    // ... unless the picture is no larger than this.
    uint64_t runLengthPixelsAlwaysAllowed = uint64_t(1) << 20;
    // A progressive JPEG is decoded whole once a scan, so its time grows with its scans, not its
    // pixels: encoders write about ten, and a file with more than this many is refused unread.
    size_t maxJpegScans = 100;
    // Looked at between rows, chunks or strips and between reads of the file, when given: once
    // set, the read gives up within one of them, with "given up" as the reason.
    const std::atomic<bool>* cancel = nullptr;
    // The file's bytes are the reader's own and not looked at again once decoded past: a
    // decoder may give their memory back as it goes, so that the file read whole does not stay
    // beside the picture it becomes (the bitmap reader does, for its uncompressed rows).
    bool bytesDisposable = false;
};

// Whether the read under these limits is to be given up now.
inline bool PictureCancelled(const PictureLimits& limits) {
    return limits.cancel && limits.cancel->load(std::memory_order_relaxed);
}

// The limits' own words for a picture of this size in a file of fileBytes, or null when it is
// within them.
const char* PictureSizeRefusal(int64_t width, int64_t height, size_t fileBytes,
                               const PictureLimits& limits);

struct PictureImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first, width x height
};

// What tells one version of a file from another: a file replaced under its name, or written
// again, differs in at least one of these.
struct PictureFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    int64_t changedNs = 0;   // status change time, likewise
    bool operator==(const PictureFileIdentity&) const = default;
};

// The identity of the regular file the path names now; false when there is none.
bool PictureIdentifyFile(const char* path, PictureFileIdentity* identity);

// Reads the whole file into bytes. Only a regular file is read: a directory, named pipe, socket
// or device is refused at once, saying which it is, and so is a file larger than
// limits.maxFileBytes when opened (or grown past it while read). When identity is given, it gets
// the identity of the file as it was opened, before a byte of it was read. On refusal bytes is
// empty.
bool ReadPictureBytes(const char* path, std::vector<uint8_t>* bytes, Reason* reason,
                      const PictureLimits& limits, PictureFileIdentity* identity = nullptr);

// Decodes a picture file's bytes, the reader chosen by what they start with. On refusal returns
// false, leaves image empty and puts one short reason into reason (when given): the bitmap
// reader's or its library's complaint, or why neither takes the file. Memory that runs out is a
// refusal too (kPictureOutOfMemory); nothing is thrown.
bool DecodePicture(const uint8_t* data, size_t size, PictureImage* image, Reason* reason = nullptr,
                   const PictureLimits& limits = PictureLimits());

// How a reason given for a picture that memory could not be found for begins; the megabytes
// it needed follow, as " (N MB)".
inline constexpr char kPictureOutOfMemory[] = "not enough memory for the picture";

// Reads the file as ReadPictureBytes does and decodes it with DecodePicture.
bool ReadPictureFile(const char* path, PictureImage* image, Reason* reason = nullptr,
                     const PictureLimits& limits = PictureLimits(),
                     PictureFileIdentity* identity = nullptr);

// The width and height a picture file's header gives, read without decoding it, for the formats
// the program reads itself and for bitmaps; false when the bytes give none (an unknown or cut header).
bool PeekPictureSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height);

// The number of scans (SOS markers) in a JPEG file's bytes, counted up to its end mark or the
// end of the bytes, or stopped once it passes stopAfter; 0 when the bytes are not a JPEG.
size_t CountJpegScans(const uint8_t* data, size_t size, size_t stopAfter);

// The limits' words for a JPEG of that many scans, or null when it is within them.
const char* JpegScanRefusal(size_t scans, const PictureLimits& limits);
