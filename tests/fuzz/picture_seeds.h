// SPDX-License-Identifier: MIT
// Small PNG and JPEG files for the fuzzer to start from and for the replay test to cut short:
// RGB and RGBA PNGs, and JPEGs at two qualities and sizes that are not whole 8 x 8 blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/picture_writer.h"

// Writes the seeds into folder (which must exist); returns their paths, or empty when one
// could not be written.
inline std::vector<std::string> WritePictureSeeds(const std::string& folder) {
    struct Seed {
        const char* name;
        int width, height;
        PictureFileFormat format;
        int quality;
    };
    const Seed kSeeds[] = {
        {"rgb-5x3.png", 5, 3, PictureFileFormat::Png, 0},
        {"rgba-4x4.png", 4, 4, PictureFileFormat::PngWithAlpha, 0},
        {"q90-8x8.jpg", 8, 8, PictureFileFormat::Jpeg, 90},
        {"q40-17x5.jpg", 17, 5, PictureFileFormat::Jpeg, 40},
    };
    std::vector<std::string> paths;
    for (const Seed& seed : kSeeds) {
        std::vector<uint32_t> pixels;
        for (int i = 0; i < seed.width * seed.height; ++i)
            pixels.push_back(uint32_t(i * 40) << 24 | (uint32_t(i * 0x0B1D37) & 0xFFFFFFu));
        const std::string path = folder + "/" + seed.name;
        if (!WritePictureFile(path.c_str(), seed.width, seed.height, pixels.data(), seed.format,
                              seed.quality))
            return {};
        paths.push_back(path);
    }
    return paths;
}
