// SPDX-License-Identifier: MIT
// WebP files through libwebp: a still picture decoded a piece of the file at a time, so that a
// read can be given up between pieces; an animation shows its first frame, as a GIF does,
// decoded straight onto its canvas. A picture for which libwebp's own buffers and the pixels
// would pass the memory's share is refused. Alpha is dropped.
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/picture/decoders.h"

namespace {

// How much of the file a still picture's decoder is given between looks at the cancel flag.
constexpr size_t kWebpPieceBytes = size_t(64) << 10;

// What the pixels and libwebp's own buffers may take together, as a share of the largest
// picture's pixels: a lossless picture (or frame) is decoded whole into a buffer of its own,
// four bytes a pixel, a lossy one's alpha into one of a byte a pixel.
constexpr double kWebpMostMemoryShare = 1.3;

uint32_t WebpLittleEndian24(const uint8_t* at) {
    return uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0];
}

// BGRA rows, as libwebp writes them, to 0x00RRGGBB.
void WebpDropAlpha(PictureImage* image) {
    for (uint32_t& pixel : image->pixels) pixel &= 0x00FFFFFFu;
}

// The memory libwebp takes beside the pixels it writes, for a picture or frame of these
// features.
uint64_t WebpOwnBytes(const WebPBitstreamFeatures& features) {
    const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
    if (features.format == 2) return pixels * 4;  // lossless
    return features.has_alpha ? pixels : 0;
}

bool WebpWithinMemory(uint64_t pixels, const WebPBitstreamFeatures& features,
                      const PictureLimits& limits) {
    return double(pixels * 4 + WebpOwnBytes(features)) <=
           double(limits.maxPixels) * 4 * kWebpMostMemoryShare;
}

// The first frame of an animation, decoded where it lies on the canvas, which starts
// transparent black; as in libwebp's own animation decoder, the first frame is drawn as it is,
// not blended. The file's chunks are walked up to that frame only, however many follow.
bool WebpFirstFrame(const uint8_t* data, size_t size, PictureImage* canvas, Reason* reason,
                    const PictureLimits& limits) {
    for (size_t at = 12; at + 8 <= size;) {
        const size_t length = WebpLittleEndian24(data + at + 4) | size_t(data[at + 7]) << 24;
        if (length > size - at - 8) return ReasonSet(reason, "%s", kPictureCutShort);
        if (std::memcmp(data + at, "ANMF", 4) != 0 || length < 16) {
            at += 8 + length + (length & 1);
            continue;
        }
        const uint8_t* frame = data + at + 8;
        const uint64_t x = uint64_t(WebpLittleEndian24(frame)) * 2;
        const uint64_t y = uint64_t(WebpLittleEndian24(frame + 3)) * 2;
        const uint64_t width = WebpLittleEndian24(frame + 6) + 1;
        const uint64_t height = WebpLittleEndian24(frame + 9) + 1;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(frame + 16, length - 16, &features) != VP8_STATUS_OK ||
            uint64_t(features.width) != width || uint64_t(features.height) != height ||
            x + width > uint64_t(canvas->width) || y + height > uint64_t(canvas->height)) {
            return PictureRefuse(reason, "WebP", "the animation's first frame is damaged");
        }
        if (!WebpWithinMemory(canvas->pixels.size(), features, limits)) {
            return ReasonSet(reason, "%s", "too many pixels for a WebP canvas and its first frame");
        }
        const size_t stride = size_t(canvas->width) * 4;
        const size_t offset = size_t(y) * stride + size_t(x) * 4;
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return PictureRefuse(reason, "WebP", "");
        config.output.colorspace = MODE_BGRA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(canvas->pixels.data()) + offset;
        config.output.u.RGBA.stride = int(stride);
        config.output.u.RGBA.size = canvas->pixels.size() * 4 - offset;
        const VP8StatusCode status = WebPDecode(frame + 16, length - 16, &config);
        WebPFreeDecBuffer(&config.output);
        if (status == VP8_STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
        if (status == VP8_STATUS_NOT_ENOUGH_DATA) return ReasonSet(reason, "%s", kPictureCutShort);
        return status == VP8_STATUS_OK ||
               PictureRefuse(reason, "WebP", "the animation's first frame is damaged");
    }
    return ReasonSet(reason, "%s", kPictureCutShort);
}

}  // namespace

bool DecodeWebp(const uint8_t* data, size_t size, PictureImage* image, Reason* reason,
                const PictureLimits& limits) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return ReasonSet(reason, "%s", kPictureCutShort);
    if (status != VP8_STATUS_OK) return PictureRefuse(reason, "WebP", "not a WebP file it reads");
    if (const char* refusal = PictureSizeRefusal(features.width, features.height, size, limits)) {
        return ReasonSet(reason, "%s", refusal);
    }
    const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
    if (!features.has_animation && !WebpWithinMemory(pixels, features, limits)) {
        return ReasonSet(reason, "%s", "too many pixels for a lossless WebP");
    }
    PictureImage decoded;
    if (!PictureAllocate(&decoded, features.width, features.height, reason, limits)) return false;
    if (features.has_animation) {
        if (!WebpFirstFrame(data, size, &decoded, reason, limits)) return false;
    } else {
        WebPIDecoder* decoder =
            WebPINewRGB(MODE_BGRA, reinterpret_cast<uint8_t*>(decoded.pixels.data()),
                        decoded.pixels.size() * 4, decoded.width * 4);
        if (!decoder) throw std::bad_alloc();
        VP8StatusCode progress = VP8_STATUS_SUSPENDED;
        for (size_t at = 0; at < size && progress == VP8_STATUS_SUSPENDED;) {
            if (PictureCancelled(limits)) {
                WebPIDelete(decoder);
                return ReasonSet(reason, "%s", "given up");
            }
            const size_t piece = std::min(kWebpPieceBytes, size - at);
            progress = WebPIAppend(decoder, data + at, piece);
            at += piece;
        }
        WebPIDelete(decoder);
        if (progress == VP8_STATUS_SUSPENDED) return ReasonSet(reason, "%s", kPictureCutShort);
        if (progress == VP8_STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
        if (progress != VP8_STATUS_OK)
            return PictureRefuse(reason, "WebP", "the picture's data is damaged");
    }
    WebpDropAlpha(&decoded);
    *image = std::move(decoded);
    return true;
}
