// SPDX-License-Identifier: MIT
// GDI on the headless backend: a bitmap file read through LoadImageA, described by GetObjectA and
// copied with BitBlt onto a surface, clipped at both edges; and DrawTextA putting the panel
// font's glyphs in the text colour where the rectangle says, line by line, background untouched.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/headless/headless.h"
#include "platform/win32/picture_name.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/headless_chain.h"

namespace {

constexpr int kWidth = 96, kHeight = 72;
constexpr uint32_t kGrey = 0x808080;

// A 3 x 2 picture whose pixels all differ.
const std::vector<uint32_t> kPicture = {
    0xFF0000, 0x00FF00, 0x0000FF, 0x112233, 0x445566, 0x778899,
};

class GdiTest : public HeadlessChain {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(kWidth, kHeight));
        ASSERT_NO_FATAL_FAILURE(CreateChain());
        ASSERT_EQ(Fill(backBuffer_, nullptr, kGrey), DD_OK);

        path_ = ::testing::TempDir() + "gdi_test_" + std::to_string(getpid()) + ".bmp";
        ASSERT_TRUE(WriteBmp24(path_, 3, 2, kPicture));
    }
    void TearDown() override {
        std::remove(path_.c_str());
        HeadlessChain::TearDown();
    }

    HANDLE Load(const std::string& path) {
        return LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                          LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    }

    std::string path_;
};

TEST_F(GdiTest, LoadedBitmapDescribesItsPixels) {
    const HANDLE bitmap = Load(path_);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(HeadlessLiveObjects().bitmaps, 1);
    BITMAP record{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof(record), &record), int(sizeof(record)));
    EXPECT_EQ(record.bmWidth, 3);
    EXPECT_EQ(record.bmHeight, 2);
    EXPECT_EQ(record.bmWidthBytes, 12);
    EXPECT_EQ(record.bmPlanes, 1);
    EXPECT_EQ(record.bmBitsPixel, 32);
    ASSERT_NE(record.bmBits, nullptr);
    const auto* bits = static_cast<const uint32_t*>(record.bmBits);
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + 6), kPicture);

    // A buffer too small for the record (24 bytes is its size where pointers have 32 bits)
    // gets nothing at all.
    for (const int size : {0, 24, int(sizeof(BITMAP)) - 1}) {
        BITMAP shortRecord;
        std::memset(&shortRecord, 0xA5, sizeof(shortRecord));
        const BITMAP untouched = shortRecord;
        EXPECT_EQ(GetObjectA(bitmap, size, &shortRecord), 0) << size;
        EXPECT_EQ(std::memcmp(&shortRecord, &untouched, sizeof(BITMAP)), 0) << size;
    }
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(HeadlessLiveObjects().bitmaps, 0);
}

TEST_F(GdiTest, UnreadableFilesGiveNoBitmap) {
    const std::string garbage = path_ + ".txt";
    ASSERT_TRUE(WriteFileBytes(garbage, {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}));
    EXPECT_EQ(Load(garbage), nullptr);
    EXPECT_EQ(Load(path_ + ".missing"), nullptr);
    EXPECT_EQ(HeadlessLiveObjects().bitmaps, 0);
    std::remove(garbage.c_str());
}

