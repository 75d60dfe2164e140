// Placeholder until the rasteriser is written: no font can be opened.
#include "platform/text.h"

TextFace* TextOpenFace(const TextFaceRequest&) { return nullptr; }
void TextCloseFace(TextFace*) {}
std::string TextFaceFamily(const TextFace*) { return {}; }
std::string TextFaceFile(const TextFace*) { return {}; }
bool TextGetGlyph(TextFace*, uint32_t, TextGlyph*) { return false; }
int TextLineHeight(const TextFace*) { return 0; }
