// SPDX-License-Identifier: MIT
// Drawing that the platform holds back for speed (a fill of the whole surface waits with the
// copies and fills after it and is then drawn row by row, BitBlt gathers tiles into runs) must show
// exactly what drawing each call at once would: sequences of calls on the headless chain,
// against a plain model.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// Each test opens a headless screen of kWidth by kHeight and creates the chain on it. Picture
// makes a source whose surface and model agree pixel for pixel. Wrong compares a shown frame with
// a model.
class HeldBackDrawing : public HeadlessChain {
protected:
    void SetUp() override {
        // The chain is created only after the screen is open. A fatal failure in either step ends
        // SetUp before the test body runs.
        ASSERT_NO_FATAL_FAILURE(OpenScreen(kWidth, kHeight));
        ASSERT_NO_FATAL_FAILURE(CreateChain());
    }

    // An off-screen surface of distinct pixels, and its model.
    LPDIRECTDRAWSURFACE Picture(int width, int height, Model* model) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void. On failure the caller sees a null surface and stops there.
        DDSURFACEDESC desc = OffscreenDesc(DWORD(width), DWORD(height));
        LPDIRECTDRAWSURFACE surface = nullptr;
        EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DD_OK);
        *model = Model(width, height);
        // Each pixel is set with its own 1 by 1 fill, and the model gets the same value. That way
        // the surface holds known values without relying on any other way of writing it. The
        // caller owns the surface and releases it.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                RECT pixel{column, row, column + 1, row + 1};
                Fill(surface, &pixel, Distinct(column, row));
                model->At(column, row) = Distinct(column, row);
            }
        return surface;
    }

    // Counts only the kWidth by kHeight screen area. The result is 0 when every shown pixel equals
    // the model.
    static int Wrong(const HeadlessFrame& frame, const Model& want) {
        int wrong = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                wrong += frame.At(column, row) != want.At(column, row);
        return wrong;
    }
};

// One surface call: a fill of the whole back buffer, of a rectangle of it or of the picture,
// or a copy from the picture or from the back buffer itself; or the picture released.
struct SurfaceStep {
    // ReleasePicture lets copies already made from the picture outlive the surface they read.
    enum Kind {
        FillAll,
        FillPart,
        FillPicture,
        DrawOnPicture,  // through GDI: a copy within the picture of from to to's corner
        FromPicture,
        FromItself,
        ReleasePicture
    } kind;
    // For DrawOnPicture only left and top are read, as the destination corner. The fills ignore
    // `from`.
    RECT to;
    RECT from;
    // Read only by the fill kinds.
    uint32_t colour;
};

