// SPDX-License-Identifier: MIT
// A long run of the whole program on the headless screen under a seeded random stream of every
// key command, key release and window notification, while image.bmp is replaced, removed and
// corrupted. Every frame is checked against the user's view: the picture the test itself wrote,
// tiled and shown at the position the program holds, and never more than one of each surface.
// BRISVANE_SOAK_SECONDS, BRISVANE_SOAK_MIN_FRAMES and BRISVANE_SOAK_SEED shape the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/support/program_run.h"

namespace {

// Both sides above 128, so that every background (tiled to more than the screen) is wider and
// taller than the largest step: the one correction per frame then keeps the position in range.
constexpr int kScreenWidth = 128;
constexpr int kScreenHeight = 128;
// The panel's text starts at (14, 48); pixels right of and below this corner may be text.
constexpr int kPanelLeft = 12;
constexpr int kPanelTop = 46;
constexpr uint32_t kRed = 0xFF0000;
// Every this many frames the whole screen is compared, not only a sample.
constexpr uint64_t kFullCheckInterval = 256;
constexpr int kSamplesPerFrame = 24;
// At most this many inputs wait in the queue; the program takes one per frame.
constexpr size_t kMaxQueued = 6;

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The tile count of one axis, as the tiling must come out: one more tile than fits when the
// picture is smaller than the screen, otherwise one.
int TilesFor(int pictureSide, int screenSide) {
    return pictureSide < screenSide ? screenSide / pictureSide + 1 : 1;
}

// What the test knows about the picture the program should have loaded.
struct LoadedPicture {
    Picture picture;
    int64_t surfaceWidth = 0, surfaceHeight = 0;  // the tiled background's size
};

LoadedPicture Tiled(const Picture& picture) {
    LoadedPicture loaded{picture, 0, 0};
    loaded.surfaceWidth = int64_t(picture.width) * TilesFor(picture.width, kScreenWidth);
    loaded.surfaceHeight = int64_t(picture.height) * TilesFor(picture.height, kScreenHeight);
    return loaded;
}

// How far a position lies outside 0..side (0 when inside).
int64_t Excess(int64_t position, int64_t side) {
    return position > side ? position - side : position < 0 ? -position : 0;
}

enum class Input { Key, Notification };

struct SoakFigures {
    uint64_t frames = 0, frameChecks = 0, pixelChecks = 0, fullFrameChecks = 0;
    uint64_t keyDowns = 0, keyUps = 0, notifications = 0;
    uint64_t pictureLoads = 0, rebuildsOnBadFile = 0, rebuildsOnMissingFile = 0;
    uint64_t badFilesWritten = 0, filesRemoved = 0, picturesWritten = 0;
    uint64_t surfaceFaults = 0, framesWithoutPicture = 0, framesComingBack = 0;
};

class Soak : public ProgramRun {
protected:
    void SetUp() override {
        ProgramRun::SetUp();
        seconds_ = EnvironmentNumber("BRISVANE_SOAK_SECONDS", 60);
        minFrames_ = EnvironmentNumber("BRISVANE_SOAK_MIN_FRAMES", 1000000);
        seed_ = EnvironmentNumber("BRISVANE_SOAK_SEED", 20261216);
        random_.seed(seed_);
    }

