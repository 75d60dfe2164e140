// SPDX-License-Identifier: MIT
// The font rasteriser: the status panel's font record resolves to an installed Japanese gothic
// face, and its glyphs come out as real letter shapes at the right place on a 16-pixel line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/text/text.h"

namespace {

// The panel's font record: "ＭＳ ゴシック", Shift-JIS, bold, 16 pixels.
TextFaceRequest PanelRequest(int weight = 700) {
    TextFaceRequest request;
    request.family = "ＭＳ ゴシック";
    request.language = "ja";
    request.weight = weight;
    request.pixelHeight = 16;
    return request;
}

struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
    int At(int column, int row) const {
        if (column < 0 || row < 0 || column >= width || row >= height) {
            return 0;
        }
        return coverage[size_t(row) * width + column];
    }
};

Mask CopyMask(const TextGlyph& glyph) {
    Mask mask;
    mask.width = glyph.width;
    mask.height = glyph.height;
    mask.coverage.assign(glyph.coverage, glyph.coverage + size_t(glyph.width) * glyph.height);
    return mask;
}

long TotalCoverage(const Mask& mask) {
    long total = 0;
    for (uint8_t value : mask.coverage) {
        total += value;
    }
    return total;
}

// Whether some background pixel (coverage below half) is enclosed by ink, that is cannot be
// reached from outside the mask through background pixels: the counter of an 'A' or a '0'.
bool HasHole(const Mask& mask) {
    const int w = mask.width + 2, h = mask.height + 2;  // a background frame around the mask
    std::vector<char> reached(size_t(w) * h, 0);
    std::vector<std::pair<int, int>> pending = {{0, 0}};
    reached[0] = 1;
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : steps) {
            const int nx = x + step[0], ny = y + step[1];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || reached[size_t(ny) * w + nx]) {
                continue;
            }
            if (mask.At(nx - 1, ny - 1) >= 128) {
                continue;
            }
            reached[size_t(ny) * w + nx] = 1;
            pending.push_back({nx, ny});
        }
    }
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (!reached[size_t(y) * w + x] && mask.At(x - 1, y - 1) < 128) {
                return true;
            }
        }
    }
    return false;
}

class PanelFontTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_face = TextOpenFace(PanelRequest()); }
    static void TearDownTestSuite() {
        TextCloseFace(s_face);
        s_face = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_face, nullptr) << "no font could be opened at all"; }

    TextGlyph Glyph(uint32_t codePoint) {
        TextGlyph glyph;
        EXPECT_TRUE(TextGetGlyph(s_face, codePoint, &glyph)) << "U+" << std::hex << codePoint;
        return glyph;
    }

    static TextFace* s_face;
};

TextFace* PanelFontTest::s_face = nullptr;

TEST_F(PanelFontTest, ResolvesToTheInstalledGothicFaceOnASixteenPixelLine) {
    const std::string family = TextFaceFamily(s_face);
    const std::string file = TextFaceFile(s_face);
    EXPECT_EQ(family.rfind("IPA", 0), 0u) << "resolved to " << family << " in " << file;
    EXPECT_NE(family.find("Gothic"), std::string::npos) << family;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    // The cell the record asks for, as GDI sizes it: the face's Windows ascent and descent
    // at 15 pixels per em, 13 + 3.
    EXPECT_EQ(TextLineHeight(s_face), 16);
}

TEST_F(PanelFontTest, GlyphsAreLetterShapesNotBoxes) {
    struct ShapeCase {
        uint32_t codePoint;
        bool hole;  // an enclosed counter, as the letter has
    };
    const ShapeCase kShapes[] = {
        {'A', true}, {'0', true}, {'8', true}, {'1', false}, {'T', false}, {0x3042 /* あ */, true},
    };
    std::vector<Mask> masks;
    for (const ShapeCase& shape : kShapes) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << shape.codePoint);
        const TextGlyph glyph = Glyph(shape.codePoint);
        EXPECT_FALSE(glyph.missing);
        ASSERT_GT(glyph.width, 0);
        ASSERT_GT(glyph.height, 0);
        ASSERT_NE(glyph.coverage, nullptr);
        const Mask mask = CopyMask(glyph);
        EXPECT_EQ(HasHole(mask), shape.hole);
        for (const Mask& earlier : masks) {
            EXPECT_FALSE(earlier.width == mask.width && earlier.height == mask.height &&
                         earlier.coverage == mask.coverage)
                << "two characters share one mask";
        }
        masks.push_back(mask);
    }
}