TEST_F(HeldBackDrawing, FillsAndCopiesShowWhatDrawingAtOnceWould) {
    using S = SurfaceStep;
    // Stands for a field the step ignores. FillAll passes nullptr to Fill, not this rectangle.
    const RECT none{};
    struct Case {
        const char* name;
        std::vector<SurfaceStep> steps;
    };
    // In the quadrants case the four destinations tile the screen exactly: widths 20 + 44 = 64 and
    // heights 30 + 18 = 48. Every copy has equal `to` and `from` sizes, so nothing is stretched.
    const Case kCases[] = {
        {"only a fill", {{S::FillAll, none, none, 0x112233}}},
        {"four quadrants cover the screen, as a frame does",
         {{S::FillAll, none, none, 0},
          {S::FromPicture, {20, 30, 64, 48}, {0, 0, 44, 18}, 0},
          {S::FromPicture, {0, 0, 20, 30}, {30, 10, 50, 40}, 0},
          {S::FromPicture, {0, 30, 20, 48}, {30, 0, 50, 18}, 0},
          {S::FromPicture, {20, 0, 64, 30}, {0, 10, 44, 40}, 0}}},
        {"one copy in the middle leaves a frame of fill",
         {{S::FillAll, none, none, 0x0000FF},
          {S::FromPicture, {10, 8, 40, 30}, {5, 5, 35, 27}, 0}}},
        {"more overlapping copies than are remembered",
         {{S::FillAll, none, none, 0x00FF00},
          {S::FromPicture, {0, 0, 5, 5}, {0, 0, 5, 5}, 0},
          {S::FromPicture, {3, 3, 9, 9}, {1, 1, 7, 7}, 0},
          {S::FromPicture, {8, 0, 20, 4}, {2, 2, 14, 6}, 0},
          {S::FromPicture, {30, 30, 64, 48}, {0, 0, 34, 18}, 0},
          {S::FromPicture, {25, 10, 26, 40}, {9, 9, 10, 39}, 0},
          {S::FromPicture, {0, 40, 64, 41}, {0, 3, 64, 4}, 0},
          {S::FromPicture, {50, 0, 64, 20}, {1, 1, 15, 21}, 0},
          {S::FromPicture, {12, 12, 13, 13}, {7, 7, 8, 8}, 0},
          {S::FromPicture, {40, 5, 48, 15}, {0, 0, 8, 10}, 0},
          {S::FromPicture, {2, 20, 12, 30}, {20, 20, 30, 30}, 0}}},
        {"gaps one pixel wide and one pixel high",
         {{S::FillAll, none, none, 0x0A0B0C},
          {S::FromPicture, {0, 0, 30, 20}, {0, 0, 30, 20}, 0},
          {S::FromPicture, {31, 0, 64, 20}, {0, 0, 33, 20}, 0},
          {S::FromPicture, {0, 21, 64, 48}, {0, 0, 64, 27}, 0}}},
        {"a part filled after a copy",
         {{S::FillAll, none, none, 0x445566},
          {S::FromPicture, {0, 0, 30, 30}, {0, 0, 30, 30}, 0},
          {S::FillPart, {10, 10, 50, 20}, none, 0xABCDEF},
          {S::FromPicture, {40, 0, 64, 48}, {0, 0, 24, 48}, 0}}},
        {"a second fill replaces the first",
         {{S::FillAll, none, none, 0x010101},
          {S::FromPicture, {0, 0, 10, 10}, {0, 0, 10, 10}, 0},
          {S::FillAll, none, none, 0x020202},
          {S::FromPicture, {5, 5, 15, 15}, {0, 0, 10, 10}, 0}}},
        {"the picture changed after copies from it",
         {{S::FillAll, none, none, 0x123456},
          {S::FromPicture, {0, 0, 32, 48}, {10, 0, 42, 48}, 0},
          {S::FillPicture, {0, 0, 64, 24}, none, 0xFEDCBA},
          {S::FromPicture, {32, 0, 64, 48}, {10, 0, 42, 48}, 0}}},
        {"a copy within the back buffer reads the fill",
         {{S::FillAll, none, none, 0x303030},
          {S::FromPicture, {0, 0, 20, 20}, {0, 0, 20, 20}, 0},
          {S::FromItself, {10, 10, 40, 40}, {0, 0, 30, 30}, 0},
          {S::FromPicture, {50, 30, 60, 40}, {0, 0, 10, 10}, 0}}},
        {"parts filled beside copies, none overlapping",
         {{S::FillAll, none, none, 0x000000},
          {S::FromPicture, {3, 0, 40, 48}, {1, 0, 38, 48}, 0},
          {S::FillPart, {40, 5, 41, 47}, none, 0x00FF00},
          {S::FromPicture, {41, 0, 64, 48}, {0, 0, 23, 48}, 0},
          {S::FillPart, {0, 47, 3, 48}, none, 0xFF0000}}},
        {"the picture drawn on through GDI after copies from it",
         {{S::FillAll, none, none, 0x202020},
          {S::FromPicture, {0, 0, 64, 30}, {0, 10, 64, 40}, 0},
          {S::DrawOnPicture, {0, 12, 0, 0}, {30, 0, 60, 30}, 0},
          {S::FromPicture, {0, 30, 64, 48}, {0, 5, 64, 23}, 0}}},
        {"the picture released before the frame is shown",
         {{S::FillAll, none, none, 0x0F0F0F},
          {S::FromPicture, {7, 9, 64, 48}, {0, 0, 57, 39}, 0},
          {S::FromPicture, {0, 0, 7, 9}, {57, 39, 64, 48}, 0},
          {S::ReleasePicture, none, none, 0}}},
    };
    // In the chain's own buffers, and in memory the screen lends for each frame.
    for (bool lend : {false, true})
        for (const Case& c : kCases) {
            // Set before every case, so each case runs once in the chain's own buffers and once in
            // lent memory.
            HeadlessSetLendFrames(lend);
            // The picture is rebuilt for each case because earlier cases fill it, draw on it or
            // release it.
            Model picture(0, 0);
            LPDIRECTDRAWSURFACE source = Picture(64, 48, &picture);
            ASSERT_NE(source, nullptr);
            Model want(kWidth, kHeight, 0x999999);
            Fill(backBuffer_, nullptr, 0x999999);
            Show();  // both buffers start from the same known pixels
            // After Show, this fill lands on the buffer that is now the back one.
            Fill(backBuffer_, nullptr, 0x999999);
            for (const SurfaceStep& step : c.steps) {
                // Copies, because Blt takes its rectangles as non-const pointers.
                RECT to = step.to, from = step.from;
                switch (step.kind) {
                case S::FillAll:
                    ASSERT_EQ(Fill(backBuffer_, nullptr, step.colour), DD_OK);
                    // The model is replaced outright, so copies before a full fill leave nothing
                    // in `want`. This matches "a second fill replaces the first".
                    want = Model(kWidth, kHeight, step.colour);
                    break;
                case S::FillPart:
                    ASSERT_EQ(Fill(backBuffer_, &to, step.colour), DD_OK);
                    ModelFill(want, to, step.colour);
                    break;
                case S::FillPicture:
                    ASSERT_EQ(Fill(source, &to, step.colour), DD_OK);
                    // `want` already holds what the earlier copies read, so the shown frame must
                    // keep the picture's old pixels there. Only copies after this step see the new
                    // colour.
                    ModelFill(picture, to, step.colour);
                    break;
                case S::DrawOnPicture: {
                    HDC dc = nullptr;
                    ASSERT_EQ(source->GetDC(&dc), DD_OK);
                    // The size comes from `from`; `to`'s right and bottom are unused. In its case,
                    // 30 by 30 pixels from (30, 0) go to (0, 12). The column ranges 30–59 and 0–29
                    // do not overlap.
                    const int width = from.right - from.left, height = from.bottom - from.top;
                    // The picture's own context is both destination and source.
                    EXPECT_TRUE(BitBlt(dc, to.left, to.top, width, height, dc, from.left, from.top,
                                       SRCCOPY));
                    source->ReleaseDC(dc);
                    ModelCopy(picture, to.left, to.top, width, height, picture, from.left,
                              from.top);
                    break;
                }
                case S::FromPicture:
                    ASSERT_EQ(backBuffer_->Blt(&to, source, &from, DDBLT_WAIT, nullptr), DD_OK);
                    // The model reads the picture model at `from`'s corner with `to`'s size.
                    ModelCopy(want, to.left, to.top, to.right - to.left, to.bottom - to.top,
                              picture, from.left, from.top);
                    break;
                case S::FromItself:
                    ASSERT_EQ(backBuffer_->Blt(&to, backBuffer_, &from, DDBLT_WAIT, nullptr),
                              DD_OK);
                    // The model reads itself, as the back buffer does. In its case, source pixels
                    // inside (0, 0)–(20, 20) come from the picture and the rest of the 30 by 30
                    // still hold the fill 0x303030.
                    ModelCopy(want, to.left, to.top, to.right - to.left, to.bottom - to.top, want,
                              from.left, from.top);
                    break;
                case S::ReleasePicture:
                    // Copies from it may still be held back. The model already holds what they
                    // read, so the frame must still show it. Setting the pointer to null skips the
                    // second Release at the end of the case.
                    source->Release();
                    source = nullptr;
                    break;
                }
            }
            // Show returns the frame it displays, and every one of its pixels must match the
            // model.
            EXPECT_EQ(Wrong(Show(), want), 0) << c.name << (lend ? ", in lent memory" : "");
            if (source) source->Release();
        }
    // Half the passes ran with lending on, so at least one frame must have been lent.
    EXPECT_GT(HeadlessLentFrames(), 0u);
    EXPECT_EQ(HeadlessFrameMisuses(), 0);
}

