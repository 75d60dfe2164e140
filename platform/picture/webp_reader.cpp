// SPDX-License-Identifier: MIT
// WebP files through libwebp: a still picture decoded a piece of the file at a time, so that a
// read can be given up between pieces; an animation shows its first frame, as a GIF does
// (libwebp's demuxer composes it onto the canvas). Alpha is dropped.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

#include "platform/picture/decoders.h"

namespace {

// How much of the file a still picture's decoder is given between looks at the cancel flag.
constexpr size_t kWebpPieceBytes = size_t(64) << 10;

// BGRA rows, as libwebp writes them, to 0x00RRGGBB.
void WebpDropAlpha(PictureImage* image) {
    for (uint32_t& pixel : image->pixels) pixel &= 0x00FFFFFFu;
}

bool WebpFirstFrame(const uint8_t* data, size_t size, PictureImage* decoded, Reason* reason) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return PictureRefuse(reason, "WebP", "");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData whole = {data, size};
    WebPAnimDecoder* animation = WebPAnimDecoderNew(&whole, &options);
    if (!animation) return PictureRefuse(reason, "WebP", "cannot read the animation");
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    const bool read = WebPAnimDecoderGetInfo(animation, &info) &&
                      WebPAnimDecoderGetNext(animation, &frame, &timestamp) && frame &&
                      int64_t(info.canvas_width) == decoded->width &&
                      int64_t(info.canvas_height) == decoded->height;
    if (read) {
        std::memcpy(decoded->pixels.data(), frame, decoded->pixels.size() * 4);
    }
    WebPAnimDecoderDelete(animation);
    return read || PictureRefuse(reason, "WebP", "cannot read the animation's first frame");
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
    PictureImage decoded;
    if (!PictureAllocate(&decoded, features.width, features.height, reason, limits)) return false;
    if (features.has_animation) {
        if (!WebpFirstFrame(data, size, &decoded, reason)) return false;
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
