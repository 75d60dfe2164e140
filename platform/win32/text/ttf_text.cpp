// SPDX-License-Identifier: MIT
// Win32 layer: the font rasteriser behind text.h: fontconfig picks the installed face that
// best matches a font record, FreeType turns its outlines into coverage masks. A face is sized, and
// its glyphs placed, emboldened and shaded, by the rules GDI follows for a TrueType font, so that
// the same font record puts text on the same pixels as on Windows. Needs no display; every glyph is
// rendered once per face and then served from the cache.
#include "platform/stderr_capture.h"
#include "platform/win32/text/text.h"

#include <fontconfig/fontconfig.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

struct CachedGlyph {
    TextGlyph glyph;  // coverage points into mask
    std::vector<uint8_t> mask;
};

}  // namespace

struct TextFace {
    FT_Face face = nullptr;
    std::string family;
    std::string file;
    int ppem = 0;                 // the em in pixels
    int ascent = 0, descent = 0;  // the cell above and below the baseline, in pixels
    bool embolden = false;        // synthetic bold: a bold request met by a lighter face
    int halfWidth = 0;            // a fixed-pitch face's average advance, else 0
    int fullWidth = 0;            // ... and the hinted advance of its double-width characters
    std::unordered_map<uint32_t, CachedGlyph> glyphs;  // nodes never move, so masks stay put
};

namespace {

// Shaded glyphs come in 17 levels of coverage (GDI's GGO_GRAY4_BITMAP), not FreeType's 256.
constexpr int kGrayLevels = 16;

FT_Library TextLibrary() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

std::string& TextFontconfigLine() {
    static std::string line;
    return line;
}

// Fontconfig's weight scale for a font record's 100..900 weight (400 regular, 700 bold).
int TextFontconfigWeight(int weight) { return FcWeightFromOpenType(std::clamp(weight, 1, 1000)); }

// The matched file, face index and family for the request, and whether the face needs
// synthetic bold; false when fontconfig finds nothing at all.
bool TextMatch(const TextFaceRequest& request, std::string* file, int* index, std::string* family,
               bool* embolden) {
    // Fontconfig says what is wrong with its configuration on standard error, in its words;
    // the font's user says it in the program's (TextFontconfigSaid).
    bool initialised = false;
    const std::string said = CaptureStandardError([&] { initialised = FcInit(); });
    if (!said.empty()) {
        TextFontconfigLine() = FirstLineOf(said);
    }
    if (!initialised) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!request.family.empty()) {
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(request.family.c_str()));
    }
    if (!request.language.empty()) {
        FcPatternAddString(pattern, FC_LANG,
                           reinterpret_cast<const FcChar8*>(request.language.c_str()));
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, TextFontconfigWeight(request.weight));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, double(std::max(request.pixelHeight, 1)));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        return false;
    }
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        *file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) {
            *index = 0;
        }
        FcChar8* name = nullptr;
        *family = FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name
                      ? reinterpret_cast<const char*>(name)
                      : std::string();
        // Fontconfig's own rules mark a regular face matched for a bold request as needing
        // emboldening (and then report it as bold), so both signs are read.
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcBool emboldenMatch = FcFalse;
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &emboldenMatch);
        *embolden = request.weight >= 600 && (emboldenMatch || weight < FC_WEIGHT_DEMIBOLD);
    }
    FcPatternDestroy(match);
    return found;
}

// Sizes the face for a cell height, as GDI sizes a TrueType font for a positive lfHeight: the
// cell is the font's Windows ascent plus descent (OS/2 usWinAscent, usWinDescent; hhea's when
// those are zero), the em is scaled to make it the requested pixels, rounded, and one pixel
// smaller if rounding made the cell taller than asked. The cell's parts above and below the
// baseline (tmAscent, tmDescent) are the two design values scaled by that em and rounded.
bool TextSizeCell(TextFace* face, int pixelHeight) {
    FT_Face ft = face->face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    // Some fonts store a negative winDescent; GDI reads its magnitude.
    const long winDescent = os2 ? std::abs(int16_t(os2->usWinDescent)) : 0;
    long above = 0, below = 0;
    if (os2 && os2->usWinAscent + winDescent > 0) {
        above = os2->usWinAscent;
        below = winDescent;
    } else if (hhea) {
        above = hhea->Ascender;
        below = -hhea->Descender;
    } else {
        above = ft->ascender;
        below = -ft->descender;
    }
    const long units = above + below;
    if (units <= 0 || ft->units_per_EM == 0) {
        return false;
    }
    long ppem = FT_MulDiv(ft->units_per_EM, pixelHeight, units);
    if (ppem > 1 && FT_MulDiv(units, ppem, ft->units_per_EM) > pixelHeight) {
        --ppem;
    }
    ppem = std::clamp<long>(ppem, 1, 0xFFFF);
    if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(ppem)) != 0) {
        return false;
    }
    const FT_Long scale = FT_MulDiv(ppem, 1 << 16, ft->units_per_EM);
    face->ppem = int(ppem);
    face->ascent = int(FT_MulFix(above, scale));
    face->descent = int(FT_MulFix(below, scale));
    // A face is fixed-pitch to GDI when FreeType says so or its PANOSE proportion is monospaced.
    const bool fixedPitch =
        FT_IS_FIXED_WIDTH(ft) || (os2 && os2->version != 0xFFFF && os2->panose[3] == 9);
    if (fixedPitch && os2 && os2->xAvgCharWidth > 0) {
        face->halfWidth = int(FT_MulFix(os2->xAvgCharWidth, scale));
        face->fullWidth = int(FT_MulFix(2 * os2->xAvgCharWidth, scale));
    }
    return true;
}

