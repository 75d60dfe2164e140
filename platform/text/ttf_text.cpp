// The font rasteriser behind platform/text.h: fontconfig picks the installed face that best
// matches a font record, SDL_ttf (FreeType) turns its glyphs into 8-bit coverage masks.
// Needs no display and never starts SDL: only SDL_ttf's glyph surfaces are SDL types, so this
// file includes <SDL_ttf.h> and nothing else of SDL. Every glyph is rendered once per face and
// then served from the cache.
#include "platform/text.h"

#include <fontconfig/fontconfig.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

struct CachedGlyph {
    TextGlyph glyph;                // coverage points into mask
    std::vector<uint8_t> mask;
};

}  // namespace

struct TextFace {
    TTF_Font* font = nullptr;
    std::string family;
    std::string file;
    int lineHeight = 0;
    std::unordered_map<uint32_t, CachedGlyph> glyphs;  // nodes never move, so masks stay put
};

namespace {

// Fontconfig's weight scale for a font record's 100..900 weight (400 regular, 700 bold).
int TextFontconfigWeight(int weight) {
    return FcWeightFromOpenType(std::clamp(weight, 1, 1000));
}

bool TextEnsureTtf() {
    static bool ready = TTF_Init() == 0;
    return ready;
}

// The matched file, face index and family for the request, and whether the face needs
// synthetic bold; false when fontconfig finds nothing at all.
bool TextMatch(const TextFaceRequest& request, std::string* file, int* index,
               std::string* family, bool* embolden) {
    if (!FcInit()) {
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

// Sets the largest point size whose cell (ascent + descent) fits the requested pixel height;
// the cell is what a font record's positive height asks for.
void TextFitCellHeight(TTF_Font* font, int pixelHeight) {
    int size = std::max(pixelHeight, 1);
    TTF_SetFontSize(font, size);
    while (size > 1 && TTF_FontHeight(font) > pixelHeight) {
        TTF_SetFontSize(font, --size);
    }
    while (size < pixelHeight * 2) {
        TTF_SetFontSize(font, size + 1);
        if (TTF_FontHeight(font) > pixelHeight) {
            TTF_SetFontSize(font, size);
            break;
        }
        ++size;
    }
}

// Renders one glyph and crops its mask to the covered pixels. SDL_ttf draws a glyph into a
// surface as tall as the line, with the line's top at row 0 and the pen at column
// max(0, -minx); the palette of a shaded render runs from background to foreground, so with
// a black background each pixel's index is its coverage.
bool TextRender(TextFace* face, uint32_t codePoint, CachedGlyph* cached) {
    TextGlyph& glyph = cached->glyph;
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    glyph.missing = !TTF_GlyphIsProvided32(face->font, codePoint);
    if (TTF_GlyphMetrics32(face->font, codePoint, &minX, &maxX, &minY, &maxY, &advance) != 0) {
        return false;
    }
    glyph.advance = advance;
    if (maxX <= minX || maxY <= minY) {
        return true;  // nothing to draw (a space, a zero-width mark)
    }
    const SDL_Color white = {255, 255, 255, 255};
    const SDL_Color black = {0, 0, 0, 255};
    SDL_Surface* surface = TTF_RenderGlyph32_Shaded(face->font, codePoint, white, black);
    if (!surface) {
        return true;  // drawn as empty space: the advance is still right
    }
    const int penColumn = std::max(0, -minX);
    int left = surface->w, right = 0, top = surface->h, bottom = 0;
    const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
    for (int row = 0; row < surface->h; ++row) {
        const uint8_t* line = pixels + size_t(row) * surface->pitch;
        for (int column = 0; column < surface->w; ++column) {
            if (line[column]) {
                left = std::min(left, column);
                right = std::max(right, column + 1);
                top = std::min(top, row);
                bottom = std::max(bottom, row + 1);
            }
        }
    }
    if (right > left) {
        glyph.width = right - left;
        glyph.height = bottom - top;
        glyph.left = left - penColumn;
        glyph.top = top;
        cached->mask.resize(size_t(glyph.width) * glyph.height);
        for (int row = 0; row < glyph.height; ++row) {
            const uint8_t* source = pixels + size_t(top + row) * surface->pitch + left;
            std::copy(source, source + glyph.width, cached->mask.begin() + size_t(row) * glyph.width);
        }
    }
    SDL_FreeSurface(surface);
    return true;
}

}  // namespace

TextFace* TextOpenFace(const TextFaceRequest& request) {
    if (!TextEnsureTtf()) {
        return nullptr;
    }
    std::string file, family;
    int index = 0;
    bool embolden = false;
    if (!TextMatch(request, &file, &index, &family, &embolden)) {
        return nullptr;
    }
    const int pixelHeight = std::max(request.pixelHeight, 1);
    TTF_Font* font = TTF_OpenFontIndex(file.c_str(), pixelHeight, index);
    if (!font) {
        return nullptr;
    }
    // A bold request that only found a regular face gets FreeType's synthetic bold.
    if (embolden) {
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    TextFitCellHeight(font, pixelHeight);

    auto* face = new TextFace;
    face->font = font;
    face->family = family;
    face->file = file;
    face->lineHeight = TTF_FontHeight(font);
    return face;
}

void TextCloseFace(TextFace* face) {
    if (!face) {
        return;
    }
    TTF_CloseFont(face->font);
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

int TextLineHeight(const TextFace* face) { return face ? face->lineHeight : 0; }
