// SPDX-License-Identifier: MIT
// The display the program is put on (--display): its index for SDL's video, and where a
// window must be created for SDL to place it there.
#pragma once

#include <vector>

#include "platform/backend.h"

// The displays SDL lists, in its order, the primary one first; SDL's video must be up.
std::vector<BackendDisplay> SdlListDisplays();
// From now on the window goes on display `index` of that list.
void SdlChooseDisplay(int index);

// SDL's index of the chosen display; 0, the primary one, unless chosen.
int SdlChosenDisplay();

struct SDL_Window;

// Where to create a window of width x height so that SDL puts it on the chosen display.
void SdlWindowPlaceOnChosenDisplay(int width, int height, int* x, int* y);

// Once the window is full screen there, moves it to the chosen display's top-left corner where
// no window manager does (the X11 window is moved; SDL keeps it on the same display).
void SdlMoveToChosenDisplayOrigin(SDL_Window* window);