// One BitBlt from the bitmap's memory context into the back buffer's context.
struct CopyStep {
    // The destination is x, y, width and height; the source corner in the bitmap is sourceX and
    // sourceY.
    int x, y, width, height, sourceX, sourceY;
};

// Column after column of whole-bitmap tiles from (x, y), as a picture is tiled.
std::vector<CopyStep> Tiles(int x, int y, int columns, int rows, int width, int height) {
    // Steps go down each column before moving right. For 2 columns and 2 rows of 7 by 5 at (0, 0)
    // the order is (0,0), (0,5), (7,0), (7,5), each read from the bitmap's corner (0, 0).
    std::vector<CopyStep> steps;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            steps.push_back({x + i * width, y + j * height, width, height, 0, 0});
    return steps;
}

TEST_F(HeldBackDrawing, TiledCopiesShowWhatCopyingAtOnceWould) {
    // 7 by 5 divides neither 64 nor 48, so whole tiles cross the screen's edges. For example
    // kWidth / 7 + 1 = 10 columns reach x = 70.
    constexpr int kBitmapWidth = 7, kBitmapHeight = 5;
    Model bitmap(kBitmapWidth, kBitmapHeight);
    std::vector<uint32_t> pixels;
    for (int row = 0; row < kBitmapHeight; ++row)
        for (int column = 0; column < kBitmapWidth; ++column) {
            bitmap.At(column, row) = Distinct(column, row);
            pixels.push_back(Distinct(column, row));
        }
    // mkstemp replaces the XXXXXX with a unique name and creates the file. The descriptor is
    // closed because only the path is needed for WriteBmp24 and LoadImageA.
    std::string path = (std::filesystem::temp_directory_path() / "brisvane-tiles-XXXXXX").string();
    const int descriptor = mkstemp(path.data());
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    ASSERT_TRUE(WriteBmp24(path, kBitmapWidth, kBitmapHeight, pixels));

    // Concatenates the parts in the order given, so one case can hold several runs.
    auto joined = [](std::vector<std::vector<CopyStep>> parts) {
        std::vector<CopyStep> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<CopyStep> steps;
    };
    // "a rectangle reaching out of the bitmap" reads 9 by 9 from (3, 2), which runs to (12, 11) in
    // a 7 by 5 bitmap.
    const Case kCases[] = {
        {"past the right and bottom edges", Tiles(0, 0, kWidth / 7 + 1, kHeight / 5 + 1, 7, 5)},
        {"from left of and above the screen", Tiles(-3, -2, 10, 11, 7, 5)},
        {"a short last column, then another copy",
         joined({Tiles(2, 2, 3, 4, 7, 5),
                 {{23, 2, 7, 5, 0, 0}, {23, 7, 7, 5, 0, 0}},
                 {{40, 30, 3, 3, 2, 1}}})},
        {"row after row instead of column after column",
         {{0, 0, 7, 5, 0, 0},
          {7, 0, 7, 5, 0, 0},
          {14, 0, 7, 5, 0, 0},
          {0, 5, 7, 5, 0, 0},
          {7, 5, 7, 5, 0, 0},
          {14, 5, 7, 5, 0, 0}}},
        {"tiles of a part of the bitmap", Tiles(5, 5, 6, 6, 4, 3)},
        {"a rectangle reaching out of the bitmap", {{10, 10, 9, 9, 3, 2}, {19, 10, 9, 9, 3, 2}}},
        {"two runs over each other", joined({Tiles(0, 0, 4, 4, 7, 5), Tiles(3, 3, 4, 4, 7, 5)})},
    };
    for (const Case& c : kCases) {
        // Each case starts from a full fill, and the model starts from the same colour.
        ASSERT_EQ(Fill(backBuffer_, nullptr, 0x777777), DD_OK);
        Model want(kWidth, kHeight, 0x777777);
        // The bitmap is reloaded for each case because the read-back step below writes into it.
        HBITMAP loaded = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                         LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        ASSERT_NE(loaded, nullptr);
        HDC memory = CreateCompatibleDC(nullptr);
        // The previous object is kept so it can be selected back before the bitmap is deleted.
        HGDIOBJ previous = SelectObject(memory, loaded);
        HDC screen = nullptr;
        ASSERT_EQ(backBuffer_->GetDC(&screen), DD_OK);
        for (const CopyStep& step : c.steps) {
            EXPECT_TRUE(BitBlt(screen, step.x, step.y, step.width, step.height, memory,
                               step.sourceX, step.sourceY, SRCCOPY));
            ModelCopy(want, step.x, step.y, step.width, step.height, bitmap, step.sourceX,
                      step.sourceY);
        }
        // Copied back out of the screen while the tiles may still be held back.
        EXPECT_TRUE(BitBlt(memory, 0, 0, 2, 2, screen, 20, 20, SRCCOPY));
        // The bitmap model takes the 2 by 2 screen pixels at (20, 20). The next copy therefore
        // reads those four plus original bitmap pixels into the corner that ends at (64, 48).
        ModelCopy(bitmap, 0, 0, 2, 2, want, 20, 20);
        EXPECT_TRUE(BitBlt(screen, 60, 44, 4, 4, memory, 0, 0, SRCCOPY));
        ModelCopy(want, 60, 44, 4, 4, bitmap, 0, 0);
        // A bitmap still selected into a context cannot be deleted, so it is deselected first,
        // then the context and the bitmap go.
        backBuffer_->ReleaseDC(screen);
        SelectObject(memory, previous);
        DeleteDC(memory);
        DeleteObject(loaded);
        // Shown only after ReleaseDC, so the frame must already include every tile that was held
        // back.
        EXPECT_EQ(Wrong(Show(), want), 0) << c.name;
        // Undoes the read-back's change to the model, to match the bitmap that the next case loads
        // afresh.
        for (int row = 0; row < kBitmapHeight; ++row)
            for (int column = 0; column < kBitmapWidth; ++column)
                bitmap.At(column, row) = Distinct(column, row);
    }
    std::filesystem::remove(path);
}

