// SPDX-License-Identifier: MIT
// Every public operation that reads or writes pixels, called in any order inside a frame and
// with messages pumped in the middle of it, draws what the plain model draws: Blt's fills and
// copies, GetDC and ReleaseDC with BitBlt and DrawTextA, Flip, and PeekMessageA between them.
// Each sequence runs on the chain's own buffers and on memory the screen lends every frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/headless/headless.h"
#include "platform/win32.h"
#include "tests/platform/win32/plain_model.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/headless_chain.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kTileWidth = 7, kTileHeight = 5;  // the tile bitmaps
constexpr int kScratch = 12;                    // the scratch bitmap, square
constexpr uint32_t kUnknown = 0xFFFFFFFF;       // a back buffer's pixel after a flip
const char kText[] = "SpeedX 128\nFSpeedY Ab";

enum class Op {
    FillAll,     // Blt: colour fill of the whole back buffer
    FillPart,    // Blt: colour fill of `to`
    Copy,        // Blt: `from` of the picture surface to `to`
    CopyItself,  // Blt: `from` of the back buffer to `to`
    GetDc,       // the back buffer's device context
    ReleaseDc,
    Tiles,        // BitBlt: whole tiles from the tile context, `to` = x, y, columns, rows
    SwapTiles,    // SelectObject: the other tile bitmap into the tile context
    CopyOut,      // BitBlt: the scratch bitmap's size from the back buffer at `to`'s corner
    CopyIn,       // BitBlt: the whole scratch bitmap onto the back buffer at `to`'s corner
    TileScratch,  // BitBlt: a tile into the scratch bitmap's top-left corner
    Text,         // DrawTextA at `to`'s corner in `colour`, transparent
    Pump,         // a focus change and a key queued, then PeekMessageA until the queue is empty
    Flip,         // shows the frame, which is checked against the model
    Destroy,      // DestroyWindow: the native window, and any memory it lent, go
};

struct Step {
    Op op;
    RECT to{};
    RECT from{};
    uint32_t colour = 0;
};

Step FillAll(uint32_t colour) { return {Op::FillAll, {}, {}, colour}; }
Step FillPart(RECT to, uint32_t colour) { return {Op::FillPart, to, {}, colour}; }
Step Copy(RECT to, RECT from) { return {Op::Copy, to, from}; }
Step CopyItself(RECT to, RECT from) { return {Op::CopyItself, to, from}; }
Step Tiles(int x, int y, int columns, int rows) { return {Op::Tiles, {x, y, columns, rows}}; }
Step CopyOut(int x, int y) { return {Op::CopyOut, {x, y, 0, 0}}; }
Step CopyIn(int x, int y) { return {Op::CopyIn, {x, y, 0, 0}}; }
Step Text(int x, int y, uint32_t colour) { return {Op::Text, {x, y, kWidth, kHeight}, {}, colour}; }
const Step kGetDc{Op::GetDc}, kReleaseDc{Op::ReleaseDc}, kSwapTiles{Op::SwapTiles};
const Step kPump{Op::Pump}, kFlip{Op::Flip}, kTileScratch{Op::TileScratch};
const Step kDestroy{Op::Destroy};

std::string TempPath() {
    std::string path = (std::filesystem::temp_directory_path() / "brisvane-order-XXXXXX").string();
    const int descriptor = mkstemp(path.data());
    if (descriptor >= 0) close(descriptor);
    return path;
}

// A bitmap loaded from a file of the model's pixels, as the program loads its picture.
HBITMAP LoadModel(const Model& model) {
    const std::string path = TempPath();
    if (!WriteBmp24(path, model.width, model.height, model.pixels)) return nullptr;
    auto* bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    std::filesystem::remove(path);
    return bitmap;
}

// What DrawTextA makes of the model's pixels: the text drawn at once into a bitmap of them.
void ModelText(Model& model, RECT rect, uint32_t colour) {
    HBITMAP bitmap = LoadModel(model);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, kText, -1, &rect, DT_NOCLIP);
    BITMAP record{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof record, &record), int(sizeof record));
    std::memcpy(model.pixels.data(), record.bmBits, model.pixels.size() * 4);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

