// SPDX-License-Identifier: MIT
// Reads a reference PNG into the same 0x00RRGGBB, top-row-first layout the bitmap reader gives,
// so the two can be compared pixel by pixel. Uses libpng's simplified reading interface.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};

// False (with libpng's message in *error) when the file cannot be read as a PNG.
inline bool ReadPngReference(const std::string& path, PngPicture* picture, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        *error = png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        *error = png.message;
        png_image_free(&png);
        return false;
    }
    picture->width = int32_t(png.width);
    picture->height = int32_t(png.height);
    picture->pixels.resize(size_t(png.width) * png.height);
    for (size_t i = 0; i < picture->pixels.size(); ++i)
        picture->pixels[i] =
            (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return true;
}
