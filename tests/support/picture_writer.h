// SPDX-License-Identifier: MIT
// The tests' own writers of picture files, for fixtures, the fuzzer's seeds and the benchmarks:
// WritePictureFile through SDL2_image (PNG, JPEG), and byte-level makers of PNG (libpng, with
// text chunks), JPEG (libjpeg-turbo: RGB, CMYK, YCCK, an EXIF orientation), TIFF (libtiff),
// WebP (libwebp, still or a two-frame animation), GIF, QOI and TGA, so that a test can build
// exactly the file it needs and cut or damage it. Pixels are 0x00RRGGBB (0xAARRGGBB where
// said), top row first. The program itself writes no files.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libjpeg's headers need size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/reason.h"

// Pixels are 0xAARRGGBB; PngWithAlpha keeps the alpha byte, the others drop it. False (with
// SDL's reason) when the file cannot be written.
enum class PictureFileFormat { Png, PngWithAlpha, Jpeg };
inline bool WritePictureFile(const char* path, int width, int height, const uint32_t* pixels,
                             PictureFileFormat format, int jpegQuality = 90,
                             Reason* reason = nullptr) {
    const bool alpha = format == PictureFileFormat::PngWithAlpha;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32, width * 4,
        alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_XRGB8888);
    int result = -1;
    if (surface) {
        result = format == PictureFileFormat::Jpeg ? IMG_SaveJPG(surface, path, jpegQuality)
                                                   : IMG_SavePNG(surface, path);
        SDL_FreeSurface(surface);
    }
    if (result != 0) ReasonSet(reason, "%s", SDL_GetError());
    return result == 0;
}

