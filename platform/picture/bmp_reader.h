// SPDX-License-Identifier: MIT
// The reader of Windows bitmap files behind LoadImageA: a pure function from a file's bytes to
// 32-bit pixels, or a reason for refusing, under the limits of picture_reader.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/picture/picture_reader.h"
#include "platform/reason.h"

// Decodes the bytes of a bitmap file. On refusal returns false, leaves image empty and puts a
// short reason into reason (when given).
bool DecodeBmp(const uint8_t* data, size_t size, PictureImage* image, Reason* reason = nullptr,
               const PictureLimits& limits = PictureLimits());

// Reads the file as ReadPictureBytes does and decodes it as a bitmap.
bool ReadBmpFile(const char* path, PictureImage* image, Reason* reason = nullptr,
                 const PictureLimits& limits = PictureLimits(),
                 PictureFileIdentity* identity = nullptr);
