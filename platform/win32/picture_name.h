// SPDX-License-Identifier: MIT
// Win32 layer: which file LoadImageA reads for a name. The picture named on the command line stands
// in for "image.bmp". Otherwise a name with no file of its own is found with its case ignored, as
// file names are on the platform the program was written for.
#pragma once

#include <string>

// The picture to read wherever the program asks for "image.bmp"; null or empty goes back to
// image.bmp itself. Set by the command line before the program starts; cleared by
// PlatformResetState.
void PlatformSetPictureFile(const char* path);
// Begins reading the picture the program will show, the chosen one or image.bmp where a file has
// that very name, while the display, the window and the fonts open; LoadImageA takes that read
// when the file has not changed since (nothing else differs: the first frame follows the read).
void PlatformBeginPictureRead();

// The file to read for name: the chosen picture for "image.bmp" when there is one; else name
// itself when anything has that name; else the first entry of name's folder, in byte order,
// whose name equals name's last part with ASCII case ignored (reported once, as a
// ReportTopic::PictureName line); else name, which will not open.
std::string PlatformPictureFileFor(const char* name);