    uint32_t Below(uint32_t bound) { return uint32_t(random_() % bound); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

    // Sides from 1 to 160 that are never 128: small ones tile many times, those above the
    // screen's side make a single tile larger than the screen.
    int RandomSide() {
        const uint32_t kind = Below(10);
        if (kind < 5) return 1 + int(Below(16));
        if (kind < 8) return 17 + int(Below(111));
        return 129 + int(Below(32));
    }

    // No pixel is pure red or black, so the panel's text and the black fill show where they are.
    Picture RandomPicture() {
        Picture p{RandomSide(), RandomSide(), {}};
        p.pixels.resize(size_t(p.width) * p.height);
        for (uint32_t& pixel : p.pixels) pixel = (uint32_t(random_()) & 0x00FEFEFEu) | 0x00010101u;
        return p;
    }

    void RemoveFile() {
        std::error_code ignored;
        std::filesystem::remove_all("image.bmp", ignored);
    }

    void WriteValidPicture() {
        RemoveFile();
        const Picture picture = RandomPicture();
        if (!WritePicture(picture)) return Fail("could not write image.bmp");
        file_ = picture;
        ++figures_.picturesWritten;
    }

    // A file that no bitmap reader may accept; after it, a rebuild must keep the old picture.
    void WriteBadFile() {
        RemoveFile();
        file_.reset();
        ++figures_.badFilesWritten;
        const Picture picture = RandomPicture();
        std::vector<uint8_t> bytes = MakeBmp24(picture.width, picture.height, picture.pixels);
        const size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t(3);
        const size_t complete = 54 + stride * (picture.height - 1) + size_t(picture.width) * 3;
        switch (Below(10)) {
        case 0:
            bytes.resize(Below(uint32_t(complete)));
            break;                                         // cut anywhere before the last pixel
        case 1: bytes[1] = 'N'; break;                     // not "BM"
        case 2: PutLittleEndian(bytes, 18, 0, 4); break;   // no width
        case 3: PutLittleEndian(bytes, 22, 0, 4); break;   // no height
        case 4: PutLittleEndian(bytes, 26, 2, 2); break;   // two planes
        case 5: PutLittleEndian(bytes, 28, 23, 2); break;  // 23 bits per pixel
        case 6: PutLittleEndian(bytes, 30, 9, 4); break;   // unknown compression
        case 7:
            for (uint8_t& b : bytes) b = uint8_t(random_());
            bytes[0] = 'X';
            break;
        case 8: bytes.clear(); break;
        case 9:
            if (mkdir("image.bmp", 0700) != 0) Fail("could not make the folder image.bmp");
            return;
        }
        if (!WriteFileBytes("image.bmp", bytes)) Fail("could not write the bad image.bmp");
    }

    void Push(Input kind, UINT message, WPARAM wParam, LPARAM lParam) {
        HeadlessPushMessage(message, wParam, lParam);
        queued_.push_back(kind);
    }

    void PushRandomKey() {
        static const WPARAM kCommandKeys[] = {VK_SHIFT, VK_LEFT, VK_UP,   VK_RIGHT, VK_DOWN, VK_UP,
                                              VK_DOWN,  VK_UP,   VK_DOWN, VK_LEFT,  VK_RIGHT};
        static const WPARAM kOtherKeys[] = {VK_SPACE, 'A',       'Q',       VK_F10,
                                            VK_F12,   VK_RETURN, VK_CONTROL};
        const uint32_t kind = Below(20);
        WPARAM key;
        if (kind < 11)
            key = kCommandKeys[kind];
        else if (kind < 18)
            key = WPARAM(VK_F1 + Below(9));
        else
            key = kOtherKeys[Below(sizeof kOtherKeys / sizeof kOtherKeys[0])];
        // Held keys repeat: a few key-downs in a row, most often followed by their release.
        const uint32_t repeats = OneIn(4) ? 1 + Below(uint32_t(kMaxQueued - 1)) : 1;
        for (uint32_t i = 0; i < repeats && queued_.size() < kMaxQueued; ++i) {
            Push(Input::Key, WM_KEYDOWN, key, 1);
            ++figures_.keyDowns;
        }
        if (queued_.size() < kMaxQueued && !OneIn(4)) {
            Push(Input::Key, WM_KEYUP, key, LPARAM(0xC0000001u));
            ++figures_.keyUps;
        }
    }

    void PushRandomNotification() {
        switch (Below(4)) {
        case 0: Push(Input::Notification, WM_MOVE, 0, MAKELPARAM(Below(50), Below(50))); break;
        case 1:
            Push(Input::Notification, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(kScreenWidth, kScreenHeight));
            break;
        case 2: Push(Input::Notification, WM_ACTIVATE, WA_ACTIVE, 0); break;
        case 3: Push(Input::Notification, WM_ACTIVATE, WA_INACTIVE, 0); break;
        }
        ++figures_.notifications;
    }

    // The program has just taken the oldest queued input in the pass that drew this frame; a
    // notification rebuilt the chain and read the file as it was before this frame's hook.
    void TakeOneInput() {
        if (queued_.empty()) return;
        const Input taken = queued_.front();
        queued_.pop_front();
        if (taken != Input::Notification) return;
        if (!file_) {
            ++(std::filesystem::exists("image.bmp") ? figures_.rebuildsOnBadFile
                                                    : figures_.rebuildsOnMissingFile);
            return;
        }
        ++figures_.pictureLoads;
        if (surfaceFaultArmed_) {
            surfaceFaultArmed_ = false;  // the old surface was released first, so none is left
            loaded_.reset();
        } else {
            loaded_ = Tiled(*file_);
        }
        pictureChanged_ = true;
    }

    void Fail(const std::string& what) {
        if (failed_) return;
        failed_ = true;
        std::ostringstream where;
        where << what << " (frame " << figures_.frames << ", seed " << seed_ << ")";
        ADD_FAILURE() << where.str();
        HeadlessPushMessage(WM_CLOSE, 0, 0);
    }

    bool Checkable(int column, int row) const {
        return g_motion.panelVisible == 0 || column < kPanelLeft || row < kPanelTop;
    }

    // The one pixel the user must see at (column, row).
    uint32_t Expected(int column, int row, int64_t x, int64_t y) const {
        if (!loaded_) return 0;
        const Picture& p = loaded_->picture;
        return p.At(int(Modulo(column - x, p.width)), int(Modulo(row - y, p.height)));
    }

    void CheckPixel(const HeadlessFrame& frame, int column, int row, int64_t x, int64_t y) {
        ++figures_.pixelChecks;
        const uint32_t want = Expected(column, row, x, y), got = frame.At(column, row);
        if (got == want) return;
        std::ostringstream what;
        what << "pixel (" << column << ", " << row << ") is " << std::hex << got << ", not " << want
             << std::dec << ", position (" << x << ", " << y << ")";
        if (loaded_)
            what << ", picture " << loaded_->picture.width << "x" << loaded_->picture.height;
        Fail(what.str());
    }

    void CheckState() {
        const MotionState& s = g_motion;
        for (int i = 0; i < MotionParameterCount; ++i) {
            const MotionParameter& p = s.motionParameters[i];
            if (p.value < p.minimum || p.value > p.maximum) Fail("a parameter left its range");
        }
        if (s.keyStep < 1 || s.keyStep > 16) Fail("key step outside 1..16");
        if (s.selectedParameter < 0 || s.selectedParameter > 3) Fail("selection outside 0..3");
        if (s.panelVisible != 0 && s.panelVisible != 1) Fail("panel flag neither 0 nor 1");

        const PlatformCounts live = HeadlessLiveObjects();
        if (live.directDraws != 1 || live.primaries != 1 || live.backBuffers != 1)
            Fail("not exactly one DirectDraw object, primary and back buffer");
        if (live.offscreens != (loaded_ ? 1 : 0))
            Fail("background surfaces alive: " + std::to_string(live.offscreens));
        if (live.deviceContexts != 0 || live.bitmaps != 0)
            Fail("a device context or bitmap left over");
        if (live.fonts != 1) Fail("the panel font is not the one font alive");
        if ((g_display.backgroundSurface != nullptr) != loaded_.has_value())
            Fail(loaded_ ? "no background, but the file was readable at the last rebuild"
                         : "a background, but none should be loaded");
        if (loaded_ && g_display.backgroundSurface != nullptr) {
            DDSURFACEDESC desc = {};
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
            g_display.backgroundSurface->GetSurfaceDesc(&desc);
            if (desc.dwWidth != loaded_->surfaceWidth || desc.dwHeight != loaded_->surfaceHeight)
                Fail("background is " + std::to_string(desc.dwWidth) + "x" +
                     std::to_string(desc.dwHeight) + ", not the picture's tiles");
        }
    }

    // The position after the wrap is in range while a background is loaded; only a new picture
    // of another size may leave it out, and then it must come back a little every frame.
    bool CheckPosition(int64_t x, int64_t y) {
        if (!loaded_) {
            ++figures_.framesWithoutPicture;
            return true;
        }
        const int64_t excess = Excess(x, loaded_->surfaceWidth) + Excess(y, loaded_->surfaceHeight);
        const bool wasComingBack = previousExcess_ > 0 && !pictureChanged_;
        if (excess > 0 && !pictureChanged_ && !(wasComingBack && excess < previousExcess_))
            Fail("position (" + std::to_string(x) + ", " + std::to_string(y) + ") out of 0.." +
                 std::to_string(loaded_->surfaceWidth) + ", 0.." +
                 std::to_string(loaded_->surfaceHeight));
        if (excess > 0) ++figures_.framesComingBack;
        previousExcess_ = excess;
        return excess == 0;
    }

    void CheckFrame(const HeadlessFrame& frame) {
        ++figures_.frameChecks;
        if (frame.width != kScreenWidth || frame.height != kScreenHeight)
            return Fail("frame is " + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height));
        CheckState();
        const int64_t x = g_motion.backgroundPosition.x, y = g_motion.backgroundPosition.y;
        const bool inRange = CheckPosition(x, y);
        pictureChanged_ = false;
        if (!inRange) return;  // copies that would read outside the background are skipped

        if (figures_.frames % kFullCheckInterval == 0) {
            ++figures_.fullFrameChecks;
            bool redInPanel = false;
            for (int row = 0; row < kScreenHeight && !failed_; ++row)
                for (int column = 0; column < kScreenWidth && !failed_; ++column) {
                    if (Checkable(column, row))
                        CheckPixel(frame, column, row, x, y);
                    else
                        redInPanel = redInPanel || frame.At(column, row) == kRed;
                }
            if (g_motion.panelVisible == 1 && !redInPanel)
                Fail("the panel is shown but no red text is seen");
            return;
        }
        // The corners, both sides of the picture's seams, and a random sample.
        const int seamColumn = int(Modulo(x, kScreenWidth)),
                  seamRow = int(Modulo(y, kScreenHeight));
        const int spots[][2] = {{0, 0},
                                {kScreenWidth - 1, 0},
                                {0, kScreenHeight - 1},
                                {kScreenWidth - 1, kScreenHeight - 1},
                                {seamColumn, 0},
                                {(seamColumn + kScreenWidth - 1) % kScreenWidth, 0},
                                {0, seamRow},
                                {0, (seamRow + kScreenHeight - 1) % kScreenHeight}};
        for (const auto& spot : spots)
            if (Checkable(spot[0], spot[1])) CheckPixel(frame, spot[0], spot[1], x, y);
        for (int i = 0; i < kSamplesPerFrame; ++i) {
            const int column = int(Below(kScreenWidth)), row = int(Below(kScreenHeight));
            if (Checkable(column, row)) CheckPixel(frame, column, row, x, y);
        }
    }

