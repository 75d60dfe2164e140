// SPDX-License-Identifier: MIT
// DirectDraw on the headless backend: full-screen cooperation and display modes, the flipping
// chain and what Flip shows, colour fills and copies with their rectangle checks, surfaces that
// cannot be allocated, and reference counts as the program's release order relies on them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw.h"
#include "platform/headless/headless.h"
#include "tests/support/headless_chain.h"

namespace {

class DirectDrawTest : public HeadlessChain {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenScreen(kWidth, kHeight)); }

    LPDIRECTDRAWSURFACE Offscreen(DWORD width, DWORD height) {
        DDSURFACEDESC desc = OffscreenDesc(width, height);
        LPDIRECTDRAWSURFACE surface = nullptr;
        EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DD_OK);
        return surface;
    }
};

// The screen starts full-screen for the test's window. A second DirectDraw object is then refused
// exclusive cooperation, and the mode and live-object counts are checked before and after the last
// release.
TEST_F(DirectDrawTest, CooperationTakesTheScreenAndReleaseGivesItBack) {
    EXPECT_TRUE(HeadlessFullscreen());
    LPDIRECTDRAW other = nullptr;
    // A second DirectDraw object is created while the fixture's object still holds the screen.
    ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
    // A null window and the desktop window are refused as bad parameters. Only the fixture's own
    // window gets as far as the exclusive-mode check at 179.
    EXPECT_EQ(other->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
              DDERR_INVALIDPARAMS);
    EXPECT_EQ(other->SetCooperativeLevel(GetDesktopWindow(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
              DDERR_INVALIDPARAMS);
    EXPECT_EQ(other->SetCooperativeLevel(hwnd_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
              DDERR_EXCLUSIVEMODEALREADYSET);
    // The refused calls took no lasting reference, so one release brings the count straight to
    // zero.
    EXPECT_EQ(other->Release(), 0u);

    // A depth the display cannot give leaves the mode alone.
    EXPECT_EQ(directDraw_->SetDisplayMode(kWidth, kHeight, 24), DDERR_INVALIDMODE);
    // The refused 24-bit request left the depth at 32, which is why asking for 32 again succeeds.
    EXPECT_EQ(HeadlessDisplayDepth(), 32);
    EXPECT_EQ(directDraw_->SetDisplayMode(kWidth, kHeight, 32), DD_OK);
    EXPECT_EQ(HeadlessLiveObjects().directDraws, 1);

    // Dropping the fixture's last reference gives the screen back and removes the object from the
    // live count.
    EXPECT_EQ(directDraw_->Release(), 0u);
    EXPECT_FALSE(HeadlessFullscreen());
    EXPECT_EQ(HeadlessLiveObjects().directDraws, 0);
}

// An injected fault with a count of 1 fails only the next matching operation, so later calls of
// the same kind succeed.
TEST_F(DirectDrawTest, InjectedFaultsFailTheirOperations) {
    HeadlessInjectFault(PlatformFault::DirectDrawCreate, 1);
    // The out pointer is preset to a non-null dummy (the fixture itself). The check at 198
    // therefore proves that a failed create writes null rather than leaving the old value.
    LPDIRECTDRAW other = reinterpret_cast<LPDIRECTDRAW>(this);
    EXPECT_TRUE(FAILED(DirectDrawCreate(nullptr, &other, nullptr)));
    EXPECT_EQ(other, nullptr);

    HeadlessInjectFault(PlatformFault::CooperativeLevel, 1);
    EXPECT_TRUE(
        FAILED(directDraw_->SetCooperativeLevel(hwnd_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)));

    HeadlessInjectFault(PlatformFault::CreatePrimary, 1);
    DDSURFACEDESC desc = PrimaryDesc();
    EXPECT_TRUE(FAILED(directDraw_->CreateSurface(&desc, &primary_, nullptr)));
    EXPECT_EQ(primary_, nullptr);
    EXPECT_EQ(HeadlessLiveObjects().primaries, 0);
    // The primary fault has been used up, so building the chain now succeeds and gives the back
    // buffer that the GetDC fault needs.
    CreateChain();  // one occurrence only

    HeadlessInjectFault(PlatformFault::SurfaceGetDC, 1);
    HDC dc = nullptr;
    EXPECT_TRUE(FAILED(backBuffer_->GetDC(&dc)));
    // A failed GetDC leaves no device context counted as live.
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 0);
}

TEST_F(DirectDrawTest, PrimaryHasTheScreenSizeAndOneBackBuffer) {
    CreateChain();
    DDSURFACEDESC desc{};
    // dwSize must match the record's size here, or GetSurfaceDesc refuses the call (see the
    // wrong-size test below).
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    ASSERT_EQ(backBuffer_->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, DWORD(kWidth));
    EXPECT_EQ(desc.dwHeight, DWORD(kHeight));
    // The pitch is 64 * 4 = 256 bytes: four bytes per 32-bit pixel with no row padding.
    EXPECT_EQ(desc.lPitch, kWidth * 4);
    EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    // A red mask of 0x00FF0000 matches the 0x00RRGGBB colours passed to Fill and read back from
    // frames.
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0x00FF0000u);

    LPDIRECTDRAWSURFACE none = nullptr;
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    // The chain has exactly one back buffer: asking the back buffer for its own back buffer finds
    // none, and only the primary can flip.
    EXPECT_EQ(backBuffer_->GetAttachedSurface(&caps, &none), DDERR_NOTFOUND);
    EXPECT_EQ(backBuffer_->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
}

TEST_F(DirectDrawTest, FlipShowsTheBackBufferAndLeavesItDrawable) {
    CreateChain();
    // Starting at 99 means the 0 checked at 248 can only have come from the frame hook.
    uint64_t seenIndex = 99;
    HeadlessSetFrameHook([&](const HeadlessFrame& frame, uint64_t index) {
        seenIndex = index;
        EXPECT_EQ(frame.width, kWidth);
    });
    ASSERT_EQ(Fill(backBuffer_, nullptr, 0x123456), DD_OK);
    // Right and bottom are exclusive, so the corner covers columns 60 to 63 and rows 40 to 47.
    // That is why (59, 47) keeps the first fill and (63, 47) is red.
    RECT corner{60, 40, 64, 48};
    ASSERT_EQ(Fill(backBuffer_, &corner, 0xFF0000), DD_OK);
    HeadlessFrame frame = Show();
    EXPECT_EQ(HeadlessFrameCount(), 1u);
    EXPECT_EQ(seenIndex, 0u);
    EXPECT_EQ(frame.At(0, 0), 0x123456u);
    EXPECT_EQ(frame.At(59, 47), 0x123456u);
    EXPECT_EQ(frame.At(60, 40), 0xFF0000u);
    EXPECT_EQ(frame.At(63, 47), 0xFF0000u);
    EXPECT_EQ(HeadlessFrontBuffer().pixels, frame.pixels);

    // An all-zero second frame shows the back buffer still takes fills after a flip and nothing
    // from the first frame remains. The hook now sees index 1.
    ASSERT_EQ(Fill(backBuffer_, nullptr, 0), DD_OK);
    frame = Show();
    EXPECT_EQ(seenIndex, 1u);
    EXPECT_EQ(frame.pixels, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0));
}

TEST_F(DirectDrawTest, CopyMovesARectangleUnchanged) {
    CreateChain();
    // The source is larger than the 64 x 48 screen, so the copy takes its rectangle from the
    // source's far part.
    LPDIRECTDRAWSURFACE picture = Offscreen(100, 70);
    ASSERT_NE(picture, nullptr);
    // Every pixel of the picture distinct: its own position.
    for (int row = 0; row < 70; ++row) {
        for (int column = 0; column < 100; ++column) {
            RECT pixel{column, row, column + 1, row + 1};
            // Each pixel's value is row << 8 | column, which is unique because columns stay below
            // 256. For example, row 45, column 60 gives 0x2D3C.
            Fill(picture, &pixel, DWORD(row << 8 | column));
        }
    }
    Fill(backBuffer_, nullptr, 0xABCDEF);
    // Both rectangles are 30 x 20, so the copy needs no stretching.
    RECT to{10, 5, 40, 25};
    RECT from{60, 45, 90, 65};
    ASSERT_EQ(backBuffer_->Blt(&to, picture, &from, DDBLT_WAIT, nullptr), DD_OK);
    const HeadlessFrame frame = Show();
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            const bool inside = column >= 10 && column < 40 && row >= 5 && row < 25;
            const uint32_t want =
                inside ? uint32_t((row - 5 + 45) << 8 | (column - 10 + 60)) : 0xABCDEFu;
            // ASSERT stops at the first wrong pixel instead of reporting every one of 3072.
            ASSERT_EQ(frame.At(column, row), want) << column << "," << row;
        }
    }
    picture->Release();
}

