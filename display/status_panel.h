// SPDX-License-Identifier: MIT
// The status panel: the four motion parameters, the selection marker, the credit line and the
// missing-image warning, in red with a black shadow over the top-left of the back buffer.
#pragma once

#include <cstddef>

#include "motion/motion.h"
#include "platform/win32.h"

// Size of the buffer the panel's text is built in each frame.
constexpr size_t kStatusTextSize = 1024;

// The 16-pixel bold Shift-JIS font the panel is drawn in; created once, never deleted.
HFONT CreatePanelFont();

// Writes the panel's text for the state into buffer (zero-terminated, never beyond
// bufferSize). hasBackground tells whether a background surface exists. Pure.
void BuildStatusText(char* buffer, size_t bufferSize, const MotionState& state, bool hasBackground);

// Draws the panel into the back buffer; skipped for the frame when it gives no device context.
void DrawStatusPanel();
