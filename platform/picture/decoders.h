// SPDX-License-Identifier: MIT
// The format readers behind DecodePicture (picture_decoder.cpp), each handed bytes that carry
// its format's mark, and what they share: the size limits in one place, the pixels allocated in
// one place, and the one rule for a file that ends before its picture does (it is refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture/picture_reader.h"
#include "platform/reason.h"

// The reason every reader gives for a file that ends before its picture does.
inline constexpr char kPictureCutShort[] = "the file ends before the picture does (cut short)";

// libpng, row by row, with its chunk limits and text and unknown chunks skipped.
bool DecodePng(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits);
// libjpeg-turbo, scanline by scanline: CMYK and YCCK to RGB, the EXIF orientation applied.
bool DecodeJpeg(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits);
// libtiff: the first directory, its size as libtiff reads it, strip by strip.
bool DecodeTiff(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits);
// libwebp: a still picture, or the first frame of an animation.
bool DecodeWebp(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits);
// The program's own readers of GIF (its first frame), QOI and TGA, each straight into the
// picture's pixels. The TGA reader takes the bytes that carry no other format's mark.
bool DecodeGif(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits);
bool DecodeQoi(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits);
bool DecodeTga(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits);

// Gives image width x height pixels of the fill colour; false, with kPictureOutOfMemory and the
// megabytes as the reason, when there is not that much memory, or "given up" when the read is
// cancelled while they are filled.
bool PictureAllocate(PictureImage* image, int64_t width, int64_t height, Reason* reason,
                     const PictureLimits& limits, uint32_t fill = 0);
// Sets width and height and takes the memory for width x height pixels without filling it:
// the pixels are empty, for the caller to append row after row. False as PictureAllocate.
bool PictureReserve(PictureImage* image, int64_t width, int64_t height, Reason* reason);
// Puts "FORMAT: words" into reason, the decoder's own words (its last error) after the format.
bool PictureRefuse(Reason* reason, const char* format, const std::string& words);
