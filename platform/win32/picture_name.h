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

// The file to read for name: the chosen picture for "image.bmp" when there is one; else name
// itself when anything has that name; else the first entry of name's folder, in byte order,
// whose name equals name's last part with ASCII case ignored (reported once, as a
// ReportTopic::PictureName line); else name, which will not open.
std::string PlatformPictureFileFor(const char* name);