Model DistinctModel(int width, int height, uint32_t salt) {
    Model model(width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            model.At(column, row) = Distinct(column, row) ^ salt;
    return model;
}

class OperationOrder : public HeadlessChain {
protected:
    // Runs the steps from a fresh chain, with a flip at the end, checking every flipped frame.
    void Run(const char* name, const std::vector<Step>& steps, bool lend) {
        SCOPED_TRACE(std::string(name) + (lend ? ", in lent memory" : ", in the chain's own"));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(kWidth, kHeight));
        HeadlessSetLendFrames(lend);
        ASSERT_NO_FATAL_FAILURE(CreateChain());

        // The picture surface the Blt copies read, and the bitmaps BitBlt reads and writes.
        Model picture = DistinctModel(kWidth, kHeight, 0);
        LPDIRECTDRAWSURFACE source = nullptr;
        DDSURFACEDESC desc = OffscreenDesc(kWidth, kHeight);
        ASSERT_EQ(directDraw_->CreateSurface(&desc, &source, nullptr), DD_OK);
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column) {
                RECT pixel{column, row, column + 1, row + 1};
                Fill(source, &pixel, picture.At(column, row));
            }
        Model tileModels[2] = {DistinctModel(kTileWidth, kTileHeight, 0x000100),
                               DistinctModel(kTileWidth, kTileHeight, 0x200000)};
        HBITMAP tileBitmaps[2] = {LoadModel(tileModels[0]), LoadModel(tileModels[1])};
        Model scratch = DistinctModel(kScratch, kScratch, 0x080000);
        HBITMAP scratchBitmap = LoadModel(scratch);
        ASSERT_TRUE(tileBitmaps[0] && tileBitmaps[1] && scratchBitmap);
        HDC tileDc = CreateCompatibleDC(nullptr), scratchDc = CreateCompatibleDC(nullptr);
        HGDIOBJ tilePrevious = SelectObject(tileDc, tileBitmaps[0]);
        HGDIOBJ scratchPrevious = SelectObject(scratchDc, scratchBitmap);
        int tileIndex = 0;

        Model want(kWidth, kHeight, kUnknown);
        HDC screen = nullptr;
        std::vector<Step> all = steps;
        all.push_back(kReleaseDc);
        all.push_back(kFlip);
        int frames = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const Step& step = all[i];
            SCOPED_TRACE("step " + std::to_string(i));
            RECT to = step.to, from = step.from;
            const HRESULT locked = screen ? DDERR_SURFACEBUSY : DD_OK;  // GetDC locks it
            switch (step.op) {
            case Op::FillAll:
                ASSERT_EQ(Fill(backBuffer_, nullptr, step.colour), locked);
                if (!screen) want = Model(kWidth, kHeight, step.colour);
                break;
            case Op::FillPart:
                ASSERT_EQ(Fill(backBuffer_, &to, step.colour), locked);
                if (!screen) ModelFill(want, to, step.colour);
                break;
            case Op::Copy:
            case Op::CopyItself: {
                const bool itself = step.op == Op::CopyItself;
                ASSERT_EQ(backBuffer_->Blt(&to, itself ? backBuffer_ : source, &from, DDBLT_WAIT,
                                           nullptr),
                          locked);
                if (!screen)
                    ModelCopy(want, to.left, to.top, to.right - to.left, to.bottom - to.top,
                              itself ? want : picture, from.left, from.top);
                break;
            }
            case Op::GetDc: ASSERT_EQ(backBuffer_->GetDC(&screen), DD_OK); break;
            case Op::ReleaseDc:
                if (screen) {
                    ASSERT_EQ(backBuffer_->ReleaseDC(screen), DD_OK);
                }
                screen = nullptr;
                break;
            case Op::Tiles:
                for (int column = 0; column < to.right; ++column)
                    for (int row = 0; row < to.bottom; ++row) {
                        const int x = to.left + column * kTileWidth;
                        const int y = to.top + row * kTileHeight;
                        ASSERT_TRUE(
                            BitBlt(screen, x, y, kTileWidth, kTileHeight, tileDc, 0, 0, SRCCOPY));
                        ModelCopy(want, x, y, kTileWidth, kTileHeight, tileModels[tileIndex], 0, 0);
                    }
                break;
            case Op::SwapTiles:
                tileIndex ^= 1;
                ASSERT_NE(SelectObject(tileDc, tileBitmaps[tileIndex]), nullptr);
                break;
            case Op::CopyOut:
                ASSERT_TRUE(
                    BitBlt(scratchDc, 0, 0, kScratch, kScratch, screen, to.left, to.top, SRCCOPY));
                ModelCopy(scratch, 0, 0, kScratch, kScratch, want, to.left, to.top);
                break;
            case Op::CopyIn:
                ASSERT_TRUE(
                    BitBlt(screen, to.left, to.top, kScratch, kScratch, scratchDc, 0, 0, SRCCOPY));
                ModelCopy(want, to.left, to.top, kScratch, kScratch, scratch, 0, 0);
                break;
            case Op::TileScratch:
                ASSERT_TRUE(
                    BitBlt(scratchDc, 0, 0, kTileWidth, kTileHeight, tileDc, 0, 0, SRCCOPY));
                ModelCopy(scratch, 0, 0, kTileWidth, kTileHeight, tileModels[tileIndex], 0, 0);
                break;
            case Op::Text:
                SetTextColor(screen, step.colour);
                SetBkMode(screen, TRANSPARENT);
                DrawTextA(screen, kText, -1, &to, DT_NOCLIP);
                ASSERT_NO_FATAL_FAILURE(ModelText(want, to, step.colour));
                break;
            case Op::Pump: {
                HeadlessPushMessage(WM_ACTIVATE, WA_INACTIVE, 0);
                HeadlessPushMessage(WM_ACTIVATE, WA_ACTIVE, 0);
                HeadlessPushKeyDown(VK_SHIFT);
                MSG msg;
                int taken = 0;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                    ++taken;
                }
                EXPECT_GE(taken, 2);
                break;
            }
            case Op::Destroy: ASSERT_TRUE(DestroyWindow(hwnd_)); break;
            case Op::Flip: {
                ASSERT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), locked);
                if (screen) break;
                const HeadlessFrame& frame = HeadlessLastFrame();
                int wrong = 0;
                for (int row = 0; row < kHeight; ++row)
                    for (int column = 0; column < kWidth; ++column)
                        wrong += want.At(column, row) != kUnknown &&
                                 frame.At(column, row) != want.At(column, row);
                EXPECT_EQ(wrong, 0) << "wrong pixels in frame " << frames;
                ++frames;
                want = Model(kWidth, kHeight, kUnknown);  // the back buffer is drawn anew
                break;
            }
            }
        }
        EXPECT_EQ(HeadlessFrameMisuses(), 0);
        if (lend) {
            EXPECT_GE(HeadlessLentFrames(), uint64_t(frames));
        }
        SelectObject(tileDc, tilePrevious);
        SelectObject(scratchDc, scratchPrevious);
        DeleteDC(tileDc);
        DeleteDC(scratchDc);
        for (HBITMAP bitmap : tileBitmaps) DeleteObject(bitmap);
        DeleteObject(scratchBitmap);
        source->Release();
    }
};