TEST_F(GdiTest, BitBltCopiesTheBitmapClippedToBothContexts) {
    struct BlitCase {
        int x, y, width, height, sourceX, sourceY;
    };
    const BlitCase kCases[] = {
        {10, 20, 3, 2, 0, 0},                   // the whole bitmap, as the tiling copies it
        {kWidth - 2, kHeight - 1, 3, 2, 0, 0},  // cut at the surface's right and bottom edges
        {-1, -1, 3, 2, 0, 0},                   // cut at its left and top edges
        {30, 30, 10, 10, 1, 1},                 // larger than what the bitmap holds past (1, 1)
        {40, 40, 3, 2, -1, 0},                  // starting left of the bitmap
    };
    const HANDLE bitmap = Load(path_);
    ASSERT_NE(bitmap, nullptr);
    for (const BlitCase& c : kCases) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = kGrey;
        backBuffer_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        const HDC memory = CreateCompatibleDC(nullptr);
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        ASSERT_NE(previous, nullptr);
        HDC surface = nullptr;
        ASSERT_EQ(backBuffer_->GetDC(&surface), DD_OK);
        EXPECT_TRUE(
            BitBlt(surface, c.x, c.y, c.width, c.height, memory, c.sourceX, c.sourceY, SRCCOPY));
        backBuffer_->ReleaseDC(surface);
        EXPECT_EQ(SelectObject(memory, previous), bitmap);
        EXPECT_TRUE(DeleteDC(memory));

        const HeadlessFrame frame = Show();
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) {
                const int dx = column - c.x, dy = row - c.y;
                const int sx = c.sourceX + dx, sy = c.sourceY + dy;
                const bool copied = dx >= 0 && dy >= 0 && dx < c.width && dy < c.height &&
                                    sx >= 0 && sy >= 0 && sx < 3 && sy < 2;
                const uint32_t want = copied ? kPicture[size_t(sy) * 3 + sx] : kGrey;
                ASSERT_EQ(frame.At(column, row), want)
                    << "case at " << c.x << "," << c.y << " pixel " << column << "," << row;
            }
        }
    }
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 0);
}

TEST_F(GdiTest, BitmapSelectedIntoAContextIsNotDeleted) {
    const HANDLE bitmap = Load(path_);
    const HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_FALSE(DeleteObject(bitmap));
    const HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);  // one context at a time
    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(memory);
    DeleteDC(other);
    EXPECT_EQ(HeadlessLiveObjects().bitmaps, 0);
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 0);
}

// The picture as the program loads it, one whole tile onto a surface of its size: the surface
// shows it, a later write to the surface stays the surface's, and loading the unchanged file
// again decodes nothing and gives the picture as read (bmBits asked for each time).
TEST_F(GdiTest, APictureTiledWholeIsSharedAndStillReusedUnchanged) {
    usleep(100 * 1000);  // a file read within the file system's time tick is read again
    const HANDLE bitmap = Load(path_);
    ASSERT_NE(bitmap, nullptr);
    const int decodes = HeadlessPictureDecodes();
    BITMAP record{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof(record), &record), int(sizeof(record)));
    DDSURFACEDESC desc = OffscreenDesc(3, 2);
    LPDIRECTDRAWSURFACE picture = nullptr;
    ASSERT_EQ(directDraw_->CreateSurface(&desc, &picture, nullptr), DD_OK);
    HDC surfaceDc = nullptr;
    ASSERT_EQ(picture->GetDC(&surfaceDc), DD_OK);
    const HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(surfaceDc, 0, 0, 3, 2, memory, 0, 0, SRCCOPY));
    picture->ReleaseDC(surfaceDc);
    SelectObject(memory, previous);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(bitmap));

    const auto shown = [&](uint32_t topLeft) {
        RECT to{10, 10, 13, 12}, from{0, 0, 3, 2};
        ASSERT_EQ(backBuffer_->Blt(&to, picture, &from, DDBLT_WAIT, nullptr), DD_OK);
        const HeadlessFrame frame = Show();
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(frame.At(10 + i % 3, 10 + i / 3), i == 0 ? topLeft : kPicture[size_t(i)])
                << i;
        }
    };
    shown(kPicture[0]);
    RECT corner{0, 0, 1, 1};
    ASSERT_EQ(Fill(picture, &corner, 0x0A0B0C), DD_OK);
    shown(0x0A0B0C);

    const HANDLE again = Load(path_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(HeadlessPictureDecodes(), decodes);
    ASSERT_EQ(GetObjectA(again, sizeof(record), &record), int(sizeof(record)));
    const auto* bits = static_cast<const uint32_t*>(record.bmBits);
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + 6), kPicture);
    EXPECT_TRUE(DeleteObject(again));
    const HANDLE third = Load(path_);
    EXPECT_EQ(HeadlessPictureDecodes(), decodes);
    EXPECT_TRUE(DeleteObject(third));
    picture->Release();
}

