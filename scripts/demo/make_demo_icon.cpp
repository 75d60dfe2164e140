// SPDX-License-Identifier: MIT
// Writes the program's icon, the demo picture (demo_picture.h) scaled down to fit a square with
// see-through bars above and below it. Standard C++ only (the PNGs are packed by deflate.h, not
// zlib), so it builds with any host compiler:
//
//   make_demo_icon --png FILE --size N   one N x N PNG (N from 16 to 1024), for the hicolor theme
//   make_demo_icon --ico FILE            a Windows icon with 16, 32, 48 and 256 pixel entries;
//                                        the small three as 32-bit bitmaps with their mask, the
//                                        256 one as PNG, which is what Windows expects there
//
// It exits 0 when the file is written, 1 when it cannot be, and 2 on a wrong command line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "scripts/demo/deflate.h"
#include "scripts/demo/demo_picture.h"
#include "tests/support/bmp_writer.h"

namespace {

// N x N pixels as 0xAARRGGBB, top row first.
struct Square {
    int size = 0;
    std::vector<uint32_t> pixels;
};

// Each icon pixel is the mean of the picture pixels it covers, weighted by how much of each it
// covers, so the grid and the shapes stay recognisable at 16 pixels.
Square ScaleToSquare(const DemoPicture& picture, int size) {
    Square icon{size, std::vector<uint32_t>(size_t(size) * size, 0)};
    const int width = size, height = std::max(1, size * picture.height / picture.width);
    const int top = (size - height) / 2;
    const double stepX = double(picture.width) / width, stepY = double(picture.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * stepY, y1 = y0 + stepY;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * stepX, x1 = x0 + stepX;
            double sum[3] = {0, 0, 0}, total = 0;
            for (int sy = int(y0); sy < picture.height && sy < y1; ++sy) {
                const double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
                for (int sx = int(x0); sx < picture.width && sx < x1; ++sx) {
                    const double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
                    const uint32_t p = picture.pixels[size_t(sy) * picture.width + sx];
                    sum[0] += w * (p >> 16 & 0xFF);
                    sum[1] += w * (p >> 8 & 0xFF);
                    sum[2] += w * (p & 0xFF);
                    total += w;
                }
            }
            uint32_t p = 0xFF000000u;
            for (int c = 0; c < 3; ++c) p |= uint32_t(sum[c] / total + 0.5) << (16 - 8 * c);
            icon.pixels[size_t(top + y) * size + x] = p;
        }
    }
    return icon;
}

void Append(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    out.insert(out.end(), static_cast<const uint8_t*>(bytes),
               static_cast<const uint8_t*>(bytes) + count);
}

void AppendLittle(std::vector<uint8_t>& out, uint32_t value, int width) {
    out.resize(out.size() + width);
    PutLittleEndian(out, out.size() - width, value, width);
}

void AppendBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

