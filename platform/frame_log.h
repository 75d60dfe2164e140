// SPDX-License-Identifier: MIT
// The frame log that BRISVANE_FRAME_LOG asks for: its one writer, used by every presenter of
// the SDL backend and by bench/present_loop, and its reader for the C++ tests (the Python one
// is tests/support/frame_log.py). Standard C and C++ only.
//
// The format, one line each:
//   "# " and a note            how the frames are shown from here on ("X Present, ...",
//                              "window surface, timer-paced: why")
//   OUT MSC MODE UST [key K]   one frame: the monotonic time in microseconds it went out, the
//                              refresh (media stream counter) it landed on, how it was shown
//                              (Copy, Flip, Skip when a later frame replaced it first, Timer
//                              on a path without a refresh count, where MSC and UST are "-",
//                              Callback likewise where only Wayland frame callbacks pace it),
//                              the display's time of that refresh in microseconds, and "key"
//                              with the monotonic time a key press came in before it was drawn
//   "# " and a digit ...       the closing line, once, when the program ends:
//     # 3600 frames over 60.00 s at 165.01 Hz measured: 3597 on the refresh after the one
//     before (99.92 %), 3 late (most 2 refreshes), 0 skipped
#pragma once

#include <string>
#include <vector>

enum class FrameLogMode { Copy, Flip, Skip, Timer, Callback };

struct FrameLogFrame {
    long long outUs = 0;  // CLOCK_MONOTONIC, microseconds: when the frame was handed over
    long long msc = -1;   // the refresh it landed on; -1 on a path without a refresh count
    long long ust = -1;   // the display's time of that refresh, microseconds; -1 when none
    FrameLogMode mode = FrameLogMode::Timer;
    long long keyUs = 0;  // when a key press came in before the frame was drawn; 0 for none
};

// Says how the frames are shown from now on (printf-style, one line). The log itself is opened
// at the first frame; the last note given before then is its first line.
void FrameLogNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends one frame. The first call opens the file BRISVANE_FRAME_LOG names (appended to, each
// line written whole as it comes, "-" for standard output); without the variable, or when the
// file cannot be opened, nothing is written, then or later.
void FrameLogWrite(const FrameLogFrame& frame);

// The interval a path without a refresh count paces its frames to, for the closing line: its
// frames are judged against it. The rate the display reports, re-read when it changes.
void FrameLogPacedTo(long long intervalNs);

// Appends the closing line, which sums up the frames written (also to standard error when the
// log is standard output), and closes the log. Runs by itself when the process exits normally;
// nothing is written after it.
void FrameLogClose();

// ---- Reading ---------------------------------------------------------------------------------

struct FrameLogContents {
    std::vector<std::string> notes;     // the notes, without their "# "
    std::vector<FrameLogFrame> frames;  // in the order written
    std::string closing;                // the closing line without its "# "; empty before it
};

// Reads a frame log; a line that is not in the format is left out. False when the file cannot
// be opened.
bool FrameLogRead(const char* path, FrameLogContents* contents);