// A frame's pattern: a fill of the whole back buffer, then copies over parts of it. Whatever
// the copies leave uncovered shows the fill; where they overlap, the later copy wins.
TEST_F(DirectDrawTest, CopiesAfterAFillShowOverItWhereverTheyLand) {
    CreateChain();
    LPDIRECTDRAWSURFACE picture = Offscreen(kWidth, kHeight);
    for (int row = 0; row < kHeight; ++row) {
        RECT line{0, row, kWidth, row + 1};
        // Row r gets 0x010000 * (r + 1), so row 0 is 0x010000 and row 47 is 0x300000. A colour
        // identifies only the source row, which is all the expected values need.
        Fill(picture, &line, DWORD(0x010000 * (row + 1)));
    }
    struct Copy {
        RECT to, from;
    };
    struct FrameCase {
        const char* name;
        std::vector<Copy> copies;
    };
    const FrameCase kFrames[] = {
        {"no copies", {}},
        {"four quadrants around (20, 10)",
         {{{20, 10, 64, 48}, {0, 0, 44, 38}},
          {{0, 0, 20, 10}, {44, 38, 64, 48}},
          {{0, 10, 20, 48}, {44, 0, 64, 38}},
          {{20, 0, 64, 10}, {0, 38, 44, 48}}}},
        {"overlapping, with gaps",
         {{{5, 5, 30, 20}, {0, 0, 25, 15}}, {{10, 10, 40, 30}, {30, 28, 60, 48}}}},
        {"more copies than the fill keeps track of",
         {{{0, 0, 4, 4}, {0, 0, 4, 4}},
          {{4, 4, 8, 8}, {0, 4, 4, 8}},
          {{8, 8, 12, 12}, {0, 8, 4, 12}},
          {{12, 12, 16, 16}, {0, 12, 4, 16}},
          {{16, 16, 20, 20}, {0, 16, 4, 20}},
          {{20, 20, 24, 24}, {0, 20, 4, 24}},
          {{24, 24, 28, 28}, {0, 24, 4, 28}},
          {{28, 28, 32, 32}, {0, 28, 4, 32}},
          {{32, 32, 36, 36}, {0, 32, 4, 36}},
          {{36, 36, 40, 40}, {0, 36, 4, 40}}}},
    };
    for (const FrameCase& frameCase : kFrames) {
        // The expected frame is rebuilt for each case from the fill colour. Copies are then
        // painted in order, so a later copy replaces an earlier one where they overlap, as the
        // backend must.
        std::vector<uint32_t> want(size_t(kWidth) * kHeight, 0x0000AA);
        ASSERT_EQ(Fill(backBuffer_, nullptr, 0x0000AA), DD_OK);
        for (const Copy& copy : frameCase.copies) {
            RECT to = copy.to, from = copy.from;
            ASSERT_EQ(backBuffer_->Blt(&to, picture, &from, DDBLT_WAIT, nullptr), DD_OK)
                << frameCase.name;
            for (int row = to.top; row < to.bottom; ++row) {
                for (int column = to.left; column < to.right; ++column) {
                    // For example, the copy to (5, 5) from (0, 0) puts source row 0 on screen row
                    // 5, giving 0x010000 there.
                    want[size_t(row) * kWidth + column] = 0x010000u * (from.top + row - to.top + 1);
                }
            }
        }
        // The whole frame is compared, so gaps left by the copies must still show the fill.
        EXPECT_EQ(Show().pixels, want) << frameCase.name;
    }
    picture->Release();
}