    // The random stream, one frame's worth: inputs while there is room in the queue, file
    // changes and now and then a background surface that cannot be allocated.
    void Stir() {
        if (queued_.size() < kMaxQueued) {
            if (OneIn(6)) PushRandomKey();
            if (queued_.size() < kMaxQueued && OneIn(250)) PushRandomNotification();
        }
        if (OneIn(400)) {
            const uint32_t change = Below(3);
            if (change == 0)
                WriteValidPicture();
            else if (change == 1)
                WriteBadFile();
            else {
                RemoveFile();
                file_.reset();
                ++figures_.filesRemoved;
            }
        }
        if (!surfaceFaultArmed_ && OneIn(20000)) {
            HeadlessInjectFault(PlatformFault::CreateOffscreen, 1);
            surfaceFaultArmed_ = true;
            ++figures_.surfaceFaults;
        }
    }

    uint64_t seconds_ = 60, minFrames_ = 1000000, seed_ = 0;
    std::mt19937_64 random_;
    std::deque<Input> queued_;     // inputs pushed and not yet taken, oldest first
    std::optional<Picture> file_;  // what image.bmp holds when it is a readable picture
    std::optional<LoadedPicture> loaded_;
    bool surfaceFaultArmed_ = false;  // the next background surface will not be allocated
    bool pictureChanged_ = false;     // a rebuild loaded a picture in this frame's pass
    int64_t previousExcess_ = 0;
    bool failed_ = false;
    SoakFigures figures_;
};

TEST_F(Soak, EveryFrameShowsThePictureThroughRandomInputAndFileChanges) {
    Start(kScreenWidth, kScreenHeight);
    WriteValidPicture();
    loaded_ = Tiled(*file_);  // read by the startup's CreateSurfaces

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Past this the run stops whatever it has reached, well inside the test's time limit.
    const auto limit = std::chrono::seconds(std::max<uint64_t>(seconds_ * 3, 150));
    bool ending = false;
    double elapsed = 0;
    HeadlessSetFrameHook([&](const HeadlessFrame& frame, uint64_t index) {
        figures_.frames = index;
        if (ending || failed_) return;
        TakeOneInput();
        CheckFrame(frame);
        if (index % 1024 == 0) {
            const Clock::duration run = Clock::now() - start;
            elapsed = std::chrono::duration<double>(run).count();
            if ((run >= std::chrono::seconds(seconds_) && index >= minFrames_) || run >= limit) {
                ending = true;
                HeadlessPushKeyDown(VK_ESCAPE);
                return;
            }
        }
        Stir();
    });
    EXPECT_EQ(RunProgram(), 0);
    figures_.frames = HeadlessFrameCount();

    EXPECT_GE(figures_.frames, minFrames_)
        << "the run ended at its time limit, " << elapsed << " s";
    ExpectOnlyThePanelFontAlive();
    EXPECT_EQ(HeadlessCursorCounter(), 0);
    EXPECT_FALSE(HeadlessWindowExists());
    EXPECT_TRUE(HeadlessMessageBoxes().empty());

    const SoakFigures& f = figures_;
    std::printf(
        "soak: seed %llu, %llu frames in %.1f s; %llu frame checks (%llu whole-screen), "
        "%llu pixel checks\n"
        "soak: %llu key-downs, %llu key-ups, %llu notifications; %llu pictures loaded, "
        "%llu rebuilds on a bad file, %llu on a missing file\n"
        "soak: %llu pictures written, %llu bad files written, %llu removals, "
        "%llu surface faults; %llu frames without a picture, %llu coming back in range\n",
        (unsigned long long)seed_, (unsigned long long)f.frames, elapsed,
        (unsigned long long)f.frameChecks, (unsigned long long)f.fullFrameChecks,
        (unsigned long long)f.pixelChecks, (unsigned long long)f.keyDowns,
        (unsigned long long)f.keyUps, (unsigned long long)f.notifications,
        (unsigned long long)f.pictureLoads, (unsigned long long)f.rebuildsOnBadFile,
        (unsigned long long)f.rebuildsOnMissingFile, (unsigned long long)f.picturesWritten,
        (unsigned long long)f.badFilesWritten, (unsigned long long)f.filesRemoved,
        (unsigned long long)f.surfaceFaults, (unsigned long long)f.framesWithoutPicture,
        (unsigned long long)f.framesComingBack);
    RecordProperty("frames", std::to_string(f.frames));
    RecordProperty("pixel_checks", std::to_string(f.pixelChecks));
}

}  // namespace
