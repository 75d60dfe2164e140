// SPDX-License-Identifier: MIT
// The Windows Imaging Component's read of a picture file, run on a worker thread while the
// window's thread goes on answering its messages, so that Escape, a close or the quit message
// ends the program during a long read. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Begins watching this thread's messages for the program's end (a close or the quit message),
// so that no read begins after it and a read under way is given up.
void WatchForTheEnd();

// The first frame of file as a top-down 24-bit DIB section, its size from WIC checked against
// the picture limits before a pixel is decoded, the pixels decoded in bands straight into the
// section. Null with the reason on refusal, or with *ended set and no reason when the program
// is ending or is asked to end during the read; a request seen then is put back in the queue
// for the main loop.
HBITMAP ReadWithWic(const std::wstring& file, uint64_t fileBytes, std::string* reason, bool* ended);
