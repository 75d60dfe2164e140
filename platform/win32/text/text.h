// SPDX-License-Identifier: MIT
// Win32 layer: the font rasteriser behind CreateFontIndirectA and DrawTextA: fontconfig finds the
// face, FreeType draws the glyphs, sized and placed as GDI does. The shared GDI code lays out lines
// and blends coverage into surfaces; this interface only turns characters into coverage masks.
#pragma once

#include <cstdint>
#include <string>

struct TextFace;

struct TextFaceRequest {
    std::string family;    // UTF-8 family name, as decoded from the font record
    std::string language;  // fontconfig language of the record's charset ("ja" for Shift-JIS)
    int weight = 400;      // 100..900, as in the font record
    int pixelHeight = 16;  // cell height in pixels
};

// Opens the installed face that best matches the request (fontconfig's best match when the
// family is not installed). Null when no font at all can be opened.
TextFace* TextOpenFace(const TextFaceRequest& request);
// What fontconfig said of its configuration when it started, its first line ("Fontconfig
// error: Cannot load default config file: ..."), kept off standard error; empty when nothing.
const std::string& TextFontconfigSaid();
void TextCloseFace(TextFace* face);
// The family and file that the match resolved to.
std::string TextFaceFamily(const TextFace* face);
std::string TextFaceFile(const TextFace* face);

struct TextGlyph {
    int width = 0, height = 0;          // coverage mask size in pixels
    int left = 0, top = 0;              // mask position relative to the pen on the line's top
    int advance = 0;                    // pen advance in pixels
    const uint8_t* coverage = nullptr;  // width x height bytes, 0..255, row-major
    bool missing = false;               // the face has no glyph for the character
};

// The glyph of a Unicode code point; the mask stays valid until the face is closed.
// Implementations cache glyphs, so repeated calls are cheap.
bool TextGetGlyph(TextFace* face, uint32_t codePoint, TextGlyph* glyph);
// Distance in pixels from one line's top to the next: the cell height, ascent plus descent
// (GDI's tmHeight; DrawTextA adds no external leading).
int TextLineHeight(const TextFace* face);
