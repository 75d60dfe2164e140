// SPDX-License-Identifier: MIT
// Win32 layer: fonts and text drawing, shared by every Linux backend: a font record becomes a
// rasteriser face (platform/text.h), and DrawTextA lays the program's bytes out line by line and
// blends glyph coverage into the context's pixels. The bytes are read in the code page of the
// font's charset.
#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/win32/gdi_shared.h"

struct GdiPlacedGlyph {
    int x = 0, y = 0;  // pen position relative to the text's top-left
    TextGlyph glyph;
};

// One text laid out in one font; glyph masks stay valid while the font's face is open.
struct GdiTextLayout {
    std::string text;
    std::vector<GdiPlacedGlyph> glyphs;
    std::vector<int> lineWidths;
    int lineHeight = 0;
};

namespace {

// How many laid-out texts a font keeps: the status panel draws one text twice a frame.
constexpr size_t kLayoutsPerFont = 4;

struct Charset {
    BYTE charset;
    const char* codePage;
    const char* language;  // fontconfig's language tag
};

const Charset kCharsets[] = {
    {ANSI_CHARSET, "CP1252", "en"},
    {DEFAULT_CHARSET, "CP1252", ""},
    {SHIFTJIS_CHARSET, "CP932", "ja"},
    {129, "CP949", "ko"},     // Hangul
    {134, "CP936", "zh-cn"},  // GB2312
    {136, "BIG5", "zh-tw"},   // Big5
    {161, "CP1253", "el"},    // Greek
    {162, "CP1254", "tr"},    // Turkish
    {177, "CP1255", "he"},    // Hebrew
    {178, "CP1256", "ar"},    // Arabic
    {186, "CP1257", "lt"},    // Baltic
    {204, "CP1251", "ru"},    // Russian
    {222, "CP874", "th"},     // Thai
    {238, "CP1250", "pl"},    // Eastern Europe
};

const Charset& LookUpCharset(BYTE charset) {
    for (const Charset& entry : kCharsets) {
        if (entry.charset == charset) {
            return entry;
        }
    }
    return kCharsets[1];
}

// Unicode code points of bytes in a code page. A byte that does not decode becomes U+FFFD, and
// an unknown code page reads each byte as Latin-1.
std::vector<uint32_t> DecodeBytes(const char* codePage, std::string_view bytes) {
    std::vector<uint32_t> points;
    points.reserve(bytes.size());
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c < 0x80; })) {
        for (char c : bytes) {
            points.push_back(uint32_t((unsigned char)c));
        }
        return points;
    }
    iconv_t converter = iconv_open("UTF-32LE", codePage);
    if (converter == iconv_t(-1)) {
        for (char c : bytes) {
            points.push_back(uint32_t((unsigned char)c));
        }
        return points;
    }
    std::vector<char> input(bytes.begin(), bytes.end());
    std::vector<char> output(bytes.size() * 8 + 16);
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != size_t(-1)) {
            break;
        }
        if (errno == E2BIG) {
            break;  // cannot happen with eight output bytes per input byte
        }
        // A byte that starts no character, or a character cut off at the end.
        const uint32_t replacement = 0xFFFD;
        if (outLeft < 4) {
            break;
        }
        std::memcpy(out, &replacement, 4);  // little-endian host, as UTF-32LE
        out += 4;
        outLeft -= 4;
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    const size_t produced = size_t(out - output.data()) / 4;
    for (size_t i = 0; i < produced; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(output.data() + i * 4);
        points.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                         uint32_t(p[3]) << 24);
    }
    return points;
}

std::string EncodeUtf8(const std::vector<uint32_t>& points) {
    std::string text;
    for (uint32_t p : points) {
        if (p < 0x80) {
            text += char(p);
        } else if (p < 0x800) {
            text += char(0xC0 | (p >> 6));
            text += char(0x80 | (p & 0x3F));
        } else if (p < 0x10000) {
            text += char(0xE0 | (p >> 12));
            text += char(0x80 | ((p >> 6) & 0x3F));
            text += char(0x80 | (p & 0x3F));
        } else {
            text += char(0xF0 | (p >> 18));
            text += char(0x80 | ((p >> 12) & 0x3F));
            text += char(0x80 | ((p >> 6) & 0x3F));
            text += char(0x80 | (p & 0x3F));
        }
    }
    return text;
}