TEST_F(OperationOrder, AnyOrderInsideAFrameDrawsWhatThePlainModelDraws) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case kCases[] = {
        {"the program's frame: a fill, four copies, the panel's text",
         {FillAll(0), Copy({20, 30, 64, 48}, {0, 0, 44, 18}),
          Copy({0, 0, 20, 30}, {30, 10, 50, 40}), Copy({0, 30, 20, 48}, {30, 0, 50, 18}),
          Copy({20, 0, 64, 30}, {0, 10, 44, 40}), kGetDc, Text(2, 2, 0x0000FF), kReleaseDc}},
        {"messages pumped between the fill, the copies and the text",
         {FillAll(0x102030), kPump, Copy({0, 0, 30, 20}, {5, 5, 35, 25}), kPump, kGetDc, kPump,
          Text(4, 20, 0xFFFFFF), kPump, kReleaseDc, kPump, Copy({30, 20, 64, 48}, {0, 0, 34, 28})}},
        {"tiles pumped while the context is out, read back, then copied within the surface",
         {FillAll(0x445566), kGetDc, Tiles(-3, -2, 5, 6), kPump, CopyOut(10, 10), CopyIn(40, 30),
          kReleaseDc, CopyItself({30, 0, 60, 20}, {0, 5, 30, 25})}},
        {"a bitmap written while a run of tiles reads it",
         {FillAll(0x0A0B0C), kGetDc, CopyIn(3, 3), CopyOut(20, 20), CopyIn(30, 10), kTileScratch,
          Tiles(0, 30, 3, 2), CopyOut(0, 30), CopyIn(50, 0), kTileScratch}},
        {"the tile bitmap swapped in the middle of a run",
         {FillAll(0x777777), kGetDc, Tiles(0, 0, 2, 3), kSwapTiles, Tiles(14, 0, 2, 3), kPump,
          kSwapTiles, Tiles(28, 0, 1, 9)}},
        {"a run left behind by ReleaseDC, then fills and copies over it",
         {FillAll(0x111111), kGetDc, Tiles(0, 0, 9, 10), kReleaseDc,
          FillPart({10, 10, 30, 30}, 0x222222), kGetDc, Tiles(20, 20, 3, 3), kReleaseDc,
          FillAll(0x333333), Copy({0, 0, 10, 10}, {0, 0, 10, 10}), kGetDc, Tiles(40, 5, 2, 2),
          kReleaseDc, CopyItself({0, 20, 20, 40}, {40, 5, 60, 25})}},
        {"drawing refused while the context is out",
         {FillAll(0x303030), kGetDc, FillAll(0x404040), FillPart({0, 0, 8, 8}, 0x505050),
          Copy({0, 0, 10, 10}, {0, 0, 10, 10}), kFlip, Text(10, 10, 0x00FF00), kReleaseDc}},
        {"frame after frame, some begun with messages and some without a fill",
         {FillAll(0x010203), Copy({0, 0, 64, 48}, {0, 0, 64, 48}), kFlip, kPump, FillAll(0x040506),
          kGetDc, Tiles(5, 5, 4, 4), kReleaseDc, kFlip, FillPart({0, 0, 32, 48}, 0x070809), kPump,
          Copy({32, 0, 64, 24}, {0, 0, 32, 24}), kFlip, kPump, kFlip}},
        {"the window destroyed in the middle of a frame",
         {FillAll(0x0C0D0E), Copy({0, 0, 40, 30}, {10, 10, 50, 40}), kPump, kDestroy,
          Copy({40, 30, 64, 48}, {0, 0, 24, 18}), kGetDc, Tiles(30, 0, 2, 2)}},
    };
    for (const bool lend : {false, true})
        for (const Case& c : kCases) {
            Run(c.name, c.steps, lend);
            if (HasFatalFailure()) return;
        }
}

}  // namespace
