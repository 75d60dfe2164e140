// SPDX-License-Identifier: MIT
// What the picture readers' tests share: whether the build is sanitized (its memory figures
// are then not the program's), a picture of distinct pixels, and every format's writer.
#pragma once

#include <functional>
#include <vector>

#include "tests/support/picture_writer.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A picture whose every pixel differs from its neighbours, in blocks of 8 x 8 of one colour
// where lossy = true (so that JPEG keeps them).
inline std::vector<uint32_t> TestPixels(int width, int height, bool lossy = false) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t i = lossy ? uint32_t((y / 8) * 16 + x / 8) : uint32_t(y * width + x);
            pixels.push_back((i * 0x3F1D27u + 0x102030u) & 0xFFFFFFu);
        }
    }
    return pixels;
}

struct FormatCase {
    const char* name;
    std::function<std::vector<uint8_t>(int, int, const std::vector<uint32_t>&)> make;
    int tolerance;  // 0: exact
};

inline const std::vector<FormatCase>& Formats() {
    static const std::vector<FormatCase> kFormats = {
        {"PNG", [](int w, int h, const auto& p) { return MakePng(w, h, p); }, 0},
        {"interlaced PNG",
         [](int w, int h, const auto& p) {
             PngOptions o;
             o.interlaced = true;
             return MakePng(w, h, p, o);
         },
         0},
        {"JPEG", [](int w, int h, const auto& p) { return MakeJpeg(w, h, p); }, 12},
        {"progressive JPEG",
         [](int w, int h, const auto& p) {
             JpegOptions o;
             o.progressive = true;
             return MakeJpeg(w, h, p, o);
         },
         12},
        {"TIFF", [](int w, int h, const auto& p) { return MakeTiff(w, h, p); }, 0},
        {"deflated TIFF",
         [](int w, int h, const auto& p) {
             TiffOptions o;
             o.compression = COMPRESSION_ADOBE_DEFLATE;
             return MakeTiff(w, h, p, o);
         },
         0},
        {"WebP", [](int w, int h, const auto& p) { return MakeWebp(w, h, p); }, 0},
        {"GIF", [](int w, int h, const auto& p) { return MakeGif(w, h, p); }, 0},
        {"QOI", [](int w, int h, const auto& p) { return MakeQoi(w, h, p); }, 0},
        {"TGA", [](int w, int h, const auto& p) { return MakeTga(w, h, p); }, 0},
    };
    return kFormats;
}
