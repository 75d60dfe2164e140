// SPDX-License-Identifier: MIT
// Runs the real program on the headless screen: a fresh temporary working directory per test,
// picture fixtures written there, and WinMain driven by frame and message-box hooks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "motion/motion.h"
#include "platform/headless/headless.h"
#include "platform/win32.h"
#include "tests/support/bmp_writer.h"

// A small picture with a different colour in every pixel; none is pure black or pure red, so
// the panel's text and shadow and the black fill can be told apart from it.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    uint32_t At(int column, int row) const { return pixels[size_t(row) * width + column]; }
};

inline Picture DistinctPicture(int width, int height) {
    Picture p{width, height, {}};
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            p.pixels.push_back(((uint32_t(column) * 37u + 0x20u) & 0xFFu) << 16 |
                               ((uint32_t(row) * 23u + 0x30u) & 0xFFu) << 8 |
                               (0x40u + uint32_t(column + 3 * row) % 0xC0u));
    return p;
}

inline Picture SolidPicture(int width, int height, uint32_t colour) {
    return Picture{width, height, std::vector<uint32_t>(size_t(width) * height, colour)};
}

inline bool WritePicture(const Picture& p, const std::string& path = "image.bmp") {
    return WriteBmp24(path, p.width, p.height, p.pixels);
}

inline int64_t Modulo(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// Screen pixels in the given rows and columns that don't show the tiled picture with its
// top-left pixel at (x, y): pixel (c, r) must show ((c - x) mod width, (r - y) mod height).
inline int WrongPixels(const HeadlessFrame& frame, const Picture& p, int64_t x, int64_t y,
                       int firstRow = 0, int endRow = -1) {
    if (endRow < 0) endRow = frame.height;
    int wrong = 0;
    for (int row = firstRow; row < endRow; ++row)
        for (int column = 0; column < frame.width; ++column)
            if (frame.At(column, row) !=
                p.At(int(Modulo(column - x, p.width)), int(Modulo(row - y, p.height))))
                ++wrong;
    return wrong;
}

inline int PixelsOfColour(const HeadlessFrame& frame, uint32_t colour) {
    int count = 0;
    for (uint32_t pixel : frame.pixels) count += pixel == colour ? 1 : 0;
    return count;
}

// What must be left once a run has ended: no DirectDraw object, surface, device context or
// bitmap, and of fonts only the panel font, which the program keeps until the process ends
// (panelFonts is 0 for a run whose panel font could not be made).
inline void ExpectOnlyThePanelFontAlive(int panelFonts = 1) {
    const PlatformCounts live = HeadlessLiveObjects();
    EXPECT_EQ(live.directDraws, 0);
    EXPECT_EQ(live.primaries, 0);
    EXPECT_EQ(live.backBuffers, 0);
    EXPECT_EQ(live.offscreens, 0);
    EXPECT_EQ(live.deviceContexts, 0);
    EXPECT_EQ(live.bitmaps, 0);
    EXPECT_EQ(live.fonts, panelFonts) << "only the panel font, which lives until the process ends";
}

class ProgramRun : public ::testing::Test {
protected:
    // A run that goes wrong must still end: past this many frames the window is closed.
    static constexpr uint64_t kFrameLimit = 600;

    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "brisvane-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }

    void TearDown() override {
        if (directory_.empty()) return;
        HeadlessSetFrameHook(nullptr);
        HeadlessSetMessageBoxHook(nullptr);
        HeadlessClearFaults();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(directory_);
    }

    // A fresh screen and a fresh program state, as at a process start.
    void Start(int screenWidth, int screenHeight) {
        HeadlessReset(screenWidth, screenHeight);
        g_motion = MotionState{};
        g_display = DisplayState{};
    }

    // Installs the frame hook, closing the window if the run goes on past the limit.
    void OnFrame(std::function<void(const HeadlessFrame&, uint64_t)> hook) {
        HeadlessSetFrameHook([hook](const HeadlessFrame& frame, uint64_t index) {
            if (hook) hook(frame, index);
            if (index == kFrameLimit) {
                ADD_FAILURE() << "the run did not end within " << kFrameLimit << " frames";
                HeadlessPushMessage(WM_CLOSE, 0, 0);
            }
        });
    }

    int RunProgram() {
        char commandLine[] = "";
        return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    }

    std::filesystem::path home_;
    std::filesystem::path directory_;
};