TEST_F(PanelFontTest, GlyphsSitOnOneBaselineWithinTheLine) {
    const int lineHeight = TextLineHeight(s_face);
    const TextGlyph a = Glyph('A'), x = Glyph('x'), g = Glyph('g');
    for (const TextGlyph& glyph : {a, x, g}) {
        EXPECT_GE(glyph.top, 0);
        EXPECT_LE(glyph.top + glyph.height, lineHeight);
        EXPECT_GE(glyph.left, 0);
        EXPECT_LE(glyph.left + glyph.width, glyph.advance + 1);
    }
    EXPECT_EQ(a.top + a.height, x.top + x.height) << "'A' and 'x' rest on the baseline";
    EXPECT_GT(x.top, a.top) << "'x' is shorter than 'A'";
    EXPECT_GT(g.top + g.height, a.top + a.height) << "'g' descends below the baseline";
    // A gothic face: Latin letters are half as wide as kana.
    const TextGlyph kana = Glyph(0x3042);
    EXPECT_EQ(a.advance, x.advance);
    EXPECT_NEAR(kana.advance, 2 * a.advance, 1);
}

TEST_F(PanelFontTest, SpaceAdvancesWithoutInkAndAnAbsentCharacterIsFlagged) {
    const TextGlyph space = Glyph(' ');
    EXPECT_FALSE(space.missing);
    EXPECT_EQ(space.width * space.height, 0);
    EXPECT_EQ(space.advance, Glyph('A').advance);

    const TextGlyph absent = Glyph(0x0378);  // unassigned in Unicode, so in no face
    EXPECT_TRUE(absent.missing);
    EXPECT_FALSE(Glyph('A').missing);
}

TEST_F(PanelFontTest, RepeatedCharactersComeFromTheCache) {
    const TextGlyph first = Glyph('Z');
    const TextGlyph again = Glyph('Z');
    EXPECT_EQ(first.coverage, again.coverage);
    EXPECT_EQ(first.width, again.width);
    EXPECT_EQ(first.advance, again.advance);
}

TEST_F(PanelFontTest, CoverageComesInTheSeventeenLevelsOfShadedText) {
    for (uint32_t codePoint : {uint32_t('S'), uint32_t('e'), uint32_t('@'), uint32_t(0x3042)}) {
        const Mask mask = CopyMask(Glyph(codePoint));
        for (uint8_t value : mask.coverage) {
            const int level = (value * 16 + 127) / 255;
            EXPECT_EQ(value, (level * 255 + 8) / 16) << "U+" << std::hex << codePoint;
        }
    }
}

// Only a regular face is installed, so bold is synthesised: heavier strokes and, as GDI gives
// synthetic bold, an advance one pixel wider.
TEST(TextFaceTest, BoldIsHeavierThanRegular) {
    TextFace* bold = TextOpenFace(PanelRequest(700));
    TextFace* regular = TextOpenFace(PanelRequest(400));
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(regular, nullptr);
    for (uint32_t codePoint : {uint32_t('H'), uint32_t('0'), uint32_t(0x3042)}) {
        TextGlyph boldGlyph, regularGlyph;
        ASSERT_TRUE(TextGetGlyph(bold, codePoint, &boldGlyph));
        ASSERT_TRUE(TextGetGlyph(regular, codePoint, &regularGlyph));
        EXPECT_GT(TotalCoverage(CopyMask(boldGlyph)),
                  TotalCoverage(CopyMask(regularGlyph)) * 11 / 10)
            << "U+" << std::hex << codePoint;
        EXPECT_EQ(boldGlyph.advance, regularGlyph.advance + 1) << "U+" << std::hex << codePoint;
    }
    TextCloseFace(bold);
    TextCloseFace(regular);
}

TEST(TextFaceTest, AnUninstalledFamilyFallsBackToAnInstalledFace) {
    TextFaceRequest request = PanelRequest(400);
    request.family = "No Such Family Brisvane";
    request.language = "";
    TextFace* face = TextOpenFace(request);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(TextFaceFile(face))) << TextFaceFile(face);
    TextGlyph glyph;
    ASSERT_TRUE(TextGetGlyph(face, 'A', &glyph));
    EXPECT_FALSE(glyph.missing);
    EXPECT_GT(glyph.width, 0);
    TextCloseFace(face);
}

TEST(TextFaceTest, ANullFaceIsRefused) {
    TextGlyph glyph;
    EXPECT_FALSE(TextGetGlyph(nullptr, 'A', &glyph));
    EXPECT_EQ(TextLineHeight(nullptr), 0);
    TextCloseFace(nullptr);
}

}  // namespace
