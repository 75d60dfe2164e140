// SPDX-License-Identifier: MIT
// A tiny writer of 24-bit bitmap files, for fixtures the tests make themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes the low `width` bytes of value at bytes[at], least significant first, as bitmap headers
// hold their numbers.
inline void PutLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// The bytes of a bottom-up 24-bit file holding width x height pixels (0x00RRGGBB, top row first).
inline std::vector<uint8_t> MakeBmp24(int width, int height, const std::vector<uint32_t>& pixels) {
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = stride * uint32_t(height);
    std::vector<uint8_t> file(54 + imageBytes, 0);
    auto put16 = [&](size_t at, uint32_t v) { PutLittleEndian(file, at, v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { PutLittleEndian(file, at, v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageBytes);
    for (int row = 0; row < height; ++row) {
        uint8_t* out = file.data() + 54 + size_t(height - 1 - row) * stride;
        for (int column = 0; column < width; ++column) {
            const uint32_t p = pixels[size_t(row) * width + column];
            out[column * 3 + 0] = uint8_t(p);
            out[column * 3 + 1] = uint8_t(p >> 8);
            out[column * 3 + 2] = uint8_t(p >> 16);
        }
    }
    return file;
}

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty file is written by opening it; fwrite must not be given a null buffer.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WriteBmp24(const std::string& path, int width, int height,
                       const std::vector<uint32_t>& pixels) {
    return WriteFileBytes(path, MakeBmp24(width, height, pixels));
}