uint32_t Crc32(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void AppendPngChunk(std::vector<uint8_t>& out, const char type[4],
                    const std::vector<uint8_t>& data) {
    AppendBig32(out, uint32_t(data.size()));
    const size_t start = out.size();
    Append(out, type, 4);
    Append(out, data.data(), data.size());
    AppendBig32(out, Crc32(out.data() + start, out.size() - start));
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An RGBA PNG. Each row takes the filter (none, Sub, Up, Average or Paeth) whose bytes, read as
// signed, sum smallest in size, and the image data is one zlib stream of them.
std::vector<uint8_t> MakePng(const Square& icon) {
    const size_t stride = size_t(icon.size) * 4;
    std::vector<uint8_t> raw, above(stride, 0), row(stride), line(stride + 1), best;
    for (int y = 0; y < icon.size; ++y) {
        for (int x = 0; x < icon.size; ++x) {
            const uint32_t p = icon.pixels[size_t(y) * icon.size + x];
            const uint8_t rgba[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p),
                                     uint8_t(p >> 24)};
            std::memcpy(&row[size_t(x) * 4], rgba, 4);
        }
        long bestScore = -1;
        for (uint8_t filter = 0; filter < 5; ++filter) {
            long score = 0;
            line[0] = filter;
            for (size_t i = 0; i < stride; ++i) {
                const int a = i >= 4 ? row[i - 4] : 0, b = above[i], c = i >= 4 ? above[i - 4] : 0;
                const int guess[5] = {0, a, b, (a + b) / 2, Paeth(a, b, c)};
                line[i + 1] = uint8_t(row[i] - guess[filter]);
                score += std::abs(int8_t(line[i + 1]));
            }
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                best = line;
            }
        }
        Append(raw, best.data(), best.size());
        above = row;
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    const std::vector<uint8_t> packed = Deflate(raw);
    Append(zlib, packed.data(), packed.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBig32(zlib, b << 16 | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    AppendBig32(header, uint32_t(icon.size));
    AppendBig32(header, uint32_t(icon.size));
    const uint8_t format[5] = {8, 6, 0, 0, 0};  // 8 bits per channel, RGBA, no interlace
    Append(header, format, 5);
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", zlib);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// An icon entry as a bitmap: its header says twice the height, for the colour rows and the
// one-bit mask rows that follow them, both bottom-up; a set mask bit is see-through.
std::vector<uint8_t> MakeIconBitmap(const Square& icon) {
    const int n = icon.size;
    const uint32_t maskStride = uint32_t((n + 31) / 32 * 4);
    std::vector<uint8_t> out;
    AppendLittle(out, 40, 4);
    AppendLittle(out, uint32_t(n), 4);
    AppendLittle(out, uint32_t(2 * n), 4);
    AppendLittle(out, 1, 2);
    AppendLittle(out, 32, 2);
    AppendLittle(out, 0, 4);  // BI_RGB
    AppendLittle(out, uint32_t(n) * n * 4 + maskStride * n, 4);
    for (int i = 0; i < 4; ++i) AppendLittle(out, 0, 4);
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) AppendLittle(out, icon.pixels[size_t(y) * n + x], 4);
    for (int y = n - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride, 0);
        for (int x = 0; x < n; ++x)
            if ((icon.pixels[size_t(y) * n + x] >> 24) == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        Append(out, row.data(), row.size());
    }
    return out;
}

std::vector<uint8_t> MakeIco(const DemoPicture& picture) {
    const int sizes[] = {16, 32, 48, 256};
    const int count = int(std::size(sizes));
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) {
        const Square icon = ScaleToSquare(picture, size);
        images.push_back(size == 256 ? MakePng(icon) : MakeIconBitmap(icon));
    }
    std::vector<uint8_t> ico;
    AppendLittle(ico, 0, 2);
    AppendLittle(ico, 1, 2);  // an icon, not a cursor
    AppendLittle(ico, uint32_t(count), 2);
    uint32_t offset = uint32_t(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        ico.push_back(uint8_t(sizes[i] & 0xFF));  // 256 is written as 0
        ico.push_back(uint8_t(sizes[i] & 0xFF));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        AppendLittle(ico, 1, 2);
        AppendLittle(ico, 32, 2);
        AppendLittle(ico, uint32_t(images[i].size()), 4);
        AppendLittle(ico, offset, 4);
        offset += uint32_t(images[i].size());
    }
    for (const auto& image : images) Append(ico, image.data(), image.size());
    return ico;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: make_demo_icon --png FILE --size N\n"
                 "       make_demo_icon --ico FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> bytes;
    std::string path;
    if (argc == 5 && std::strcmp(argv[1], "--png") == 0 && std::strcmp(argv[3], "--size") == 0) {
        char* end = nullptr;
        const long size = std::strtol(argv[4], &end, 10);
        if (*argv[4] == '\0' || *end != '\0' || size < 16 || size > 1024) return Usage();
        path = argv[2];
        bytes = MakePng(ScaleToSquare(DrawDemoPicture(), int(size)));
    } else if (argc == 3 && std::strcmp(argv[1], "--ico") == 0) {
        path = argv[2];
        bytes = MakeIco(DrawDemoPicture());
    } else {
        return Usage();
    }
    if (!WriteFileBytes(path, bytes)) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
