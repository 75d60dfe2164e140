// SPDX-License-Identifier: MIT
// The cost of loading the picture: LoadBackgroundImage on a 1920 x 1080 headless screen for a
// 1 x 1, a 100 x 100 and a 1920 x 1080 picture, beside reading the same file into memory and
// one memcpy of the finished (tiled) surface. The DirectDraw object is made directly. And one
// decode of a given picture file, for the program's start with a large picture. And the read of
// one 1920 x 1080 picture as a bitmap, a PNG and a JPEG, the bitmap being the others' baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "display/background.h"
#include "display/display_device.h"
#include "motion/motion.h"
#include "platform/ddraw.h"
#include "platform/headless/headless.h"
#include "platform/picture/bmp_reader.h"
#include "platform/picture/picture_reader.h"
#include "tests/support/picture_writer.h"

namespace {

constexpr ScreenSize kScreen = {1920, 1080};

// Pixels in the tiled surface that a range(0) x range(1) picture makes on the screen.
size_t TiledPixels(const benchmark::State& state) {
    const int32_t width = int32_t(state.range(0)), height = int32_t(state.range(1));
    const TileCounts tiles = ComputeTileCounts(width, height, kScreen);
    return size_t(width) * size_t(tiles.horizontal) * size_t(height) * size_t(tiles.vertical);
}

void LoadBaseline(benchmark::State& state) {
    ScratchFolder folder;
    const std::string path = folder.File("image.bmp");
    if (!folder.Ready() || !WriteBenchPicture(path, int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    const size_t pixels = TiledPixels(state);
    std::vector<uint32_t> surface(pixels, 1), finished(pixels, 0x00336699);
    for (auto _ : state) {
        std::vector<char> bytes = ReadWholeFile(path);
        benchmark::DoNotOptimize(bytes.data());
        std::memcpy(surface.data(), finished.data(), pixels * 4);
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}

void Load(benchmark::State& state) {
    ScratchFolder folder;
    const std::string path = folder.File("image.bmp");
    if (!folder.Ready() || !WriteBenchPicture(path, int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    HeadlessReset(kScreen.width, kScreen.height);
    g_motion = MotionState{};
    g_display = DisplayState{};
    g_motion.screenSize = kScreen;
    if (DirectDrawCreate(nullptr, &g_display.displayDevice.directDraw, nullptr) != DD_OK) {
        state.SkipWithError("no DirectDraw object");
        return;
    }
    for (auto _ : state) {
        if (LoadBackgroundImage(path.c_str()) != 1) {
            state.SkipWithError("the picture did not load");
            break;
        }
    }
    if (g_display.backgroundSurface != nullptr) g_display.backgroundSurface->Release();
    g_display.displayDevice.directDraw->Release();
    g_motion = MotionState{};
    g_display = DisplayState{};
    HeadlessReset(kScreen.width, kScreen.height);
}

void Pictures(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"width", "height"})->Args({1, 1})->Args({100, 100})->Args({1920, 1080});
}

// One decode of the picture file BRISVANE_BENCH_PICTURE names, as LoadImageA reads it when the
// file is new to it: what the program's start with a large picture is measured against.
void DecodeFile(benchmark::State& state) {
    const char* path = std::getenv("BRISVANE_BENCH_PICTURE");
    if (!path) {
        state.SkipWithError("BRISVANE_BENCH_PICTURE names no picture");
        return;
    }
    for (auto _ : state) {
        PictureImage image;
        if (!ReadBmpFile(path, &image)) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

// Reads (file to decoded pixels, as LoadImageA does) a 1920 x 1080 picture in the format
// range(0) names: 0 a 24-bit bitmap, 1 a PNG, 2 a JPEG.
void ReadPicture(benchmark::State& state) {
    ScratchFolder folder;
    const std::string path = folder.File("picture");
    const int format = int(state.range(0));
    const std::vector<uint32_t> pixels = BenchPixels(kScreen.width, kScreen.height);
    const bool written =
        folder.Ready() &&
        (format == 0
             ? WriteBmp24(path, kScreen.width, kScreen.height, pixels)
             : WritePictureFile(path.c_str(), kScreen.width, kScreen.height, pixels.data(),
                                format == 1 ? PictureFileFormat::Png : PictureFileFormat::Jpeg));
    if (!written) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    for (auto _ : state) {
        PictureImage image;
        if (!ReadPictureFile(path.c_str(), &image)) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

BENCHMARK(ReadPicture)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadBaseline)->Apply(Pictures)->Unit(benchmark::kMicrosecond);
BENCHMARK(Load)->Apply(Pictures)->Unit(benchmark::kMicrosecond);

}  // namespace
