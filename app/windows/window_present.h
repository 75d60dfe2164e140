// SPDX-License-Identifier: MIT
// How a screensaver's preview shows its frames: the back buffer copied with GDI into the
// program's child window of the preview window. Windows only.
#pragma once

// Copies the back buffer (g_display) into the display's window at ScreenSize. Does nothing
// before there is a back buffer or where the window gives no device context.
void PresentToWindow();
