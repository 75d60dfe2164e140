// SPDX-License-Identifier: MIT
// Small files of every format the reader takes besides bitmaps, for the fuzzer to start from and
// for the replay test to cut short, made by the tests' own writers (picture_writer.h): PNGs
// plain, interlaced, with alpha, with zTXt chunks and with a damaged checksum; JPEGs at two
// qualities, in CMYK with and without Adobe's marker, in YCCK and turned by EXIF; TIFFs plain
// and deflated; WebP still and animated; GIF, QOI and TGA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/picture_writer.h"

// Writes the seeds into folder (which must exist); returns their paths, or empty when one
// could not be written.
inline std::vector<std::string> WritePictureSeeds(const std::string& folder) {
    auto pixels = [](int width, int height) {
        std::vector<uint32_t> out;
        for (int i = 0; i < width * height; ++i)
            out.push_back(uint32_t(i * 40) << 24 | (uint32_t(i * 0x0B1D37) & 0xFFFFFFu));
        return out;
    };
    PngOptions interlaced, text, damaged;
    interlaced.interlaced = true;
    text.zTxtChunks = 3;
    text.zTxtBytes = 2000;
    damaged.damageIdatCrc = true;
    JpegOptions q40, cmyk, plainCmyk, ycck, turned;
    q40.quality = 40;
    cmyk.ink = JpegInk::Cmyk;
    plainCmyk.ink = JpegInk::Cmyk;
    plainCmyk.adobe = false;
    ycck.ink = JpegInk::Ycck;
    turned.exifOrientation = 6;
    JpegOptions progressive;
    progressive.progressive = true;
    TiffOptions deflate;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    deflate.rowsPerStrip = 2;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kSeeds[] = {
        {"rgb-5x3.png", MakePng(5, 3, pixels(5, 3))},
        {"interlaced-9x7.png", MakePng(9, 7, pixels(9, 7), interlaced)},
        {"ztxt-6x4.png", MakePng(6, 4, pixels(6, 4), text)},
        {"bad-crc-6x4.png", MakePng(6, 4, pixels(6, 4), damaged)},
        {"q90-8x8.jpg", MakeJpeg(8, 8, pixels(8, 8))},
        {"q40-17x5.jpg", MakeJpeg(17, 5, pixels(17, 5), q40)},
        {"cmyk-9x9.jpg", MakeJpeg(9, 9, pixels(9, 9), cmyk)},
        {"plain-cmyk-8x8.jpg", MakeJpeg(8, 8, pixels(8, 8), plainCmyk)},
        {"ycck-8x8.jpg", MakeJpeg(8, 8, pixels(8, 8), ycck)},
        {"exif6-12x8.jpg", MakeJpeg(12, 8, pixels(12, 8), turned)},
        {"progressive-12x8.jpg", MakeJpeg(12, 8, pixels(12, 8), progressive)},
        {"scans-64x64.jpg", MakeScanBombJpeg(64, 3)},
        {"rgb-7x5.tif", MakeTiff(7, 5, pixels(7, 5))},
        {"deflate-7x5.tif", MakeTiff(7, 5, pixels(7, 5), deflate)},
        {"still-6x4.webp", MakeWebp(6, 4, pixels(6, 4))},
        {"animated-6x4.webp", MakeAnimatedWebp(6, 4, pixels(6, 4), std::vector<uint32_t>(24))},
        {"frame-at-2x2-8x6.webp", MakeAnimatedWebp(8, 6, {{2, 2, 3, 2, pixels(3, 2)}})},
        {"rgb-6x4.gif", MakeGif(6, 4, pixels(6, 4))},
        {"rgb-6x4.qoi", MakeQoi(6, 4, pixels(6, 4))},
        {"rgb-6x4.tga", MakeTga(6, 4, pixels(6, 4))},
    };
    std::vector<std::string> paths;
    for (const auto& seed : kSeeds) {
        const std::string path = folder + "/" + seed.name;
        if (seed.bytes.empty() || !WriteBytesTo(path, seed.bytes)) return {};
        paths.push_back(path);
    }
    // The one seed with alpha, as SDL2_image writes it.
    const std::string alpha = folder + "/rgba-4x4.png";
    if (!WritePictureFile(alpha.c_str(), 4, 4, pixels(4, 4).data(),
                          PictureFileFormat::PngWithAlpha))
        return {};
    paths.push_back(alpha);
    return paths;
}