TEST_F(DirectDrawTest, RectanglesOutsideTheirSurfaceCopyNothing) {
    CreateChain();
    LPDIRECTDRAWSURFACE picture = Offscreen(20, 10);
    Fill(picture, nullptr, 0x00FF00);
    struct BltCase {
        RECT to, from;
        HRESULT want;
    };
    // The source is 20 x 10 and the back buffer 64 x 48. Only equal-sized rectangles lying wholly
    // inside their surfaces are accepted. The last case has zero width at the source's right edge;
    // it is accepted and copies nothing.
    const BltCase kCases[] = {
        {{0, 0, 20, 10}, {0, 0, 20, 10}, DD_OK},                // whole source
        {{50, 40, 70, 50}, {0, 0, 20, 10}, DDERR_INVALIDRECT},  // past the right edge
        {{-1, 0, 19, 10}, {0, 0, 20, 10}, DDERR_INVALIDRECT},   // left of the surface
        {{0, 0, 20, 10}, {1, 0, 21, 10}, DDERR_INVALIDRECT},    // past the source's edge
        {{0, 0, 10, 10}, {0, 0, 20, 10}, DDERR_INVALIDRECT},    // would stretch
        {{10, 0, 0, 10}, {10, 0, 0, 10}, DDERR_INVALIDRECT},    // inverted
        {{5, 5, 5, 9}, {20, 0, 20, 4}, DD_OK},                  // empty: nothing to copy
    };
    for (const BltCase& c : kCases) {
        // Clearing to 0 before each case means only that case's copy can show.
        Fill(backBuffer_, nullptr, 0);
        RECT to = c.to, from = c.from;
        EXPECT_EQ(backBuffer_->Blt(&to, picture, &from, DDBLT_WAIT, nullptr), c.want)
            << c.to.left << "," << c.to.top;
        const HeadlessFrame frame = Show();
        // Only an accepted, non-empty copy reaches (0, 0). No case ever reaches (63, 47).
        const bool copied = c.want == DD_OK && c.to.right > c.to.left;
        EXPECT_EQ(frame.At(0, 0), copied ? 0x00FF00u : 0u);
        EXPECT_EQ(frame.At(kWidth - 1, kHeight - 1), 0u);
    }
    // A fill one column past the right edge is refused as a whole: (0, 0) stays 0, so nothing was
    // partly filled.
    RECT outside{0, 0, kWidth + 1, kHeight};
    EXPECT_EQ(Fill(backBuffer_, &outside, 0xFFFFFF), DDERR_INVALIDRECT);
    EXPECT_EQ(Show().At(0, 0), 0u);
    picture->Release();
}