// bmBits are the bitmap's own pixels: what is written there shows in the bitmap's later copies,
// and neither in tiles copied before (a run held back on the surface is drawn first) nor in the
// next load of the same file, which shares the first read.
// The picture read at start, while the window opens, is the one LoadImageA gives when its file
// is unchanged since, without reading it again; a file changed meanwhile is read anew.
TEST_F(GdiTest, APictureReadAtStartIsTakenWhileItsFileIsUnchanged) {
    const std::vector<uint32_t> kChanged = {1, 2, 3, 4, 5, 6};
    for (const bool changed : {false, true}) {
        ASSERT_TRUE(WriteBmp24(path_, 3, 2, kPicture));
        usleep(100 * 1000);  // past the file system's time tick
        const int decodes = HeadlessPictureDecodes();
        PlatformSetPictureFile(path_.c_str());
        PlatformBeginPictureRead();
        usleep(200 * 1000);  // the read of six pixels is long done
        if (changed) {
            ASSERT_TRUE(WriteBmp24(path_, 3, 2, kChanged));
        }
        const HANDLE bitmap = Load("image.bmp");
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(HeadlessPictureDecodes(), decodes + (changed ? 2 : 1)) << changed;
        BITMAP record{};
        ASSERT_EQ(GetObjectA(bitmap, sizeof(record), &record), int(sizeof(record)));
        const auto* bits = static_cast<const uint32_t*>(record.bmBits);
        EXPECT_EQ(std::vector<uint32_t>(bits, bits + 6), changed ? kChanged : kPicture) << changed;
        EXPECT_TRUE(DeleteObject(bitmap));
        PlatformSetPictureFile(nullptr);
    }
}

TEST_F(GdiTest, BitsWrittenThroughGetObjectStayTheBitmapsOwn) {
    const HANDLE written = Load(path_);
    ASSERT_NE(written, nullptr);
    const HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = SelectObject(memory, written);
    // Two tiles down one column, at (10, 10), held back as a run; then two more at (20, 10)
    // after the write, which the run kept past the bitmap's deletion must show.
    const auto tile = [&](int x) {
        HDC surface = nullptr;
        ASSERT_EQ(backBuffer_->GetDC(&surface), DD_OK);
        EXPECT_TRUE(BitBlt(surface, x, 10, 3, 2, memory, 0, 0, SRCCOPY));
        EXPECT_TRUE(BitBlt(surface, x, 12, 3, 2, memory, 0, 0, SRCCOPY));
        backBuffer_->ReleaseDC(surface);
    };
    tile(10);
    BITMAP record{};
    ASSERT_EQ(GetObjectA(written, sizeof(record), &record), int(sizeof(record)));
    std::memset(record.bmBits, 0, kPicture.size() * 4);
    tile(20);
    SelectObject(memory, previous);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(written));

    const HeadlessFrame frame = Show();
    for (int row = 10; row < 14; ++row) {
        for (int column = 0; column < 3; ++column) {
            const uint32_t picture = kPicture[size_t(row % 2) * 3 + size_t(column)];
            EXPECT_EQ(frame.At(10 + column, row), picture) << "before, " << column << "," << row;
            EXPECT_EQ(frame.At(20 + column, row), 0u) << "after, " << column << "," << row;
        }
    }
    const HANDLE again = Load(path_);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(GetObjectA(again, sizeof(record), &record), int(sizeof(record)));
    const auto* bits = static_cast<const uint32_t*>(record.bmBits);
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + 6), kPicture);
    EXPECT_TRUE(DeleteObject(again));
}

