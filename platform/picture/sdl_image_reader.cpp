// SPDX-License-Identifier: MIT
// DecodePicture: bitmaps to the program's own reader, the formats below to
// SDL2_image's loaders, whose surface is blitted (alpha and colour key off) into 0x00RRGGBB
// pixels. Needs no SDL_Init: the loaders and surfaces are plain memory.
#include <SDL.h>
#include <SDL_image.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "platform/picture/bmp_reader.h"
#include "platform/picture/picture_reader.h"

namespace {

// The libraries behind SDL2_image (libpng, libjpeg, libtiff) write their warnings and errors
// straight to standard error. While one decodes, that goes to memory instead: a picture that
// decodes says nothing, and the words of one that does not join its one reason line.
class SdlImageQuietStderr {
public:
    SdlImageQuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        capture_ = memfd_create("brisvane-decoder-messages", MFD_CLOEXEC);
        if (saved_ < 0 || capture_ < 0 || dup2(capture_, STDERR_FILENO) < 0) Restore();
    }
    ~SdlImageQuietStderr() {
        Restore();
        if (capture_ >= 0) close(capture_);
    }
    SdlImageQuietStderr(const SdlImageQuietStderr&) = delete;
    SdlImageQuietStderr& operator=(const SdlImageQuietStderr&) = delete;

    // Gives standard error back; returns what the decoder wrote, on one line.
    std::string Finish() {
        Restore();
        std::string words;
        char buffer[512];
        ssize_t got = 0;
        if (capture_ >= 0 && lseek(capture_, 0, SEEK_SET) == 0) {
            while (words.size() < 2048 && (got = read(capture_, buffer, sizeof buffer)) > 0)
                words.append(buffer, size_t(got));
        }
        while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
        for (char& c : words) c = c == '\n' ? ';' : c;
        return words;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;    // the real standard error while it is redirected
    int capture_ = -1;  // the memory file it goes to meanwhile
};

// What SDL2_image reads for the program, each told by its own mark. TGA has none, so it is
// tried last, only for a file no mark names.
struct SdlImageFormat {
    const char* name;
    int (*is)(SDL_RWops*);
    SDL_Surface* (*load)(SDL_RWops*);
};
const SdlImageFormat kSdlImageFormats[] = {
    {"PNG", IMG_isPNG, IMG_LoadPNG_RW},    {"JPEG", IMG_isJPG, IMG_LoadJPG_RW},
    {"WebP", IMG_isWEBP, IMG_LoadWEBP_RW}, {"GIF", IMG_isGIF, IMG_LoadGIF_RW},
    {"TIFF", IMG_isTIF, IMG_LoadTIF_RW},   {"QOI", IMG_isQOI, IMG_LoadQOI_RW},
    {"TGA", nullptr, IMG_LoadTGA_RW},
};

bool Refuse(Reason* reason, const std::string& text) {
    return ReasonSet(reason, "%s", text.c_str());
}

// The limits' own words, as the bitmap reader says them. A compressed file covers no more
// pixels a byte than the limits let a run-length bitmap cover, so that a few bytes cannot ask
// for a gigabyte (no real picture comes near: a flat PNG covers some 350 a byte).
const char* SizeRefusal(int64_t width, int64_t height, size_t fileBytes,
                        const PictureLimits& limits) {
    if (width <= 0 || height <= 0) return "no picture in it";
    if (width > limits.maxDimension || height > limits.maxDimension) {
        return "width or height over the limit";
    }
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > limits.maxPixels) return "too many pixels";
    if (pixels > limits.runLengthPixelsAlwaysAllowed &&
        pixels / limits.maxRunLengthPixelsPerByte > fileBytes) {
        return "file too short for a picture this large";
    }
    return nullptr;
}

// Copies the surface's colours into image, top row first.
bool SdlSurfaceToImage(SDL_Surface* surface, PictureImage* image, Reason* reason) {
    PictureImage out;
    out.width = surface->w;
    out.height = surface->h;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(
        out.pixels.data(), out.width, out.height, 32, out.width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (!target) return Refuse(reason, std::string("SDL2_image: ") + SDL_GetError());
    SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
    SDL_SetColorKey(surface, SDL_FALSE, 0);
    const bool copied = SDL_BlitSurface(surface, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(target);
    if (!copied) return Refuse(reason, std::string("SDL2_image: ") + SDL_GetError());
    for (uint32_t& pixel : out.pixels) pixel &= 0x00FFFFFFu;
    *image = std::move(out);
    return true;
}

bool SdlImageDecode(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                    const PictureLimits& limits) {
    SDL_RWops* source = SDL_RWFromConstMem(data, int(size));
    if (!source) return Refuse(reason, std::string("SDL2_image: ") + SDL_GetError());
    const SdlImageFormat* format = nullptr;
    for (const SdlImageFormat& candidate : kSdlImageFormats) {
        if (!candidate.is || candidate.is(source)) {
            format = &candidate;
            break;
        }
    }
    const bool marked = format->is != nullptr;
    int64_t width = 0, height = 0;
    if (PeekPictureSize(data, size, &width, &height)) {
        const char* refusal = SizeRefusal(width, height, size, limits);
        if (refusal && marked) {
            SDL_RWclose(source);
            return Refuse(reason, refusal);
        }
        // A file with no mark whose header would be a TGA over the limits is no TGA to try.
        if (refusal) format = nullptr;
    } else if (!marked) {
        format = nullptr;
    }
    SdlImageQuietStderr quiet;
    SDL_Surface* surface = format ? format->load(source) : nullptr;
    SDL_RWclose(source);
    const std::string words = quiet.Finish();
    if (!surface) {
        if (!marked) {
            return Refuse(reason,
                          "not a bitmap file, nor a picture SDL2_image reads (PNG, JPEG, "
                          "WebP, GIF, TIFF, QOI or TGA)");
        }
        const char* error = SDL_GetError();
        std::string text = std::string(format->name) + " file SDL2_image cannot read: " +
                           (error && *error ? error : "no picture in it");
        if (!words.empty()) text += " (" + words + ")";
        return Refuse(reason, text);
    }
    // A header that said nothing to the peek is held to the limits once decoded.
    const char* refusal = SizeRefusal(surface->w, surface->h, size, limits);
    const bool converted = !refusal && SdlSurfaceToImage(surface, image, reason);
    SDL_FreeSurface(surface);
    if (refusal) return Refuse(reason, refusal);
    return converted;
}

}  // namespace

bool DecodePicture(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                   const PictureLimits& limits) {
    *image = PictureImage();
    if (!data) size = 0;
    // A file too short to tell, or one that starts as a bitmap, is the bitmap reader's to judge,
    // as it always was; SDL2_image takes every other.
    if (size < 2 || (data[0] == 'B' && data[1] == 'M') || size > size_t(INT32_MAX)) {
        return DecodeBmp(data, size, image, reason, limits);
    }
    SDL_ClearError();
    return SdlImageDecode(data, size, image, reason, limits);
}
