// SPDX-License-Identifier: MIT
// WritePictureFile: PNG and JPEG files written through SDL2_image, for the tests' fixtures, the
// fuzzer's seeds and the benchmarks. The program itself writes no files.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>

#include "platform/reason.h"

// Pixels are 0xAARRGGBB, top row first; PngWithAlpha keeps the alpha byte, the others drop it.
// False (with SDL's reason) when the file cannot be written.
enum class PictureFileFormat { Png, PngWithAlpha, Jpeg };
inline bool WritePictureFile(const char* path, int width, int height, const uint32_t* pixels,
                             PictureFileFormat format, int jpegQuality = 90,
                             Reason* reason = nullptr) {
    const bool alpha = format == PictureFileFormat::PngWithAlpha;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32, width * 4,
        alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_XRGB8888);
    int result = -1;
    if (surface) {
        result = format == PictureFileFormat::Jpeg ? IMG_SaveJPG(surface, path, jpegQuality)
                                                   : IMG_SavePNG(surface, path);
        SDL_FreeSurface(surface);
    }
    if (result != 0) ReasonSet(reason, "%s", SDL_GetError());
    return result == 0;
}
