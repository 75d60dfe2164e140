// SPDX-License-Identifier: MIT
// What the headless benchmarks share: a scratch folder for picture files and a 24-bit picture
// written there. Pictures come from the tests' own BMP writer.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmp_writer.h"

// A folder of its own under the system's temporary folder, removed when the value goes.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brisvane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ready() const { return !path_.empty(); }
    std::string File(const char* name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A width x height picture of varied colours, 0x00RRGGBB, top row first.
inline std::vector<uint32_t> BenchPixels(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[size_t(row) * width + column] = uint32_t(column * 7 & 0xFF) << 16 |
                                                   uint32_t(row * 5 & 0xFF) << 8 |
                                                   uint32_t((column ^ row) & 0xFF);
    return pixels;
}

// Writes BenchPixels as a 24-bit bitmap; false when it could not be written.
inline bool WriteBenchPicture(const std::string& path, int width, int height) {
    return WriteBmp24(path, width, height, BenchPixels(width, height));
}

// Reads a whole file into memory, as the baseline of a picture load does.
inline std::vector<char> ReadWholeFile(const std::string& path) {
    std::vector<char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(size_t(size > 0 ? size : 0));
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
    return bytes;
}
