// SPDX-License-Identifier: MIT
// The Windows program's picture argument: brisvane.exe [PICTURE], as on Linux. Built into the
// Windows executable only, against the system's own headers.
#pragma once

// Takes the picture named on WinMain's command line (command_line.h), which LoadImageA then
// reads wherever the program asks for image.bmp (BrisvaneLoadImageA in platform/win32.h).
// Returns 0 to go on; 2, after a message box saying why, when the line names more than one
// picture or a folder. An empty line changes nothing.
int TakePictureArgument(const char* commandLine);
