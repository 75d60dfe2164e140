// SPDX-License-Identifier: MIT
// The Windows program's picture argument: brisvane.exe [PICTURE], as on Linux. Built into the
// Windows executable only, against the system's own headers.
#pragma once

#include <string>
#include <vector>

// Takes the picture named among the command line's arguments (command_line.h), which LoadImageA
// then reads wherever the program asks for image.bmp (BrisvaneLoadImageA in platform/win32.h).
// Returns 0 to go on; 2, after a message box saying why, when they name more than one picture
// or a folder. No arguments change nothing.
int TakePictureArgument(const std::vector<std::wstring>& arguments);
