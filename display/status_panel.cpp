// SPDX-License-Identifier: MIT
// The status panel: its font, its text built anew each frame from the motion state, and the
// two GDI text passes (black shadow, red text) into the back buffer's device context.
#include "display/status_panel.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "display/display_device.h"
#include "platform/ddraw.h"

namespace {

// "ＭＳ ゴシック" in code page 932.
const char kPanelFaceName[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

const COLORREF kShadowColour = 0x000000;  // black
const COLORREF kTextColour = 0x0000FF;    // COLORREF order: pure red

// Where the shadow is drawn; the text sits 2 pixels left of and above it.
const RECT kShadowRect = {16, 50, 800, 128};
const int kTextOffset = 2;

// Appends formatted text at the end of what the buffer holds, never beyond its size.
void Append(char* buffer, size_t bufferSize, size_t& length, const char* format, ...) {
    if (length + 1 >= bufferSize) return;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer + length, bufferSize - length, format, arguments);
    va_end(arguments);
    if (written < 0) return;
    length += size_t(written) < bufferSize - length ? size_t(written) : bufferSize - length - 1;
}

void DrawTextPass(HDC dc, const char* text, RECT rect, COLORREF colour) {
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text, -1, &rect, DT_NOCLIP);
}

}  // namespace

HFONT CreatePanelFont() {
    LOGFONTA font = {};
    font.lfHeight = 16;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpyA(font.lfFaceName, kPanelFaceName);
    return CreateFontIndirectA(&font);
}

void BuildStatusText(char* buffer, size_t bufferSize, const MotionState& state,
                     bool hasBackground) {
    if (bufferSize == 0) return;
    buffer[0] = '\0';
    size_t length = 0;
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        const char* marker = i == state.selectedParameter ? " >" : "  ";
        Append(buffer, bufferSize, length, "%s%s%4d", marker, state.motionParameters[i].label,
               int(DisplayValue(state, i)));
        if (i == SpeedY || i == FSpeedY) Append(buffer, bufferSize, length, "\n");
    }
    Append(buffer, bufferSize, length, "\nTarvenholm\n");
    if (!hasBackground) Append(buffer, bufferSize, length, "\nNot fount image.bmp file");
}

void DrawStatusPanel() {
    MotionState& s = g_motion;
    LPDIRECTDRAWSURFACE backBuffer = g_display.displayDevice.backBuffer;
    if (backBuffer == nullptr) return;
    HDC dc = nullptr;
    if (backBuffer->GetDC(&dc) != DD_OK || dc == nullptr) return;

    HGDIOBJ previousFont = SelectObject(dc, g_display.panelFont);
    char text[kStatusTextSize] = {};
    BuildStatusText(text, sizeof(text), s, g_display.backgroundSurface != nullptr);

    DrawTextPass(dc, text, kShadowRect, kShadowColour);
    RECT textRect = kShadowRect;
    textRect.left -= kTextOffset;
    textRect.top -= kTextOffset;
    DrawTextPass(dc, text, textRect, kTextColour);

    // The font is the program's for the whole run; only the selection is undone.
    SelectObject(dc, previousFont);
    backBuffer->ReleaseDC(dc);
}