TextFaceRequest RequestFor(const LOGFONTA& record) {
    const Charset& charset = LookUpCharset(record.lfCharSet);
    const char* name = record.lfFaceName;
    const size_t nameLength = strnlen(name, LF_FACESIZE);
    TextFaceRequest request;
    request.family = EncodeUtf8(DecodeBytes(charset.codePage, std::string_view(name, nameLength)));
    request.language = charset.language;
    request.weight = record.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(record.lfWeight, 100, 900);
    // A negative height asks for the character height; the cell height stands in for it.
    const LONG height = record.lfHeight < 0 ? -record.lfHeight : record.lfHeight;
    request.pixelHeight = height == 0 ? 16 : std::min<LONG>(height, 1000);
    return request;
}

TextFace* FaceOf(GdiFont* font) {
    if (!font->face && font->stock && !font->faceTried) {
        font->faceTried = true;
        font->face = TextOpenFace(RequestFor(font->record));
    }
    return font->face;
}

const GdiTextLayout& LayOut(GdiFont* font, TextFace* face, std::string_view text) {
    auto& layouts = font->layouts;
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i]->text == text) {
            std::rotate(layouts.begin(), layouts.begin() + i, layouts.begin() + i + 1);
            return *layouts.front();
        }
    }
    auto* layout = new GdiTextLayout();
    layout->text = std::string(text);
    layout->lineHeight = TextLineHeight(face);
    const std::vector<uint32_t> points = DecodeBytes(font->codePage, text);
    int x = 0, y = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const uint32_t point = points[i];
        if (point == '\r' || point == '\n') {
            if (point == '\r' && i + 1 < points.size() && points[i + 1] == '\n') {
                ++i;  // "\r\n" is one line break
            }
            layout->lineWidths.push_back(x);
            x = 0;
            y += layout->lineHeight;
            continue;
        }
        GdiPlacedGlyph placed;
        if (!TextGetGlyph(face, point, &placed.glyph)) {
            continue;
        }
        placed.x = x;
        placed.y = y;
        x += placed.glyph.advance;
        layout->glyphs.push_back(placed);
    }
    layout->lineWidths.push_back(x);
    if (layouts.size() >= kLayoutsPerFont) {
        delete layouts.back();
        layouts.pop_back();
    }
    layouts.insert(layouts.begin(), layout);
    return *layout;
}

struct ClipBox {
    int left, top, right, bottom;
};

// Positions are 64-bit: a rectangle far off the pixels must not wrap around onto them.
void FillBox(const PixelTarget& target, const ClipBox& clip, int64_t left, int64_t top,
             int64_t right, int64_t bottom, uint32_t color) {
    left = std::max<int64_t>(left, clip.left);
    top = std::max<int64_t>(top, clip.top);
    right = std::min<int64_t>(right, clip.right);
    bottom = std::min<int64_t>(bottom, clip.bottom);
    for (int64_t row = top; row < bottom; ++row) {
        std::fill(target.pixels + size_t(row) * target.pitch + left,
                  target.pixels + size_t(row) * target.pitch + right, color);
    }
}

// Blends one glyph mask in the colour over the pixels, within the clip box.
void BlendGlyph(const PixelTarget& target, const ClipBox& clip, int64_t x, int64_t y,
                const TextGlyph& glyph, uint32_t color) {
    const int64_t left = std::max<int64_t>(x, clip.left);
    const int64_t top = std::max<int64_t>(y, clip.top);
    const int64_t right = std::min<int64_t>(x + glyph.width, clip.right);
    const int64_t bottom = std::min<int64_t>(y + glyph.height, clip.bottom);
    const uint32_t red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
    for (int64_t row = top; row < bottom; ++row) {
        const uint8_t* coverage = glyph.coverage + size_t(row - y) * glyph.width;
        uint32_t* out = target.pixels + size_t(row) * target.pitch;
        for (int64_t column = left; column < right; ++column) {
            const uint32_t alpha = coverage[column - x];
            if (alpha == 0) {
                continue;
            }
            if (alpha == 255) {
                out[column] = color;
                continue;
            }
            const uint32_t under = out[column];
            const uint32_t keep = 255 - alpha;
            const uint32_t r = (red * alpha + ((under >> 16) & 0xFF) * keep + 127) / 255;
            const uint32_t g = (green * alpha + ((under >> 8) & 0xFF) * keep + 127) / 255;
            const uint32_t b = (blue * alpha + (under & 0xFF) * keep + 127) / 255;
            out[column] = r << 16 | g << 8 | b;
        }
    }
}

}  // namespace

