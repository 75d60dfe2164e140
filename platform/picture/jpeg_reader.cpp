// SPDX-License-Identifier: MIT
// JPEG files through libjpeg-turbo, a scanline at a time so that a read can be given up between
// them. CMYK and YCCK pictures come out as RGB (the samples of a file with Adobe's marker are
// stored inverted, as Adobe's programs write them), and the EXIF orientation is applied, as
// picture viewers do, a quarter turn written straight into the turned picture. A stream that
// ends (or meets a marker) before its last scanline is refused, and so is a file of more scans,
// or a header of more pixels, than a file its size could really hold.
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

// A file of more scans than this is refused before they are decoded: libjpeg decodes every
// scan over the whole picture, so a file of many tiny scans costs time by their number, not by
// its pixels. Real files have far fewer (libjpeg's own progression writes 10 for a colour
// photo, 6 a component for other ones; mozjpeg's about as many).
constexpr int kJpegMostScans = 100;
// Every 8 x 8 block of the largest component is coded in at least one bit (its DC scan), so a
// file cannot cover more pixels a byte than this: one whose header asks more ends before its
// picture does.
constexpr uint64_t kJpegMostPixelsPerByte = 512;
// What the pixels and libjpeg's whole-picture coefficients may take together, as a share of
// the largest picture's pixels, and what libjpeg may take besides them for its own tables.
constexpr double kJpegMostMemoryShare = 1.3;
constexpr long kJpegOwnMemory = long(32) << 20;

struct JpegErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to this
    jpeg_progress_mgr progress;
    jmp_buf back;
    const PictureLimits* limits;
    const char* refusal;  // why the progress monitor stopped the read, when it did
    bool cutShort;
    char lastError[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr jpeg) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    errors->manager.format_message(jpeg, errors->lastError);
    std::longjmp(errors->back, 1);
}

// Warnings say nothing on their own; those that say the data ran out (the file's end, or a
// marker where the scan's data should go on) make the file one cut short.
void JpegMessage(j_common_ptr jpeg, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    const int code = errors->manager.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) errors->cutShort = true;
}

// Called by libjpeg between rows of blocks while it takes in the scans, and at every read of
// scanlines: the read ends here once it is cut short, given up or past the scans' limit.
void JpegProgress(j_common_ptr common) {
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    const auto* jpeg = reinterpret_cast<j_decompress_ptr>(common);
    if (errors->cutShort) {
        errors->refusal = kPictureCutShort;
    } else if (PictureCancelled(*errors->limits)) {
        errors->refusal = "given up";
    } else if (jpeg->input_scan_number > kJpegMostScans) {
        errors->refusal = "JPEG: more scans than any real picture has (over 100)";
    } else {
        return;
    }
    std::longjmp(errors->back, 1);
}

uint32_t BigOrLittle16(const uint8_t* at, bool little) {
    return little ? uint32_t(at[1]) << 8 | at[0] : uint32_t(at[0]) << 8 | at[1];
}
uint32_t BigOrLittle32(const uint8_t* at, bool little) {
    return little ? BigOrLittle16(at + 2, true) << 16 | BigOrLittle16(at, true)
                  : BigOrLittle16(at, false) << 16 | BigOrLittle16(at + 2, false);
}