TEST_F(DirectDrawTest, SurfacesTooLargeAreRefused) {
    struct SizeCase {
        DWORD width, height;
    };
    // Each size is refused, including the two with a side of 1, so one long side is enough to be
    // refused.
    const SizeCase kCases[] = {{140000, 1}, {1, 140000}, {20000, 20000}};
    for (const SizeCase& c : kCases) {
        DDSURFACEDESC desc = OffscreenDesc(c.width, c.height);
        // The non-null preset proves that a refused create writes null.
        LPDIRECTDRAWSURFACE surface = reinterpret_cast<LPDIRECTDRAWSURFACE>(this);
        EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DDERR_OUTOFMEMORY);
        EXPECT_EQ(surface, nullptr);
    }
    // The injected fault gives the same out-of-memory result as the sizes above and leaves no
    // offscreen surface counted.
    HeadlessInjectFault(PlatformFault::CreateOffscreen, 1);
    DDSURFACEDESC desc = OffscreenDesc(4, 4);
    LPDIRECTDRAWSURFACE surface = nullptr;
    EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DDERR_OUTOFMEMORY);
    EXPECT_EQ(HeadlessLiveObjects().offscreens, 0);
}

// A record whose dwSize is not its size here (as a 32-bit build or a forgotten field gives) is
// refused before anything is created, filled or drawn.
TEST_F(DirectDrawTest, RecordsOfTheWrongSizeAreRefusedAndLeftAlone) {
    CreateChain();
    ASSERT_EQ(Fill(backBuffer_, nullptr, 0), DD_OK);
    struct SizeCase {
        const char* name;
        DWORD surfaceDesc, bltFx;
    };
    // The sizes are zero, the 32-bit-pointer record sizes, and four bytes under and over this
    // build's sizes.
    const SizeCase kCases[] = {
        {"not set", 0, 0},
        {"as where pointers have 32 bits", 108, 100},
        {"one field short", sizeof(DDSURFACEDESC) - 4, sizeof(DDBLTFX) - 4},
        {"one field over", sizeof(DDSURFACEDESC) + 4, sizeof(DDBLTFX) + 4},
    };
    for (const SizeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // desc is a copy of each description, so both primary and offscreen creation are checked
        // with the same bad size.
        for (DDSURFACEDESC desc : {PrimaryDesc(), OffscreenDesc(4, 4)}) {
            desc.dwSize = c.surfaceDesc;
            LPDIRECTDRAWSURFACE surface = reinterpret_cast<LPDIRECTDRAWSURFACE>(this);
            EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DDERR_INVALIDPARAMS);
            EXPECT_EQ(surface, nullptr);
        }
        // The chain's own primary is still the only one, and no offscreen surface exists: the
        // refused creates made nothing.
        EXPECT_EQ(HeadlessLiveObjects().primaries, 1);
        EXPECT_EQ(HeadlessLiveObjects().offscreens, 0);

        DDSURFACEDESC asked;
        // The 0xA5 pattern makes any write by the refused GetSurfaceDesc show up in the memcmp at
        // 425.
        std::memset(&asked, 0xA5, sizeof(asked));
        asked.dwSize = c.surfaceDesc;
        DDSURFACEDESC untouched = asked;
        EXPECT_EQ(backBuffer_->GetSurfaceDesc(&asked), DDERR_INVALIDPARAMS);
        EXPECT_EQ(std::memcmp(&asked, &untouched, sizeof(asked)), 0);

        DDBLTFX fx{};
        fx.dwSize = c.bltFx;
        fx.dwFillColor = 0xFFFFFF;
        // With null rectangles this would white-fill the whole back buffer. The 0 still at (0, 0)
        // proves nothing was drawn.
        EXPECT_EQ(backBuffer_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx),
                  DDERR_INVALIDPARAMS);
        EXPECT_EQ(Show().At(0, 0), 0u);
    }
}

