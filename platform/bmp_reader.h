// SPDX-License-Identifier: MIT
// The reader of Windows bitmap files behind LoadImageA: a pure function from a file's bytes to
// 32-bit pixels, or a reason for refusing. The picture file is untrusted input, so every read
// is bounded by the buffer and every size by the limits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/reason.h"

struct BmpLimits {
    size_t maxFileBytes = size_t(256) << 20;  // a larger file is refused unread
    int32_t maxDimension = 65535;             // width and height each
    uint64_t maxPixels = uint64_t(1) << 28;   // width x height
    // Run-length codes can leave the rest of a picture to its first colour in two bytes, so
    // the stream's length bounds its picture: at most this many pixels per stream byte, ...
    uint64_t maxRunLengthPixelsPerByte = 1024;
    // ... unless the picture is no larger than this.
    uint64_t runLengthPixelsAlwaysAllowed = uint64_t(1) << 20;
    // Asked between rows and between reads of the file, when given: true gives the read up at
    // once (the program is ending), with "given up" as the reason.
    bool (*giveUp)() = nullptr;
};

struct BmpImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first, width x height
};

// Decodes the bytes of a bitmap file. On refusal returns false, leaves image empty and puts a
// short reason into reason (when given).
bool DecodeBmp(const uint8_t* data, size_t size, BmpImage* image, Reason* reason = nullptr,
               const BmpLimits& limits = BmpLimits());

// What tells one version of a file from another: a file replaced under its name, or written
// again, differs in at least one of these.
struct BmpFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    int64_t changedNs = 0;   // status change time, likewise
    bool operator==(const BmpFileIdentity&) const = default;
};

// The identity of the regular file the path names now; false when there is none.
bool BmpIdentifyFile(const char* path, BmpFileIdentity* identity);

// Reads the whole file into bytes, as ReadBmpFile does before it decodes; on refusal bytes is
// empty.
bool ReadPictureBytes(const char* path, std::vector<uint8_t>* bytes, Reason* reason,
                      const BmpLimits& limits, BmpFileIdentity* identity = nullptr);

// Reads the file and decodes it. Only a regular file is read: a directory, named pipe, socket or
// device is refused at once, saying which it is, and so is a file larger than
// limits.maxFileBytes when opened (or grown past it while read). When identity is given, it
// gets the identity of the file as it was opened, before a byte of it was read.
bool ReadBmpFile(const char* path, BmpImage* image, Reason* reason = nullptr,
                 const BmpLimits& limits = BmpLimits(), BmpFileIdentity* identity = nullptr);