// The Orientation tag (274) of the first APP1 Exif segment's first directory, found by
// walking the segments before the first scan in the file itself (libjpeg would keep every
// APP1 segment it is asked to keep, however many); 1 (upright) when there is none or it is out
// of range.
int JpegExifOrientation(const uint8_t* file, size_t fileSize) {
    for (size_t at = 2; at + 4 <= fileSize;) {
        if (file[at] != 0xFF) return 1;
        const uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;
        const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        if (length < 2 || length > fileSize - at - 2) return 1;
        const uint8_t* data = file + at + 4;
        const size_t size = length - 2;
        at += 2 + length;
        if (marker != JPEG_APP0 + 1 || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
            continue;
        }
        const uint8_t* tiff = data + 6;
        const size_t tiffSize = size - 6;
        const bool little = tiff[0] == 'I';
        if (BigOrLittle16(tiff + 2, little) != 42) return 1;
        const size_t directory = BigOrLittle32(tiff + 4, little);
        if (directory > tiffSize || tiffSize - directory < 2) return 1;
        const size_t entries = BigOrLittle16(tiff + directory, little);
        for (size_t i = 0; i < entries; ++i) {
            const size_t entry = directory + 2 + 12 * i;
            if (entry + 12 > tiffSize) break;
            if (BigOrLittle16(tiff + entry, little) == 274 &&
                BigOrLittle16(tiff + entry + 2, little) == 3) {
                const uint32_t value = BigOrLittle16(tiff + entry + 8, little);
                return value >= 1 && value <= 8 ? int(value) : 1;
            }
        }
        return 1;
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

// Where stored pixel (x, y) of a w x h picture goes when an EXIF quarter turn (5 to 8) is
// shown: 5 mirrors along the diagonal, 6 turns right, 7 mirrors along the other diagonal, 8
// turns left. The shown picture is h wide.
struct JpegQuarterTurn {
    bool fromRight, fromBottom;
    int64_t w, h;
    size_t To(int64_t x, int64_t y) const {
        const int64_t shownX = fromRight ? h - 1 - y : y;
        const int64_t shownY = fromBottom ? w - 1 - x : x;
        return size_t(shownY * h + shownX);
    }
};

// Writes a band of stored rows, from row first on, straight into their turned places: column
// after column of the band, so that each goes to one run of a shown row.
void JpegPlaceBand(const JpegQuarterTurn& turn, const uint32_t* band, int64_t first, int64_t rows,
                   uint32_t* turned) {
    for (int64_t x = 0; x < turn.w; ++x) {
        for (int64_t y = 0; y < rows; ++y) turned[turn.To(x, first + y)] = band[y * turn.w + x];
    }
}

// Mirrors or turns the picture upside down in place, as EXIF orientations 2 to 4 ask.
void JpegMirror(PictureImage* image, int orientation) {
    const int64_t w = image->width, h = image->height;
    std::vector<uint32_t>& pixels = image->pixels;
    auto row = [&](int64_t y) { return pixels.begin() + y * w; };
    switch (orientation) {
    case 2:  // mirrored
        for (int64_t y = 0; y < h; ++y) std::reverse(row(y), row(y + 1));
        break;
    case 3: std::reverse(pixels.begin(), pixels.end()); break;  // upside down
    case 4:                                                     // mirrored upside down
        for (int64_t y = 0; y < h / 2; ++y) std::swap_ranges(row(y), row(y + 1), row(h - 1 - y));
        break;
    default: break;
    }
}

// The coefficient memory libjpeg keeps for the whole picture of a file in several scans
// (progressive, or one scan a component): 64 two-byte coefficients a block of every component.
uint64_t JpegCoefficientBytes(const jpeg_decompress_struct& jpeg) {
    uint64_t bytes = 0;
    for (int c = 0; c < jpeg.num_components; ++c) {
        const jpeg_component_info& component = jpeg.comp_info[c];
        const uint64_t across =
            (uint64_t(component.width_in_blocks) + component.h_samp_factor - 1) /
            component.h_samp_factor * component.h_samp_factor;
        const uint64_t down = (uint64_t(component.height_in_blocks) + component.v_samp_factor - 1) /
                              component.v_samp_factor * component.v_samp_factor;
        bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits) {
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegMessage;
    errors.progress = jpeg_progress_mgr{};
    errors.progress.progress_monitor = JpegProgress;
    errors.limits = &limits;
    errors.refusal = nullptr;
    errors.cutShort = false;
    errors.lastError[0] = '\0';
    // What the jump back may skip past is made before it.
    PictureImage decoded;
    std::vector<uint8_t> row;
    std::vector<uint32_t> band;
    uint64_t pixelBytes = 0;
    if (setjmp(errors.back)) {
        const bool outOfMemory = errors.manager.msg_code == JERR_OUT_OF_MEMORY ||
                                 errors.manager.msg_code == JERR_NO_BACKING_STORE;
        jpeg_destroy_decompress(&jpeg);
        if (errors.refusal) return ReasonSet(reason, "%s", errors.refusal);
        if (outOfMemory) throw std::bad_alloc();
        return PictureRefuse(reason, "JPEG", errors.lastError);
    }
    jpeg_create_decompress(&jpeg);
    jpeg.progress = &errors.progress;
    jpeg_mem_src(&jpeg, data, static_cast<unsigned long>(size));
    jpeg_read_header(&jpeg, TRUE);
    const char* refusal = PictureSizeRefusal(jpeg.image_width, jpeg.image_height, size, limits);
    const uint64_t pixels = uint64_t(jpeg.image_width) * jpeg.image_height;
    if (!refusal && pixels > limits.runLengthPixelsAlwaysAllowed &&
        pixels / kJpegMostPixelsPerByte > size) {
        refusal = kPictureCutShort;
    }
    // A file in several scans keeps every coefficient of the picture while it is read: it is
    // refused where they and the pixels would pass the memory's share, and libjpeg is held to
    // it too.
    pixelBytes = pixels * 4;
    const uint64_t mostBytes = uint64_t(double(limits.maxPixels) * 4 * kJpegMostMemoryShare);
    const bool severalScans = jpeg.progressive_mode || jpeg.comps_in_scan < jpeg.num_components;
    const uint64_t coefficients = severalScans ? JpegCoefficientBytes(jpeg) : 0;
    if (!refusal && pixelBytes + coefficients > mostBytes) {
        refusal = "too many pixels for a JPEG in several scans";
    }
    if (!refusal) {
        jpeg.mem->max_memory_to_use = long(coefficients) + kJpegOwnMemory;
    }
    const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    const int orientation = refusal ? 1 : JpegExifOrientation(data, size);
    const bool quarterTurn = orientation >= 5;
    if (!refusal) {
        jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
        jpeg_start_decompress(&jpeg);
        const JDIMENSION width = jpeg.output_width, height = jpeg.output_height;
        if (jpeg.output_components != 4 || width != jpeg.image_width ||
            height != jpeg.image_height) {
            refusal = "JPEG: a pixel layout this reader does not take";
        } else if (!PictureAllocate(&decoded, quarterTurn ? height : width,
                                    quarterTurn ? width : height, reason, limits)) {
            jpeg_destroy_decompress(&jpeg);
            return false;
        }
        // A quarter turn is written straight into the turned picture, a band of rows at a time.
        const int64_t bandRows = quarterTurn ? 16 : 1;
        const JpegQuarterTurn turn = {orientation == 6 || orientation == 7,
                                      orientation == 7 || orientation == 8, width, height};
        if (!refusal && quarterTurn) band.resize(size_t(bandRows) * width);
        if (cmyk && !refusal) row.resize(size_t(width) * 4);
        while (!refusal && jpeg.output_scanline < height) {
            const int64_t first = jpeg.output_scanline;
            const int64_t rows = std::min<int64_t>(bandRows, height - first);
            for (int64_t y = 0; y < rows; ++y) {
                uint32_t* out = quarterTurn ? &band[size_t(y) * width]
                                            : &decoded.pixels[size_t(first + y) * width];
                JSAMPROW target = cmyk ? row.data() : reinterpret_cast<JSAMPROW>(out);
                if (jpeg_read_scanlines(&jpeg, &target, 1) != 1) {
                    refusal = kPictureCutShort;
                    break;
                }
                if (cmyk) {
                    for (JDIMENSION x = 0; x < width; ++x)
                        out[x] = JpegCmykToRgb(&row[size_t(x) * 4], jpeg.saw_Adobe_marker);
                } else {
                    for (JDIMENSION x = 0; x < width; ++x) out[x] &= 0x00FFFFFFu;
                }
            }
            if (quarterTurn && !refusal) {
                JpegPlaceBand(turn, band.data(), first, rows, decoded.pixels.data());
            }
        }
        // The last rows' warnings come after the monitor's last look.
        if (errors.cutShort && !refusal) refusal = kPictureCutShort;
    }
    jpeg_destroy_decompress(&jpeg);
    if (refusal) return ReasonSet(reason, "%s", refusal);
    JpegMirror(&decoded, orientation);
    *image = std::move(decoded);
    return true;
}