// Keeps only the rows and columns of the mask that hold coverage.
void TextCrop(const std::vector<uint8_t>& full, int width, int height, CachedGlyph* cached) {
    int left = width, right = 0, top = height, bottom = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (full[size_t(row) * width + column]) {
                left = std::min(left, column);
                right = std::max(right, column + 1);
                top = std::min(top, row);
                bottom = std::max(bottom, row + 1);
            }
        }
    }
    TextGlyph& glyph = cached->glyph;
    if (right <= left) {
        return;
    }
    glyph.width = right - left;
    glyph.height = bottom - top;
    glyph.left += left;
    glyph.top += top;
    cached->mask.resize(size_t(glyph.width) * glyph.height);
    for (int row = 0; row < glyph.height; ++row) {
        const uint8_t* source = full.data() + size_t(top + row) * width + left;
        std::copy(source, source + glyph.width, cached->mask.begin() + size_t(row) * glyph.width);
    }
}

// Renders one glyph as GDI does for shaded text: the hinted outline, grown for synthetic bold
// by a 24th of the em with the advance one pixel wider, cut to the cell, drawn in whole pixels
// from the outline's box, its coverage in 17 levels. The advance is the hinted one rounded up
// to whole pixels.
bool TextRender(TextFace* face, uint32_t codePoint, CachedGlyph* cached) {
    TextGlyph& glyph = cached->glyph;
    FT_Face ft = face->face;
    const FT_UInt index = FT_Get_Char_Index(ft, codePoint);
    glyph.missing = index == 0;
    const FT_Int32 flags =
        FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    if (FT_Load_Glyph(ft, index, flags) != 0 &&
        FT_Load_Glyph(ft, index, flags | FT_LOAD_NO_HINTING) != 0) {
        return false;
    }
    FT_GlyphSlot slot = ft->glyph;
    FT_Pos advance = slot->metrics.horiAdvance;
    // In a fixed-pitch face GDI makes a double-width character exactly two half widths wide,
    // whatever its own advance rounds to.
    if (face->halfWidth > 0 && ((advance + 63) >> 6) == face->fullWidth) {
        advance = FT_Pos(2 * face->halfWidth) * 64;
    }
    if (face->embolden) {
        advance += 64;
    }
    glyph.advance = int((advance + 63) >> 6);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) {
        return true;  // nothing to draw (a space)
    }
    if (face->embolden) {
        FT_Outline_Embolden(&slot->outline, FT_MulDiv(face->ppem, 64, 24));
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const FT_Pos left = box.xMin & -64, right = (box.xMax + 63) & -64;
    const FT_Pos top = (std::min<FT_Pos>(box.yMax, FT_Pos(face->ascent) * 64) + 63) & -64;
    const FT_Pos bottom = std::max<FT_Pos>(box.yMin, -FT_Pos(face->descent) * 64) & -64;
    const int width = int((right - left) >> 6), height = int((top - bottom) >> 6);
    if (width <= 0 || height <= 0) {
        return true;
    }
    std::vector<uint8_t> full(size_t(width) * height, 0);
    FT_Bitmap bitmap = {};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = width;
    bitmap.buffer = full.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Translate(&slot->outline, -left, -bottom);
    if (FT_Outline_Get_Bitmap(TextLibrary(), &slot->outline, &bitmap) != 0) {
        return true;  // drawn as empty space: the advance is still right
    }
    for (uint8_t& value : full) {
        const int level = value * (kGrayLevels + 1) / 256;
        value = uint8_t((level * 255 + kGrayLevels / 2) / kGrayLevels);
    }
    glyph.left = int(left >> 6);
    glyph.top = face->ascent - int(top >> 6);
    TextCrop(full, width, height, cached);
    return true;
}

}  // namespace

const std::string& TextFontconfigSaid() { return TextFontconfigLine(); }

TextFace* TextOpenFace(const TextFaceRequest& request) {
    FT_Library library = TextLibrary();
    if (!library) {
        return nullptr;
    }
    std::string file, family;
    int index = 0;
    bool embolden = false;
    if (!TextMatch(request, &file, &index, &family, &embolden)) {
        return nullptr;
    }
    FT_Face ft = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &ft) != 0) {
        return nullptr;
    }
    FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
    auto* face = new TextFace;
    face->face = ft;
    face->family = family;
    face->file = file;
    face->embolden = embolden;
    if (!TextSizeCell(face, std::max(request.pixelHeight, 1))) {
        TextCloseFace(face);
        return nullptr;
    }
    return face;
}

void TextCloseFace(TextFace* face) {
    if (!face) {
        return;
    }
    FT_Done_Face(face->face);
    delete face;
}

std::string TextFaceFamily(const TextFace* face) { return face ? face->family : std::string(); }

std::string TextFaceFile(const TextFace* face) { return face ? face->file : std::string(); }

bool TextGetGlyph(TextFace* face, uint32_t codePoint, TextGlyph* glyph) {
    if (!face || !glyph) {
        return false;
    }
    auto found = face->glyphs.find(codePoint);
    if (found == face->glyphs.end()) {
        CachedGlyph cached;
        if (!TextRender(face, codePoint, &cached)) {
            return false;
        }
        found = face->glyphs.emplace(codePoint, std::move(cached)).first;
        found->second.glyph.coverage = found->second.mask.data();
    }
    *glyph = found->second.glyph;
    return true;
}

int TextLineHeight(const TextFace* face) { return face ? face->ascent + face->descent : 0; }