// The status panel's font: "ＭＳ ゴシック" in code page 932, bold, 16 pixels.
LOGFONTA PanelFont() {
    LOGFONTA record{};
    record.lfHeight = 16;
    record.lfWeight = FW_BOLD;
    record.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpyA(record.lfFaceName, "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
    return record;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom exclusive
    int pixels = 0;
    void Add(int column, int row) {
        left = std::min(left, column);
        top = std::min(top, row);
        right = std::max(right, column + 1);
        bottom = std::max(bottom, row + 1);
        ++pixels;
    }
};

TEST_F(GdiTest, DrawTextPutsGlyphsInTheTextColourLineByLine) {
    const LOGFONTA record = PanelFont();
    const HFONT font = CreateFontIndirectA(&record);
    if (!font) {
        GTEST_SKIP() << "no font is installed";
    }
    EXPECT_EQ(HeadlessLiveObjects().fonts, 1);
    struct ColourCase {
        COLORREF color;
        uint32_t pixel;
    };
    const ColourCase kColours[] = {{0x0000FF, 0xFF0000}, {0xFF0000, 0x0000FF}, {0, 0}};
    for (const ColourCase& c : kColours) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = kGrey;
        backBuffer_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        HDC dc = nullptr;
        ASSERT_EQ(backBuffer_->GetDC(&dc), DD_OK);
        const HGDIOBJ previous = SelectObject(dc, font);
        ASSERT_NE(previous, nullptr);
        SetTextColor(dc, c.color);
        EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
        RECT rect{16, 10, 800, 128};
        const int height = DrawTextA(dc, "HH\r\n\nH", -1, &rect, DT_NOCLIP);
        EXPECT_EQ(SelectObject(dc, previous), HGDIOBJ(font));
        backBuffer_->ReleaseDC(dc);
        ASSERT_GT(height, 0);
        ASSERT_EQ(height % 3, 0);  // three lines, the middle one empty
        const int line = height / 3;
        EXPECT_GE(line, 15);
        EXPECT_LE(line, 22);

        const HeadlessFrame frame = Show();
        Box first, last;
        int full = 0;
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) {
                const uint32_t pixel = frame.At(column, row);
                if (pixel == kGrey) {
                    continue;
                }
                (row < 10 + line ? first : last).Add(column, row);
                full += pixel == c.pixel;
            }
        }
        EXPECT_GT(full, 20) << "glyph cores are drawn in the text colour";
        EXPECT_GE(first.left, 16);
        EXPECT_LT(first.left, 20);
        EXPECT_GE(first.top, 10);
        EXPECT_LE(first.bottom, 10 + line);
        EXPECT_GT(first.right - first.left, 10);  // two letters side by side
        EXPECT_GE(last.top, 10 + 2 * line);       // the empty line is skipped over
        EXPECT_LE(last.bottom, 10 + 3 * line);
        EXPECT_LT(last.right - last.left, first.right - first.left);
    }
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(HeadlessLiveObjects().fonts, 0);
}

TEST_F(GdiTest, TextOffTheSurfaceIsClippedToIt) {
    const LOGFONTA record = PanelFont();
    const HFONT font = CreateFontIndirectA(&record);
    if (!font) {
        GTEST_SKIP() << "no font is installed";
    }
    const RECT kPlaces[] = {{-6, -9, 0, 0},
                            {kWidth - 5, kHeight - 6, 0, 0},
                            {-100000, 0, 0, 0},
                            {kWidth, kHeight, 0, 0}};
    for (RECT rect : kPlaces) {
        HDC dc = nullptr;
        ASSERT_EQ(backBuffer_->GetDC(&dc), DD_OK);
        const HGDIOBJ previous = SelectObject(dc, font);
        SetTextColor(dc, 0xFFFFFF);
        SetBkMode(dc, TRANSPARENT);
        // Bytes that are no Shift-JIS character (0xFF, a lead byte cut off) are drawn as such.
        EXPECT_GT(DrawTextA(dc, "W\xFFW\nWWW\x82", -1, &rect, DT_NOCLIP), 0);
        SelectObject(dc, previous);
        backBuffer_->ReleaseDC(dc);
    }
    const HeadlessFrame frame = Show();
    EXPECT_NE(frame.At(0, 0), kGrey);  // the first text reaches into the corner
    EXPECT_EQ(frame.At(kWidth / 2, kHeight / 2), kGrey);
    DeleteObject(font);
}

TEST_F(GdiTest, NoFontGivesNoHandle) {
    HeadlessInjectFault(PlatformFault::CreateFont, 1);
    const LOGFONTA record = PanelFont();
    EXPECT_EQ(CreateFontIndirectA(&record), nullptr);
    EXPECT_EQ(HeadlessLiveObjects().fonts, 0);
}

}  // namespace