// ---- Shared with gdi.cpp --------------------------------------------------------------------

GdiFont GdiMakeStockFont() {
    GdiFont font;
    font.kind = GdiKind::Font;
    font.stock = true;
    font.record.lfHeight = 16;
    font.record.lfWeight = FW_NORMAL;
    font.record.lfCharSet = ANSI_CHARSET;
    return font;
}

void GdiFreeLayouts(GdiFont* font) {
    for (GdiTextLayout* layout : font->layouts) {
        delete layout;
    }
    font->layouts.clear();
}

void GdiReleaseFont(GdiFont* font) {
    GdiFreeLayouts(font);
    if (font->face) {
        TextCloseFace(font->face);
        font->face = nullptr;
    }
}

void GdiFreeFont(GdiFont* font) {
    GdiReleaseFont(font);
    delete font;
}

// ---- Fonts and text -------------------------------------------------------------------------

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* record) {
    if (!record || PlatformTakeFault(PlatformFault::CreateFont)) {
        return nullptr;
    }
    TextFace* face = TextOpenFace(RequestFor(*record));
    if (!TextFontconfigSaid().empty()) {
        PlatformReport(ReportTopic::Display, "the fonts: " + TextFontconfigSaid());
    }
    if (!face) {
        return nullptr;
    }
    auto* font = new GdiFont();
    font->kind = GdiKind::Font;
    font->record = *record;
    font->face = face;
    font->codePage = LookUpCharset(record->lfCharSet).codePage;
    GdiAddObject(font);
    ++g_platformCounts->fonts;
    return reinterpret_cast<HFONT>(static_cast<GdiObject*>(font));
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
    GdiDeviceContext* context = GdiLookUpContext(dc);
    if (!context) {
        return CLR_INVALID;
    }
    const COLORREF previous = context->textColor;
    context->textColor = color & 0x00FFFFFF;
    return previous;
}

int WINAPI SetBkMode(HDC dc, int mode) {
    GdiDeviceContext* context = GdiLookUpContext(dc);
    if (!context || (mode != TRANSPARENT && mode != OPAQUE)) {
        return 0;
    }
    const int previous = context->backgroundMode;
    context->backgroundMode = mode;
    return previous;
}

int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
    GdiDeviceContext* context = GdiLookUpContext(dc);
    if (!context || !text || !rect) {
        return 0;
    }
    TextFace* face = FaceOf(context->font);
    if (!face) {
        return 0;
    }
    const size_t size = length < 0 ? std::strlen(text) : size_t(length);
    if (size == 0) {
        return 0;
    }
    const GdiTextLayout& layout = LayOut(context->font, face, std::string_view(text, size));
    const int height = int(layout.lineWidths.size()) * layout.lineHeight;

    // Drawing never leaves the pixels, whatever the format says; without DT_NOCLIP it also
    // stays within the rectangle.
    const PixelTarget target = GdiContextPixels(context);
    ClipBox clip{0, 0, target.width, target.height};
    if (!(format & DT_NOCLIP)) {
        clip.left = std::max<int>(clip.left, rect->left);
        clip.top = std::max<int>(clip.top, rect->top);
        clip.right = std::min<int>(clip.right, rect->right);
        clip.bottom = std::min<int>(clip.bottom, rect->bottom);
    }
    if (clip.left >= clip.right || clip.top >= clip.bottom) {
        return height;
    }
    const int64_t left = rect->left, top = rect->top;
    if (context->backgroundMode == OPAQUE) {
        // The default background colour: white behind each line's text.
        for (size_t line = 0; line < layout.lineWidths.size(); ++line) {
            const int64_t lineTop = top + int64_t(line) * layout.lineHeight;
            FillBox(target, clip, left, lineTop, left + layout.lineWidths[line],
                    lineTop + layout.lineHeight, 0xFFFFFF);
        }
    }
    const COLORREF color = context->textColor;
    const uint32_t pixel = uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 |
                           uint32_t(GetBValue(color));
    for (const GdiPlacedGlyph& placed : layout.glyphs) {
        const TextGlyph& glyph = placed.glyph;
        if (glyph.coverage && glyph.width > 0 && glyph.height > 0) {
            BlendGlyph(target, clip, left + placed.x + glyph.left, top + placed.y + glyph.top,
                       glyph, pixel);
        }
    }
    return height;
}
