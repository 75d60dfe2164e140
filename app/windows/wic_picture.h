// SPDX-License-Identifier: MIT
// The Windows Imaging Component's read of a picture file, run on a worker thread while the
// window's thread goes on answering its messages, so that Escape, a close or the quit message
// ends the program during a long read. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// A DIB header for a top-down section.
struct SectionInfo {
    BITMAPINFOHEADER header;
};

// The pixels of a picture read through WIC, in memory of their own that DIB sections can be
// made over, so that the window shown again gets the same picture without a second read.
struct WicPixels {
    HANDLE memory = nullptr;  // a mapping of the paging file's; null when none is kept
    SectionInfo info = {};
};

// A new DIB section over kept pixels, which the caller deletes as any bitmap; null on failure.
HBITMAP SectionOver(const WicPixels& pixels);
// Gives the kept pixels' memory back (sections made over them keep it until they are deleted).
void ReleasePixels(WicPixels* pixels);

// Begins watching this thread's messages for the program's end (a close or the quit message),
// so that no read begins after it and a read under way is given up.
void WatchForTheEnd();

// Whether the program is to end (WatchForTheEnd): nothing is to be read or shown any more.
bool ProgramEnding();

// The first frame of file as a top-down 32-bit DIB section, its size from
// WIC checked against the picture limits before a pixel is decoded, the pixels decoded in bands
// straight into the section, whose memory *pixels then holds too. Null with the reason on
// refusal, or with *ended set and no reason when the program is ending or is asked to end during
// the read; a request seen then is put back in the queue for the main loop.
HBITMAP ReadWithWic(const std::wstring& file, uint64_t fileBytes, WicPixels* pixels,
                    std::string* reason, bool* ended);
