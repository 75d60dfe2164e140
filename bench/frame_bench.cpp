// SPDX-License-Identifier: MIT
// The cost of one frame: the real program's RunFrame on the headless screen, with a picture as
// large as the screen and the status panel hidden or shown, beside the least any frame of that
// size costs (one memset and one memcpy). The program is started through WinMain; from its
// first frame on the benchmark calls RunFrame itself, and frames are not recorded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/app.h"
#include "bench/bench_support.h"
#include "display/display_device.h"
#include "motion/motion.h"
#include "platform/headless/headless.h"

namespace {

// One memset and one memcpy of a width x height frame of 32-bit pixels.
void FrameBaseline(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<uint32_t> frame(pixels, 1), picture(pixels, 0x00336699);
    for (auto _ : state) {
        std::memset(frame.data(), 0, pixels * 4);
        benchmark::ClobberMemory();
        std::memcpy(frame.data(), picture.data(), pixels * 4);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

struct FrameRun {
    benchmark::State* state = nullptr;
    bool panel = false;
    bool started = false;
};

// RunFrame of the running program: a range(0) x range(1) screen, range(2) the panel, and a
// picture of the screen's size or, with range(3), a 173 x 117 one tiled over it.
void Frame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool tiled = state.range(3) != 0;
    ScratchFolder folder;
    if (!folder.Ready() ||
        !WriteBenchPicture(folder.File("image.bmp"), tiled ? 173 : width, tiled ? 117 : height)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    HeadlessReset(width, height);
    g_motion = MotionState{};
    g_display = DisplayState{};
    HeadlessSetRecordFrames(false);

    FrameRun run{&state, state.range(2) != 0};
    FrameRun* current = &run;
    HeadlessSetFrameHook([current](const HeadlessFrame&, uint64_t) {
        // The frames the benchmark runs come through here too.
        if (current->started) return;
        current->started = true;
        if (g_display.backgroundSurface == nullptr) {
            current->state->SkipWithError("the program has no background");
        } else {
            g_motion.panelVisible = current->panel ? 1 : 0;
            for (auto _ : *current->state) RunFrame();
        }
        HeadlessPushMessage(WM_CLOSE, 0, 0);
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    HeadlessSetFrameHook(nullptr);
    std::filesystem::current_path(home);
    if (!run.started) state.SkipWithError("the program showed no frame");
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});
}

void SizesAndPanel(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"width", "height", "panel", "tiled"});
    for (int tiled : {0, 1})
        for (int panel : {0, 1})
            benchmark->Args({1920, 1080, panel, tiled})->Args({3840, 2160, panel, tiled});
}

BENCHMARK(FrameBaseline)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame)->Apply(SizesAndPanel)->Unit(benchmark::kMicrosecond);

}  // namespace
