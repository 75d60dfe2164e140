// SPDX-License-Identifier: MIT
// Picture files of any format behind LoadImageA: a file that starts as a bitmap goes through the
// program's own reader (bmp_reader.h) exactly as before; PNG, JPEG, WebP, GIF (its first frame),
// TIFF, QOI and TGA go through SDL2_image (platform/sdl/image/), into the same pixels and under
// the same limits. Alpha is ignored, as it is for 32-bit bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bmp_reader.h"

// Decodes a picture file's bytes, the reader chosen by what they start with. On refusal returns
// false, leaves image empty and puts one short reason into reason (when given): the bitmap
// reader's, or SDL2_image's complaint, or why neither takes the file.
bool DecodePicture(const uint8_t* data, size_t size, BmpImage* image, Reason* reason = nullptr,
                   const BmpLimits& limits = BmpLimits());

// Reads the file as ReadPictureBytes does (regular files only, limits.maxFileBytes, identity
// when given) and decodes it with DecodePicture.
bool ReadPictureFile(const char* path, BmpImage* image, Reason* reason = nullptr,
                     const BmpLimits& limits = BmpLimits(), BmpFileIdentity* identity = nullptr);

// The width and height a picture file's header gives, read without decoding it, for the formats
// SDL2_image reads; false when the bytes give none (an unknown or cut header).
bool PeekPictureSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height);

// Writes a picture file, for tests, fixtures and benchmarks: pixels are 0xAARRGGBB, top row
// first; PngWithAlpha keeps the alpha byte, the others drop it. False (with SDL's reason) when
// the file cannot be written.
enum class PictureFileFormat { Png, PngWithAlpha, Jpeg };
bool WritePictureFile(const char* path, int width, int height, const uint32_t* pixels,
                      PictureFileFormat format, int jpegQuality = 90, Reason* reason = nullptr);
