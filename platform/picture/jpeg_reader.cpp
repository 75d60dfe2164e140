// SPDX-License-Identifier: MIT
// JPEG files through libjpeg-turbo, a scanline at a time so that a read can be given up between
// them. CMYK and YCCK pictures come out as RGB (the samples of a file with Adobe's marker are
// stored inverted, as Adobe's programs write them), and the EXIF orientation is applied, as
// picture viewers do. A stream that ends before its last scanline is refused.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/picture/decoders.h"

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to this
    jmp_buf back;
    bool cutShort;
    char lastError[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr jpeg) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    errors->manager.format_message(jpeg, errors->lastError);
    std::longjmp(errors->back, 1);
}

// Warnings say nothing on their own; the one that says the data ran out makes the file one cut
// short.
void JpegMessage(j_common_ptr jpeg, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    if (level < 0 && errors->manager.msg_code == JWRN_JPEG_EOF) errors->cutShort = true;
}

uint32_t BigOrLittle16(const uint8_t* at, bool little) {
    return little ? uint32_t(at[1]) << 8 | at[0] : uint32_t(at[0]) << 8 | at[1];
}
uint32_t BigOrLittle32(const uint8_t* at, bool little) {
    return little ? BigOrLittle16(at + 2, true) << 16 | BigOrLittle16(at, true)
                  : BigOrLittle16(at, false) << 16 | BigOrLittle16(at + 2, false);
}

// The Orientation tag (274) of an APP1 Exif segment's first directory; 1 (upright) when there
// is none or it is out of range.
int JpegExifOrientation(const jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr marker = markers; marker; marker = marker->next) {
        const uint8_t* data = marker->data;
        const size_t size = marker->data_length;
        if (marker->marker != JPEG_APP0 + 1 || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
            continue;
        }
        const uint8_t* tiff = data + 6;
        const size_t length = size - 6;
        const bool little = tiff[0] == 'I';
        if (BigOrLittle16(tiff + 2, little) != 42) continue;
        const size_t directory = BigOrLittle32(tiff + 4, little);
        if (directory > length || length - directory < 2) continue;
        const size_t entries = BigOrLittle16(tiff + directory, little);
        for (size_t i = 0; i < entries; ++i) {
            const size_t at = directory + 2 + 12 * i;
            if (at + 12 > length) break;
            if (BigOrLittle16(tiff + at, little) == 274 &&
                BigOrLittle16(tiff + at + 2, little) == 3) {
                const uint32_t value = BigOrLittle16(tiff + at + 8, little);
                return value >= 1 && value <= 8 ? int(value) : 1;
            }
        }
    }
    return 1;
}

// One CMYK pixel as RGB, from samples stored as they are or inverted.
uint32_t JpegCmykToRgb(const uint8_t* sample, bool inverted) {
    auto ink = [&](int i) { return inverted ? uint32_t(sample[i]) : 255u - sample[i]; };
    const uint32_t k = ink(3);
    const uint32_t r = (ink(0) * k + 127) / 255, g = (ink(1) * k + 127) / 255,
                   b = (ink(2) * k + 127) / 255;
    return r << 16 | g << 8 | b;
}

// The picture turned as an EXIF orientation (2 to 8) asks. Mirroring and turning upside down
// happen in place; a quarter turn needs a second picture, and false, with the reason, is when
// there is no memory for it or the read was given up meanwhile.
bool PictureApplyOrientation(PictureImage* image, int orientation, Reason* reason,
                             const PictureLimits& limits) {
    const int64_t w = image->width, h = image->height;
    std::vector<uint32_t>& pixels = image->pixels;
    auto row = [&](int64_t y) { return pixels.begin() + y * w; };
    switch (orientation) {
    case 2:  // mirrored
        for (int64_t y = 0; y < h; ++y) std::reverse(row(y), row(y + 1));
        return true;
    case 3: std::reverse(pixels.begin(), pixels.end()); return true;  // upside down
    case 4:                                                           // mirrored upside down
        for (int64_t y = 0; y < h / 2; ++y) std::swap_ranges(row(y), row(y + 1), row(h - 1 - y));
        return true;
    case 5:
    case 6:
    case 7:
    case 8: break;
    default: return true;
    }
    // Shown column x of stored row y: 5 mirrors along the diagonal, 6 turns right, 7 mirrors
    // along the other diagonal, 8 turns left.
    PictureImage turned;
    if (!PictureAllocate(&turned, h, w, reason, limits)) return false;
    const bool fromRight = orientation == 6 || orientation == 7;
    const bool fromBottom = orientation == 7 || orientation == 8;
    for (int64_t y = 0; y < h; ++y) {
        if (PictureCancelled(limits)) return ReasonSet(reason, "%s", "given up");
        const int64_t shownX = fromRight ? h - 1 - y : y;
        for (int64_t x = 0; x < w; ++x) {
            const int64_t shownY = fromBottom ? w - 1 - x : x;
            turned.pixels[size_t(shownY * h + shownX)] = pixels[size_t(y * w + x)];
        }
    }
    *image = std::move(turned);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits) {
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegMessage;
    errors.cutShort = false;
    errors.lastError[0] = '\0';
    // What the jump back may skip past is made before it.
    PictureImage decoded;
    std::vector<uint8_t> row;
    const char* refusal = nullptr;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&jpeg);
        if (std::strstr(errors.lastError, "Insufficient memory")) throw std::bad_alloc();
        return PictureRefuse(reason, "JPEG", errors.lastError);
    }
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&jpeg, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&jpeg, TRUE);
    refusal = PictureSizeRefusal(jpeg.image_width, jpeg.image_height, size, limits);
    const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    if (!refusal) {
        jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
        jpeg_start_decompress(&jpeg);
        const JDIMENSION width = jpeg.output_width;
        if (jpeg.output_components != 4 || width != jpeg.image_width ||
            jpeg.output_height != jpeg.image_height) {
            refusal = "JPEG: a pixel layout this reader does not take";
        } else if (!PictureAllocate(&decoded, width, jpeg.output_height, reason, limits)) {
            jpeg_destroy_decompress(&jpeg);
            return false;
        }
        if (cmyk && !refusal) row.resize(size_t(width) * 4);
        while (!refusal && jpeg.output_scanline < jpeg.output_height) {
            if (PictureCancelled(limits)) {
                refusal = "given up";
                break;
            }
            uint32_t* out = &decoded.pixels[size_t(jpeg.output_scanline) * width];
            JSAMPROW target = cmyk ? row.data() : reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(&jpeg, &target, 1) != 1) break;
            if (cmyk) {
                for (JDIMENSION x = 0; x < width; ++x)
                    out[x] = JpegCmykToRgb(&row[size_t(x) * 4], jpeg.saw_Adobe_marker);
            } else {
                for (JDIMENSION x = 0; x < width; ++x) out[x] &= 0x00FFFFFFu;
            }
        }
        if (errors.cutShort && !refusal) refusal = kPictureCutShort;
    }
    const int orientation = refusal ? 1 : JpegExifOrientation(jpeg.marker_list);
    jpeg_destroy_decompress(&jpeg);
    if (refusal) return ReasonSet(reason, "%s", refusal);
    if (!PictureApplyOrientation(&decoded, orientation, reason, limits)) return false;
    *image = std::move(decoded);
    return true;
}
