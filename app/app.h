// SPDX-License-Identifier: MIT
// The application shell and the frame cycle: the window procedure, the screen-size refresh,
// one pass of the picture and its presentation. WinMain itself is declared by the platform.
#pragma once

#include "platform/win32.h"

// The window procedure of the program's one window.
LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Re-reads the screen size into ScreenSize, the width raised to the next multiple of 4.
void RefreshScreenSize();

// One pass: clear, wrap, compose, panel, present, advance. Does nothing without a back buffer.
// The pass lasts at least one refresh of the display, even where the flip does not wait.
void RunFrame();
