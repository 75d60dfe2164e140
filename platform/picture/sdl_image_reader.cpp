// SPDX-License-Identifier: MIT
// GIF (its first frame), QOI and TGA through SDL2_image's loaders, whose surface is blitted
// (alpha and colour key off) into 0x00RRGGBB pixels. Their loaders cannot be stopped half way
// and show a stream that ends early as if it were whole, so each file's structure is walked
// first: one that ends before its picture does is refused. Needs no SDL_Init: the loaders and
// surfaces are plain memory.
#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <new>

#include "platform/picture/decoders.h"
#include "platform/picture/picture_reader.h"

namespace {

uint32_t LittleEndian16(const uint8_t* at) { return uint32_t(at[1]) << 8 | at[0]; }

// Whether the first image's data of a GIF ends (its sub-blocks closed by an empty one) within
// the file; the extension blocks and colour tables before it are skipped by their lengths.
bool SdlImageGifWhole(const uint8_t* data, size_t size) {
    if (size < 13) return false;
    size_t at = 13;
    if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
    while (at < size && data[at] == 0x21) {  // an extension: label, then sub-blocks
        at += 2;
        while (at < size && data[at] != 0) at += 1 + size_t(data[at]);
        ++at;
    }
    if (at + 10 > size || data[at] != 0x2C) return at < size;  // no image: the loader says so
    const uint8_t flags = data[at + 9];
    at += 10;
    if (flags & 0x80) at += 3 * (size_t(2) << (flags & 7));
    ++at;  // the LZW code size
    while (at < size && data[at] != 0) at += 1 + size_t(data[at]);
    return at < size;
}

// Whether a TGA's pixels (after its header, identifier and colour map) are all in the file;
// run-length packets are walked to count the pixels they cover.
bool SdlImageTgaWhole(const uint8_t* data, size_t size) {
    if (size < 18) return false;
    const uint32_t type = data[2];
    const uint64_t mapBytes = uint64_t(LittleEndian16(data + 5)) * ((data[7] + 7u) / 8u);
    const uint64_t pixelBytes = (data[16] + 7u) / 8u;
    const uint64_t pixels = uint64_t(LittleEndian16(data + 12)) * LittleEndian16(data + 14);
    uint64_t at = 18 + uint64_t(data[0]) + (data[1] ? mapBytes : 0);
    if (type < 8) return at + pixels * pixelBytes <= size;
    uint64_t covered = 0;
    while (covered < pixels) {
        if (at >= size) return false;
        const uint64_t count = (data[at] & 0x7Fu) + 1;
        at += 1 + ((data[at] & 0x80) ? pixelBytes : count * pixelBytes);
        if (at > size) return false;
        covered += count;
    }
    return true;
}

// Whether the bytes start with a TGA header this loader takes (TGA has no mark of its own).
bool SdlImageTgaHeader(const uint8_t* data, size_t size) {
    if (size < 18 || data[1] > 1) return false;
    const uint8_t type = data[2], depth = data[16];
    const bool knownType =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return knownType && knownDepth;
}

// QOI's stream closes with seven zero bytes and a one.
bool SdlImageQoiWhole(const uint8_t* data, size_t size) {
    static const uint8_t kEnd[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    return size >= 22 && std::memcmp(data + size - 8, kEnd, 8) == 0;
}

struct SdlImageFormat {
    const char* name;
    SDL_Surface* (*load)(SDL_RWops*);
    bool (*whole)(const uint8_t*, size_t);
};
const SdlImageFormat kGif = {"GIF", IMG_LoadGIF_RW, SdlImageGifWhole};
const SdlImageFormat kQoi = {"QOI", IMG_LoadQOI_RW, SdlImageQoiWhole};
const SdlImageFormat kTga = {"TGA", IMG_LoadTGA_RW, SdlImageTgaWhole};

// SDL's words for a failure, with memory that ran out told apart.
bool SdlImageRefuse(Reason* reason, const char* format) {
    const char* error = SDL_GetError();
    if (error && std::strcmp(error, "Out of memory") == 0) throw std::bad_alloc();
    return PictureRefuse(reason, format, error ? error : "");
}

// Copies the surface's colours into image, top row first.
bool SdlSurfaceToImage(SDL_Surface* surface, PictureImage* image, Reason* reason,
                       const PictureLimits& limits) {
    PictureImage out;
    if (!PictureAllocate(&out, surface->w, surface->h, reason, limits)) return false;
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(
        out.pixels.data(), out.width, out.height, 32, out.width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (!target) return PictureRefuse(reason, "SDL2_image", SDL_GetError());
    SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
    SDL_SetColorKey(surface, SDL_FALSE, 0);
    const bool copied = SDL_BlitSurface(surface, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(target);
    if (!copied) return PictureRefuse(reason, "SDL2_image", SDL_GetError());
    for (uint32_t& pixel : out.pixels) pixel &= 0x00FFFFFFu;
    *image = std::move(out);
    return true;
}

}  // namespace

bool DecodeWithSdlImage(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                        const PictureLimits& limits, bool marked) {
    const SdlImageFormat& format =
        !marked ? kTga : (std::memcmp(data, "GIF8", 4) == 0 ? kGif : kQoi);
    int64_t width = 0, height = 0;
    const bool sized = PeekPictureSize(data, size, &width, &height);
    const char* refusal = sized ? PictureSizeRefusal(width, height, size, limits) : nullptr;
    // A file with no mark whose header would be no TGA within the limits is no TGA to try.
    if (!marked && (!sized || refusal || !SdlImageTgaHeader(data, size))) {
        return ReasonSet(reason, "%s",
                         "not a picture this program reads (BMP, PNG, JPEG, TIFF, WebP, GIF, QOI "
                         "or TGA)");
    }
    if (refusal) return ReasonSet(reason, "%s", refusal);
    if (!format.whole(data, size)) return ReasonSet(reason, "%s", kPictureCutShort);
    if (PictureCancelled(limits)) return ReasonSet(reason, "%s", "given up");
    SDL_ClearError();
    SDL_RWops* source = SDL_RWFromConstMem(data, int(size));
    if (!source) return SdlImageRefuse(reason, "SDL2_image");
    SDL_Surface* surface = format.load(source);
    SDL_RWclose(source);
    if (!surface) return SdlImageRefuse(reason, format.name);
    // A header that said nothing to the peek is held to the limits once decoded, and a picture
    // of another size than its header's is not the one the file describes.
    refusal = PictureSizeRefusal(surface->w, surface->h, size, limits);
    if (!refusal && sized && (surface->w != width || surface->h != height)) {
        refusal = "the picture decoded is not the size its header gives";
    }
    const bool converted = !refusal && SdlSurfaceToImage(surface, image, reason, limits);
    SDL_FreeSurface(surface);
    if (refusal) return ReasonSet(reason, "%s", refusal);
    return converted;
}