TEST_F(DirectDrawTest, ReleasingThePrimaryFreesTheChain) {
    CreateChain();
    EXPECT_EQ(HeadlessLiveObjects().primaries, 1);
    EXPECT_EQ(HeadlessLiveObjects().backBuffers, 1);
    // The AddRef and Release pair returning 2 and then 1 shows the test's primary_ holds the only
    // reference.
    EXPECT_EQ(primary_->AddRef(), 2u);
    EXPECT_EQ(primary_->Release(), 1u);

    // The program's order: its back buffer reference first, then the primary.
    backBuffer_->Release();
    // The back buffer is still live after the test's own reference goes, because the primary's
    // chain keeps it.
    EXPECT_EQ(HeadlessLiveObjects().backBuffers, 1);  // still held by the chain
    // The primary's last release frees the primary together with the back buffer its chain held.
    EXPECT_EQ(primary_->Release(), 0u);
    EXPECT_EQ(HeadlessLiveObjects().primaries, 0);
    EXPECT_EQ(HeadlessLiveObjects().backBuffers, 0);

    // The other order: a back buffer held past its primary stays usable until released.
    CreateChain();
    // The back buffer outlives its primary here. Its fill and GetDC still succeed.
    primary_->Release();
    EXPECT_EQ(HeadlessLiveObjects().backBuffers, 1);
    EXPECT_EQ(Fill(backBuffer_, nullptr, 0x112233), DD_OK);
    HDC dc = nullptr;
    EXPECT_EQ(backBuffer_->GetDC(&dc), DD_OK);
    // Releasing the back buffer while its device context is out also frees that context, as
    // counted at 459.
    EXPECT_EQ(backBuffer_->Release(), 0u);  // takes its device context with it
    EXPECT_EQ(HeadlessLiveObjects().backBuffers, 0);
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 0);
}

// While its device context is out a surface is locked: no second context, and no Blt or Flip
// that involves it, until the context is given back.
TEST_F(DirectDrawTest, OneDeviceContextPerSurfaceAtATime) {
    CreateChain();
    LPDIRECTDRAWSURFACE picture = Offscreen(kWidth, kHeight);
    ASSERT_EQ(Fill(backBuffer_, nullptr, 0x0000AA), DD_OK);
    ASSERT_EQ(Fill(picture, nullptr, 0x00AA00), DD_OK);
    HDC dc = nullptr, second = nullptr;
    ASSERT_EQ(backBuffer_->GetDC(&dc), DD_OK);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(backBuffer_->GetDC(&second), DDERR_DCALREADYCREATED);
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 1);
    // Handing a context back to a surface that did not give it out is refused, and the back buffer
    // stays locked.
    EXPECT_EQ(primary_->ReleaseDC(dc), DDERR_INVALIDPARAMS);

    // Filling the locked surface, copying into it, copying from it and flipping its primary are
    // all refused as busy. The zero frame count shows Flip presented nothing.
    EXPECT_EQ(Fill(backBuffer_, nullptr, 0xFFFFFF), DDERR_SURFACEBUSY);
    EXPECT_EQ(backBuffer_->Blt(nullptr, picture, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(picture->Blt(nullptr, backBuffer_, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);
    EXPECT_EQ(HeadlessFrameCount(), 0u);
    // Only the surface whose context is out is locked, so the offscreen surface still takes a
    // fill.
    EXPECT_EQ(Fill(picture, nullptr, 0x00BB00), DD_OK);  // other surfaces are not locked

    EXPECT_EQ(backBuffer_->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(HeadlessLiveObjects().deviceContexts, 0);
    // The back buffer still shows 0x0000AA from before the lock: neither the white fill nor the
    // green copy reached it.
    EXPECT_EQ(Show().At(0, 0), 0x0000AAu);  // nothing reached the back buffer while locked
    picture->Release();
}

}  // namespace
