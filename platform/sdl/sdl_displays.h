// SPDX-License-Identifier: MIT
// The display the program is put on (--display): its index for the SDL backend, and where a
// window must be created for SDL to place it there.
#pragma once

// SDL's index of the chosen display; 0, the primary one, unless chosen.
int SdlChosenDisplay();

// Where to create a window of width x height so that SDL puts it on the chosen display.
void SdlWindowPlaceOnChosenDisplay(int width, int height, int* x, int* y);