inline bool WriteBytesTo(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

inline std::vector<uint8_t> ReadBytesOf(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

// Row y of the pixels as 8-bit red, green and blue samples.
inline void RgbRow(const std::vector<uint32_t>& pixels, int width, int y,
                   std::vector<uint8_t>* row) {
    row->resize(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[size_t(y) * width + x];
        (*row)[size_t(x) * 3] = uint8_t(p >> 16);
        (*row)[size_t(x) * 3 + 1] = uint8_t(p >> 8);
        (*row)[size_t(x) * 3 + 2] = uint8_t(p);
    }
}

// ---- PNG ------------------------------------------------------------------------------------

inline uint32_t PngCrc(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

struct PngOptions {
    bool interlaced = false;
    int zTxtChunks = 0;           // zTXt chunks after the header, each ...
    size_t zTxtBytes = 0;         // ... of this much text (zeros) before compression
    bool damageTextData = false;  // their compressed data cut in half (libpng warns of each)
    bool damageIdatCrc = false;   // the first IDAT chunk's CRC wrong
};

// Where each chunk of a PNG starts (at its length field), after the signature.
inline std::vector<size_t> PngChunkStarts(const std::vector<uint8_t>& png) {
    std::vector<size_t> starts;
    for (size_t at = 8; at + 12 <= png.size();) {
        starts.push_back(at);
        const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 |
                              size_t(png[at + 2]) << 8 | png[at + 3];
        at += 12 + length;
    }
    return starts;
}

// An 8-bit RGB PNG through libpng.
inline std::vector<uint8_t> MakePng(int width, int height, const std::vector<uint32_t>& pixels,
                                    const PngOptions& options = PngOptions()) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const std::string text(options.zTxtBytes, '\0');
    std::vector<png_text> texts(size_t(options.zTxtChunks));
    static char key[] = "Comment";
    for (png_text& t : texts) {
        t = png_text{};
        t.compression = PNG_TEXT_COMPRESSION_zTXt;
        t.key = key;
        t.text = const_cast<char*>(text.data());
        t.text_length = text.size();
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            RgbRow(pixels, width, y, &row);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Damage after the fact, each chunk's CRC made right again unless it is the one to be wrong.
    bool idatDamaged = false;
    for (size_t at : PngChunkStarts(out)) {
        const size_t length = size_t(out[at]) << 24 | size_t(out[at + 1]) << 16 |
                              size_t(out[at + 2]) << 8 | out[at + 3];
        uint8_t* type = &out[at + 4];
        uint8_t* crc = type + 4 + length;
        if (options.damageTextData && std::memcmp(type, "zTXt", 4) == 0) {
            // Past the keyword, its NUL and the method byte: the compressed stream's second half
            // becomes zeros, so the stream ends before its text does.
            for (size_t i = 8 + 2 + length / 2; i < length; ++i) type[4 + i] = 0;
        } else if (options.damageIdatCrc && !idatDamaged && std::memcmp(type, "IDAT", 4) == 0) {
            idatDamaged = true;
            crc[0] ^= 0xFF;
            continue;
        } else {
            continue;
        }
        const uint32_t sum = PngCrc(type, 4 + length);
        crc[0] = uint8_t(sum >> 24), crc[1] = uint8_t(sum >> 16), crc[2] = uint8_t(sum >> 8),
        crc[3] = uint8_t(sum);
    }
    return out;
}

// ---- JPEG -----------------------------------------------------------------------------------

enum class JpegInk { Rgb, Cmyk, Ycck };
struct JpegOptions {
    int quality = 95;
    JpegInk ink = JpegInk::Rgb;
    // CMYK and YCCK: the samples as written are 255 - ink (as Adobe's programs store them) with
    // Adobe's marker, or the ink itself without one.
    bool adobe = true;
    int exifOrientation = 0;   // 1 to 8 writes an Exif segment with that orientation
    bool progressive = false;  // libjpeg's own progression (10 scans for colour)
};

// A JPEG of pixels (RGB), or of inks (CMYK, one 0xCCMMYYKK word a pixel).
inline std::vector<uint8_t> MakeJpeg(int width, int height, const std::vector<uint32_t>& pixels,
                                     const JpegOptions& options = JpegOptions()) {
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &buffer, &size);
    jpeg.image_width = JDIMENSION(width);
    jpeg.image_height = JDIMENSION(height);
    const bool ink = options.ink != JpegInk::Rgb;
    jpeg.input_components = ink ? 4 : 3;
    jpeg.in_color_space = ink ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&jpeg);
    if (ink) jpeg_set_colorspace(&jpeg, options.ink == JpegInk::Ycck ? JCS_YCCK : JCS_CMYK);
    jpeg.write_Adobe_marker = ink && options.adobe;
    jpeg_set_quality(&jpeg, options.quality, TRUE);
    // Full-resolution colour, so that a small picture's blocks keep their colours.
    for (int c = 0; c < jpeg.num_components; ++c) {
        jpeg.comp_info[c].h_samp_factor = 1;
        jpeg.comp_info[c].v_samp_factor = 1;
    }
    if (options.progressive) jpeg_simple_progression(&jpeg);
    jpeg_start_compress(&jpeg, TRUE);
    if (options.exifOrientation >= 1 && options.exifOrientation <= 8) {
        const uint8_t exif[] = {'E',  'x',
                                'i',  'f',
                                0,    0,
                                'M',  'M',
                                0,    42,
                                0,    0,
                                0,    8,
                                0,    1,  // one entry
                                0x01, 0x12,
                                0,    3,
                                0,    0,
                                0,    1,  // Orientation, SHORT
                                0,    uint8_t(options.exifOrientation),
                                0,    0,  // its value
                                0,    0,
                                0,    0};  // no next directory
        jpeg_write_marker(&jpeg, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::vector<uint8_t> row(size_t(width) * size_t(jpeg.input_components));
    while (jpeg.next_scanline < jpeg.image_height) {
        const uint32_t* in = &pixels[size_t(jpeg.next_scanline) * width];
        for (int x = 0; x < width; ++x) {
            if (ink) {
                for (int c = 0; c < 4; ++c) {
                    const uint8_t value = uint8_t(in[x] >> (24 - 8 * c));
                    row[size_t(x) * 4 + c] = options.adobe ? uint8_t(255 - value) : value;
                }
            } else {
                row[size_t(x) * 3] = uint8_t(in[x] >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(in[x] >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(in[x]);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&jpeg, rows, 1);
    }
    jpeg_finish_compress(&jpeg);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&jpeg);
    std::free(buffer);
    return out;
}

// A progressive grey JPEG of side x side (side / 8 a power of two, or a multiple of 1024) made
// of one DC scan and then scans more scans of nothing but end-of-band runs, each over the whole
// picture: every 8 x 8 block a flat grey. Huffman tables of one 1-bit code each.
inline std::vector<uint8_t> MakeScanBombJpeg(int side, int scans) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    auto segment = [&](uint8_t marker, const std::vector<uint8_t>& body) {
        const size_t n = body.size() + 2;
        out.insert(out.end(), {0xFF, marker, uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> quantisation = {0};
    quantisation.resize(65, 1);
    segment(0xDB, quantisation);
    segment(0xC2, {8, uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8), uint8_t(side), 1, 1,
                   0x11, 0});
    const uint64_t blocks = uint64_t(side / 8) * uint64_t(side / 8);
    int category = 0;  // of the end-of-band runs: 2^category blocks, up to 2^14 a run
    while (category < 14 && (uint64_t(1) << category) < blocks) ++category;
    const uint64_t runs = blocks >> category;
    std::vector<uint8_t> table = {0x00, 1};  // DC table 0: one code, of category 0
    table.resize(17, 0);
    table.push_back(0);
    segment(0xC4, table);
    table[0] = 0x10;  // AC table 0: one code, an end-of-band run of this category
    table[17] = uint8_t(category << 4);
    segment(0xC4, table);
    // Bits into bytes, 0xFF stuffed with a zero, the scan's last byte filled with ones.
    auto scan = [&](uint8_t first, uint8_t last, uint64_t codes, int extraBits) {
        segment(0xDA, {1, 1, 0x00, first, last, 0});
        uint32_t held = 0;
        int count = 0;
        auto put = [&](uint32_t bits, int n) {
            for (int i = n - 1; i >= 0; --i) {
                held = held << 1 | ((bits >> i) & 1);
                if (++count == 8) {
                    out.push_back(uint8_t(held));
                    if (uint8_t(held) == 0xFF) out.push_back(0);
                    held = 0;
                    count = 0;
                }
            }
        };
        for (uint64_t i = 0; i < codes; ++i) put(0, 1 + extraBits);
        if (count) put(0xFF, 8 - count);
    };
    scan(0, 0, blocks, 0);
    for (int i = 0; i < scans; ++i) scan(1, 63, runs, category);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// ---- TIFF -----------------------------------------------------------------------------------

struct TiffOptions {
    uint32_t rowsPerStrip = 8;
    uint16_t compression = COMPRESSION_NONE;  // or COMPRESSION_ADOBE_DEFLATE, ...
    uint32_t tileSide = 0;                    // a multiple of 16: tiles of that side, not strips
};

// An 8-bit RGB TIFF through libtiff (written to a file beside, read back, removed).
inline std::vector<uint8_t> MakeTiff(int width, int height, const std::vector<uint32_t>& pixels,
                                     const TiffOptions& options = TiffOptions()) {
    char path[] = "/tmp/brisvane-tiff-XXXXXX";
    const int made = mkstemp(path);
    if (made < 0) return {};
    close(made);
    TIFF* tiff = TIFFOpen(path, "w");
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
    std::vector<uint8_t> row(size_t(width) * 3);
    if (options.tileSide) {
        const uint32_t side = options.tileSide;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
        std::vector<uint8_t> tile(size_t(side) * side * 3);
        for (uint32_t ty = 0; ty < uint32_t(height); ty += side) {
            for (uint32_t tx = 0; tx < uint32_t(width); tx += side) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < std::min(ty + side, uint32_t(height)); ++y) {
                    RgbRow(pixels, width, int(y), &row);
                    const uint32_t n = std::min(side, uint32_t(width) - tx);
                    std::copy_n(&row[size_t(tx) * 3], size_t(n) * 3,
                                &tile[size_t(y - ty) * side * 3]);
                }
                TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rowsPerStrip);
        for (int y = 0; y < height; ++y) {
            RgbRow(pixels, width, y, &row);
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
        }
    }
    TIFFClose(tiff);
    std::vector<uint8_t> out = ReadBytesOf(path);
    unlink(path);
    return out;
}

// The first directory's entry for tag in a TIFF libtiff wrote (little-endian): its offset in
// the file, or 0 when there is none.
inline size_t TiffEntryOf(const std::vector<uint8_t>& tiff, uint16_t tag) {
    auto u16 = [&](size_t at) { return uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8; };
    const size_t directory = u16(4) | size_t(u16(6)) << 16;
    const size_t entries = u16(directory);
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = directory + 2 + 12 * i;
        if (u16(at) == tag) return at;
    }
    return 0;
}

// ---- WebP -----------------------------------------------------------------------------------

// A lossless WebP of the pixels.
inline std::vector<uint8_t> MakeWebp(int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint32_t> opaque(pixels);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessBGRA(reinterpret_cast<const uint8_t*>(opaque.data()),
                                               width, height, width * 4, &encoded);
    std::vector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

// One frame of an animated WebP: where it lies on the canvas (x and y even) and its pixels
// (0xAARRGGBB), blended onto what is below or not.
struct WebpFrame {
    int x, y, width, height;
    std::vector<uint32_t> pixels;
    bool blended = false;
};

// An animated WebP of a width x height canvas and these frames, each a lossless picture.
inline std::vector<uint8_t> MakeAnimatedWebp(int width, int height,
                                             const std::vector<WebpFrame>& frames) {
    auto put24 = [](std::vector<uint8_t>& to, uint32_t v) {
        to.insert(to.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    };
    auto chunk = [](std::vector<uint8_t>& to, const char* type, const std::vector<uint8_t>& body) {
        const uint32_t n = uint32_t(body.size());
        to.insert(to.end(), type, type + 4);
        to.insert(to.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
        to.insert(to.end(), body.begin(), body.end());
        if (n & 1) to.push_back(0);
    };
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
    std::vector<uint8_t> header = {0x02, 0, 0, 0};  // animation
    put24(header, uint32_t(width - 1));
    put24(header, uint32_t(height - 1));
    chunk(body, "VP8X", header);
    chunk(body, "ANIM", {0, 0, 0, 0, 0, 0});
    for (const WebpFrame& frame : frames) {
        uint8_t* encoded = nullptr;
        const size_t size =
            WebPEncodeLosslessBGRA(reinterpret_cast<const uint8_t*>(frame.pixels.data()),
                                   frame.width, frame.height, frame.width * 4, &encoded);
        std::vector<uint8_t> anmf;
        put24(anmf, uint32_t(frame.x / 2));
        put24(anmf, uint32_t(frame.y / 2));
        put24(anmf, uint32_t(frame.width - 1));
        put24(anmf, uint32_t(frame.height - 1));
        put24(anmf, 100);                                       // milliseconds
        anmf.push_back(frame.blended ? 0x00 : 0x02);            // blended or not
        anmf.insert(anmf.end(), encoded + 12, encoded + size);  // its VP8L chunk
        WebPFree(encoded);
        chunk(body, "ANMF", anmf);
    }
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    const uint32_t n = uint32_t(body.size());
    out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A two-frame animated WebP, each frame the whole canvas and opaque: first, then second.
inline std::vector<uint8_t> MakeAnimatedWebp(int width, int height,
                                             const std::vector<uint32_t>& first,
                                             const std::vector<uint32_t>& second) {
    std::vector<WebpFrame> frames;
    for (const std::vector<uint32_t>* pixels : {&first, &second}) {
        frames.push_back({0, 0, width, height, *pixels});
        for (uint32_t& p : frames.back().pixels) p |= 0xFF000000u;
    }
    return MakeAnimatedWebp(width, height, frames);
}

// ---- GIF, QOI, TGA --------------------------------------------------------------------------

// Width and height as two little-endian 16-bit numbers, as GIF and TGA headers hold them.
inline void AppendSize16(std::vector<uint8_t>& out, int width, int height) {
    out.insert(out.end(),
               {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)});
}

// A GIF of up to 256 colours (the pixels' own, in the order met), its LZW codes all 9 bits wide:
// a clear code before every 250 pixels keeps the code table from growing past that width.
inline std::vector<uint8_t> MakeGif(int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    for (uint32_t p : pixels) {
        size_t i = 0;
        while (i < palette.size() && palette[i] != p) ++i;
        if (i == palette.size() && palette.size() < 256) palette.push_back(p);
        indices.push_back(uint8_t(i < 256 ? i : 0));
    }
    palette.resize(256, 0);
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    AppendSize16(out, width, height);
    out.insert(out.end(), {0xF7, 0, 0});  // a global table of 256 colours
    for (uint32_t p : palette)
        out.insert(out.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    out.insert(out.end(), {0x2C, 0, 0, 0, 0});  // the image descriptor at 0, 0
    AppendSize16(out, width, height);
    out.insert(out.end(), {0, 8});  // no table of its own; LZW codes of 8-bit indices
    std::vector<uint8_t> codes;
    uint32_t bits = 0, held = 0;
    auto put = [&](uint32_t code) {
        bits |= code << held;
        held += 9;
        while (held >= 8) {
            codes.push_back(uint8_t(bits));
            bits >>= 8;
            held -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 250 == 0) put(256);
        put(indices[i]);
    }
    put(257);
    if (held) codes.push_back(uint8_t(bits));
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), codes.begin() + long(at), codes.begin() + long(at + n));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

// A QOI file: every pixel a full RGB op, then the stream's end.
inline std::vector<uint8_t> MakeQoi(int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
    for (uint32_t v : {uint32_t(width), uint32_t(height)})
        out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    out.insert(out.end(), {3, 0});
    for (uint32_t p : pixels)
        out.insert(out.end(), {0xFE, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

// An uncompressed 24-bit TGA, top row first.
inline std::vector<uint8_t> MakeTga(int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // true colour, at 0, 0
    AppendSize16(out, width, height);
    out.insert(out.end(), {24, 0x20});  // 24 bits, top row first
    for (uint32_t p : pixels)
        out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
    return out;
}