// A frame copied out of an off-screen surface that is still the run of tiles BitBlt laid on it:
// the frame reads the tile itself, and must still show what the surface holds when anything
// draws on the surface, its bitmap or the frame after the copies.
TEST_F(HeldBackDrawing, FramesFromATiledSurfaceShowWhatCopyingAtOnceWould) {
    // The surface is exactly 10 by 10 tiles, and it is larger than the 64 by 48 screen, so the
    // wrap cuts it into pieces.
    constexpr int kTileWidth = 7, kTileHeight = 5, kSurfaceWidth = 70, kSurfaceHeight = 50;
    std::vector<uint32_t> pixels;
    Model tile(kTileWidth, kTileHeight);
    for (int row = 0; row < kTileHeight; ++row)
        for (int column = 0; column < kTileWidth; ++column) {
            tile.At(column, row) = Distinct(column, row);
            pixels.push_back(Distinct(column, row));
        }
    std::string path = (std::filesystem::temp_directory_path() / "brisvane-tiles-XXXXXX").string();
    const int descriptor = mkstemp(path.data());
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    ASSERT_TRUE(WriteBmp24(path, kTileWidth, kTileHeight, pixels));
    // A picture of the surface's size, which the surface comes to show in place (shared).
    Model whole(kSurfaceWidth, kSurfaceHeight);
    std::vector<uint32_t> wholePixels;
    for (int row = 0; row < kSurfaceHeight; ++row)
        for (int column = 0; column < kSurfaceWidth; ++column) {
            whole.At(column, row) = Distinct(column, row);
            wholePixels.push_back(Distinct(column, row));
        }
    // Named after the file mkstemp made, with a suffix, and written directly rather than created
    // by mkstemp.
    const std::string wholePath = path + "-whole";
    ASSERT_TRUE(WriteBmp24(wholePath, kSurfaceWidth, kSurfaceHeight, wholePixels));

    // After the tiling (of part of the surface when columns or rows fall short), the frame: a
    // fill and the wrap's four copies at (x, y); then at most one more thing done.
    enum class Then {
        // Each value is the one step taken after the first frame's copies. Nothing checks that
        // frame alone.
        Nothing,
        FillSurface,
        BitBltOntoSurface,
        WriteBitmap,
        ReleaseSurface,
        PanelOnFrame,
        NextFrame,
        ShareThenWrite
    };
    struct Case {
        const char* name;
        int columns, rows;  // of tiles laid
        int x, y;           // the wrap's position
        Then then;
    };
    const Case kCases[] = {
        {"the tiles cover the surface", 10, 10, 23, 17, Then::Nothing},
        {"at the origin and one short of the edges", 10, 10, 0, 0, Then::Nothing},
        {"at the far edges", 10, 10, 63, 47, Then::Nothing},
        {"the tiles cover part of the surface", 4, 6, 30, 20, Then::Nothing},
        {"the surface filled after the copies", 10, 10, 23, 17, Then::FillSurface},
        {"GDI drew on the surface after the copies", 10, 10, 5, 40, Then::BitBltOntoSurface},
        {"the bitmap written after the copies", 10, 10, 41, 3, Then::WriteBitmap},
        {"the surface released after the copies", 10, 10, 9, 9, Then::ReleaseSurface},
        {"GDI drew on the frame after the copies", 10, 10, 12, 30, Then::PanelOnFrame},
        {"a second frame from the same tiles", 10, 10, 50, 8, Then::NextFrame},
        // One tile, the whole picture: read elsewhere, the surface shows the picture itself,
        // and the next frame reads that until the surface is written.
        {"the whole picture shared, then written", 1, 1, 33, 21, Then::ShareThenWrite},
    };
    for (bool lend : {false, true})
        for (const Case& c : kCases) {
            HeadlessSetLendFrames(lend);
            // One column and one row selects the whole 70 by 50 picture as the single tile.
            const bool single = c.columns == 1 && c.rows == 1;
            const Model& tiled = single ? whole : tile;
            const int tileWidth = single ? kSurfaceWidth : kTileWidth;
            const int tileHeight = single ? kSurfaceHeight : kTileHeight;
            DDSURFACEDESC desc = OffscreenDesc(kSurfaceWidth, kSurfaceHeight);
            LPDIRECTDRAWSURFACE surface = nullptr;
            ASSERT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DD_OK);
            // Parts the tiles leave uncovered keep this colour. In the 4 by 6 case only 28 by 30
            // is tiled.
            Model surfaceModel(kSurfaceWidth, kSurfaceHeight, 0x5A5A5A);
            ASSERT_EQ(Fill(surface, nullptr, 0x5A5A5A), DD_OK);
            HBITMAP loaded = static_cast<HBITMAP>(
                LoadImageA(nullptr, (single ? wholePath : path).c_str(), IMAGE_BITMAP, 0, 0,
                           LR_LOADFROMFILE | LR_CREATEDIBSECTION));
            ASSERT_NE(loaded, nullptr);
            HDC memory = CreateCompatibleDC(nullptr);
            HGDIOBJ previous = SelectObject(memory, loaded);
            HDC surfaceDc = nullptr;
            ASSERT_EQ(surface->GetDC(&surfaceDc), DD_OK);
            for (int column = 0; column < c.columns; ++column)
                for (int row = 0; row < c.rows; ++row) {
                    // Laid down each column before moving right, like Tiles in the test above.
                    BitBlt(surfaceDc, column * tileWidth, row * tileHeight, tileWidth, tileHeight,
                           memory, 0, 0, SRCCOPY);
                    ModelCopy(surfaceModel, column * tileWidth, row * tileHeight, tileWidth,
                              tileHeight, tiled, 0, 0);
                }
            surface->ReleaseDC(surfaceDc);
            // WriteBitmap still needs the bitmap after the frame's copies. Every other case frees
            // it as soon as the tiling is done.
            const bool keepBitmap = c.then == Then::WriteBitmap;
            if (!keepBitmap) {
                SelectObject(memory, previous);
                DeleteDC(memory);
                DeleteObject(loaded);
            }

            Model want(kWidth, kHeight);
            // Fills the back buffer with black and draws the surface wrapped at (x, y). With (23,
            // 17), the pieces are: (23,17)–(64,48) from (0,0)–(41,31); (0,0)–(23,17) from
            // (47,33)–(70,50); (0,17)–(23,48) from (47,0)–(70,31); and (23,0)–(64,17) from
            // (0,33)–(41,50).
            auto frame = [&](int x, int y) {
                ASSERT_EQ(Fill(backBuffer_, nullptr, 0), DD_OK);
                want = Model(kWidth, kHeight, 0);
                // The wrap: screen point (x, y) shows the surface's top-left pixel.
                const RECT pieces[][2] = {
                    {{x, y, kWidth, kHeight}, {0, 0, kWidth - x, kHeight - y}},
                    {{0, 0, x, y},
                     {kSurfaceWidth - x, kSurfaceHeight - y, kSurfaceWidth, kSurfaceHeight}},
                    {{0, y, x, kHeight}, {kSurfaceWidth - x, 0, kSurfaceWidth, kHeight - y}},
                    {{x, 0, kWidth, y}, {0, kSurfaceHeight - y, kWidth - x, kSurfaceHeight}},
                };
                for (const auto& piece : pieces) {
                    RECT to = piece[0], from = piece[1];
                    // When x or y is 0 some pieces have no area and are not copied. At (0, 0) only
                    // the first piece remains.
                    if (to.right <= to.left || to.bottom <= to.top) continue;
                    ASSERT_EQ(backBuffer_->Blt(&to, surface, &from, DDBLT_WAIT, nullptr), DD_OK);
                    ModelCopy(want, to.left, to.top, to.right - to.left, to.bottom - to.top,
                              surfaceModel, from.left, from.top);
                }
            };
            // The lambda uses ASSERT, so a failure inside it only returns from the lambda. This
            // wrapper stops the case.
            ASSERT_NO_FATAL_FAILURE(frame(c.x, c.y));
            RECT part{0, 0, 40, 20};
            switch (c.then) {
            case Then::Nothing: break;
            case Then::FillSurface:
                // `want` was computed before this fill, so the frame must not show it. Only the
                // surface model changes, for the surface-itself check.
                ASSERT_EQ(Fill(surface, &part, 0xC0FFEE), DD_OK);
                ModelFill(surfaceModel, part, 0xC0FFEE);
                break;
            case Then::BitBltOntoSurface: {
                HDC dc = nullptr;
                ASSERT_EQ(surface->GetDC(&dc), DD_OK);
                // The source (20,10)–(50,40) and destination (3,2)–(33,32) overlap.
                EXPECT_TRUE(BitBlt(dc, 3, 2, 30, 30, dc, 20, 10, SRCCOPY));
                ModelCopy(surfaceModel, 3, 2, 30, 30, surfaceModel, 20, 10);
                surface->ReleaseDC(dc);
                break;
            }
            case Then::WriteBitmap: {
                BITMAP bits{};
                ASSERT_EQ(GetObjectA(loaded, sizeof(BITMAP), &bits), int(sizeof(BITMAP)));
                // Neither model changes, so neither the frame nor the surface drawn later may show
                // this write.
                static_cast<uint32_t*>(bits.bmBits)[0] = 0xBADBAD;
                SelectObject(memory, previous);
                DeleteDC(memory);
                DeleteObject(loaded);
                break;
            }
            case Then::ReleaseSurface:
                // Null skips the surface-itself check and the final Release.
                surface->Release();
                surface = nullptr;
                break;
            case Then::PanelOnFrame: {
                HDC dc = nullptr;
                ASSERT_EQ(backBuffer_->GetDC(&dc), DD_OK);
                // Read back out of the frame into the frame, as a first use of its pixels.
                EXPECT_TRUE(BitBlt(dc, 0, 0, 10, 10, dc, 30, 30, SRCCOPY));
                ModelCopy(want, 0, 0, 10, 10, want, 30, 30);
                backBuffer_->ReleaseDC(dc);
                break;
            }
            case Then::NextFrame:
                // The first frame is checked here. The check after the switch then applies to the
                // second frame, at (20, 31).
                ASSERT_EQ(Wrong(Show(), want), 0) << c.name << ", the first frame";
                ASSERT_NO_FATAL_FAILURE(frame(20, 31));
                break;
            case Then::ShareThenWrite: {
                ASSERT_EQ(Wrong(Show(), want), 0) << c.name << ", the first frame";
                // Read by a copy that is not held: the surface now shows the picture in place.
                DDSURFACEDESC smallDesc = OffscreenDesc(8, 8);
                LPDIRECTDRAWSURFACE other = nullptr;
                ASSERT_EQ(directDraw_->CreateSurface(&smallDesc, &other, nullptr), DD_OK);
                RECT corner{0, 0, 8, 8};
                ASSERT_EQ(other->Blt(&corner, surface, &corner, DDBLT_WAIT, nullptr), DD_OK);
                other->Release();
                ASSERT_NO_FATAL_FAILURE(frame(20, 31));
                HDC dc = nullptr;
                ASSERT_EQ(surface->GetDC(&dc), DD_OK);
                // Only the surface model changes, so the shown second frame must lack this copy,
                // and the surface-itself frame must have it.
                EXPECT_TRUE(BitBlt(dc, 10, 10, 20, 20, dc, 40, 25, SRCCOPY));
                ModelCopy(surfaceModel, 10, 10, 20, 20, surfaceModel, 40, 25);
                surface->ReleaseDC(dc);
                break;
            }
            }
            // Checks the last frame drawn, with whatever was done after it.
            EXPECT_EQ(Wrong(Show(), want), 0) << c.name << (lend ? ", in lent memory" : "");
            if (surface) {
                // What the surface holds itself, once drawn: the tiles and what came after.
                ASSERT_NO_FATAL_FAILURE(frame(0, 0));
                EXPECT_EQ(Wrong(Show(), want), 0) << c.name << ", the surface itself";
                surface->Release();
            }
        }
    // Files are removed only if no ASSERT ended the test earlier.
    EXPECT_EQ(HeadlessFrameMisuses(), 0);
    std::filesystem::remove(path);
    std::filesystem::remove(wholePath);
}

}  // namespace
