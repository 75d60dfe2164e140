// SPDX-License-Identifier: MIT
// PNG files through libpng, under the program's own limits: libpng's user limits for the size,
// its chunk cache and chunk memory bounded, text, unknown and other ancillary chunks the
// picture does not need skipped unread, and the rows read one at a time so that a read can be
// given up between them. Pixels as every reader gives them: 16-bit samples cut to 8, palettes and
// grey spread to RGB, alpha dropped.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/picture/decoders.h"

namespace {

// The most a kept ancillary chunk may take, and how many may be kept, whatever the file says.
constexpr png_alloc_size_t kPngChunkBytes = png_alloc_size_t(1) << 20;
constexpr png_uint_32 kPngChunksKept = 32;

// Chunks the picture's pixels do not depend on, skipped without being decompressed or stored.
const png_byte kPngSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pCAL\0sCAL\0hIST\0";
constexpr int kPngSkippedCount = 10;

// More chunks than this before the pixels, or in all than this and eight a row (a writer that
// gives each row of each pass a chunk of its own), are no real picture: libpng takes some
// microseconds over each, so that a file of tiny chunks would take its time by their number.
constexpr size_t kPngMostChunks = 1000;

// Whether the file's chunks, walked by their lengths, are as many as a real picture's.
bool PngChunksWithinLimit(const uint8_t* data, size_t size, uint64_t height) {
    uint64_t before = 0, all = 0;
    bool pixels = false;
    for (size_t at = 8; size - at >= 12;) {
        const size_t length = size_t(data[at]) << 24 | size_t(data[at + 1]) << 16 |
                              size_t(data[at + 2]) << 8 | data[at + 3];
        pixels = pixels || std::memcmp(data + at + 4, "IDAT", 4) == 0;
        if (!pixels && ++before > kPngMostChunks) return false;
        if (++all > kPngMostChunks + 8 * height) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0 || length > size - at - 12) break;
        at += 12 + length;
    }
    return true;
}

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool cutShort;
    char lastError[200];  // libpng's words for the error that ended the read
};

void PngRead(png_structp png, png_bytep into, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) {
        source->cutShort = true;
        png_error(png, kPictureCutShort);
    }
    std::memcpy(into, source->data + source->at, length);
    source->at += length;
}

void PngError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->lastError, sizeof source->lastError, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are not the reason a file is refused, and a file can hold thousands of them.
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
               const PictureLimits& limits) {
    // Told before libpng reads the chunks before the pixels, which is where their time goes.
    const uint64_t rows = size >= 24 ? uint64_t(data[20]) << 24 | uint64_t(data[21]) << 16 |
                                           uint64_t(data[22]) << 8 | data[23]
                                     : 0;
    if (!PngChunksWithinLimit(data, size, rows)) {
        return ReasonSet(reason, "%s", "PNG: more chunks than any real picture has");
    }
    PngSource source = {data, size, 0, false, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    // Everything the jump back may skip past is made before it: nothing here has a destructor
    // that a png_error would leave unrun.
    PictureImage decoded;
    const char* refusal = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *image = PictureImage();
        if (source.cutShort) return ReasonSet(reason, "%s", kPictureCutShort);
        if (std::strstr(source.lastError, "ut of memory")) throw std::bad_alloc();
        return PictureRefuse(reason, "PNG", source.lastError);
    }
    png_set_read_fn(png, &source, PngRead);
    png_set_user_limits(png, png_uint_32(limits.maxDimension), png_uint_32(limits.maxDimension));
    png_set_chunk_cache_max(png, kPngChunksKept);
    png_set_chunk_malloc_max(png, kPngChunkBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkipped, kPngSkippedCount);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    refusal = PictureSizeRefusal(width, height, size, limits);
    if (!refusal) {
        // To 8-bit BGRX, which is 0x00RRGGBB in memory: each row goes straight into the picture.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_strip_alpha(png);
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != size_t(width) * 4) {
            refusal = "PNG: a pixel layout this reader does not take";
        } else if (!PictureAllocate(&decoded, width, height, reason, limits)) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        for (int pass = 0; !refusal && pass < passes; ++pass) {
            for (png_uint_32 row = 0; row < height; ++row) {
                if (PictureCancelled(limits)) {
                    refusal = "given up";
                    break;
                }
                png_read_row(png, reinterpret_cast<png_bytep>(&decoded.pixels[size_t(row) * width]),
                             nullptr);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (refusal) return ReasonSet(reason, "%s", refusal);
    *image = std::move(decoded);
    return true;
}
