// SPDX-License-Identifier: MIT
// The frame half's frame log that BRISVANE_FRAME_LOG asks for: its one writer, used by every
// presenter (X Present, Wayland's, the window surface) and by the benchmarks; its one reader is
// tests/support/frame_log.py. Standard C and C++ only.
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
//     and, after "; ", what the counts cannot see or where they come from, where that applies
//
// Refreshes are counted by the display's frame counter (MSC) where its steps agree with the
// times it gives (UST) and the refresh interval it reports; a step where they disagree is
// counted from the times (a compositor may number its own frames rather than the output's
// refreshes), and once they disagree often a note says so. Where the display numbers no
// refreshes at all (a sequence of 0 with the refresh, as weston's outputs send) they are
// numbered from the times, and those numbers are the log's MSC. Either way the closing line's
// rate is then the refresh the display reports.
#pragma once

#include <string>
#include <vector>

enum class FrameLogMode { Copy, Flip, Skip, Timer, Callback };

struct FrameLogFrame {
    long long outUs = 0;  // CLOCK_MONOTONIC, microseconds: when the frame was handed over
    long long msc = -1;   // the refresh it landed on; -1 on a path without a refresh count
    long long ust = -1;   // the display's time of that refresh, microseconds; -1 when none
    FrameLogMode mode = FrameLogMode::Timer;
    long long keyUs = 0;      // when a key press came in before the frame was drawn; 0 for none
    long long refreshNs = 0;  // the refresh interval the display gave with it; 0 when none
                              // (not written to the log: it checks the MSC against the UST)
};

// Opens the file BRISVANE_FRAME_LOG names (appended to, each line written whole as it comes or
// not at all, "-" for standard output), at start-up, so that a run that ends before its first
// frame still leaves its closing line; without the variable, or when the file cannot be opened,
// nothing is written, then or later. The first frame opens it where this was not called.
void FrameLogStart();

// Says how the frames are shown from now on (printf-style, one line). Until the first frame only
// the last note is kept; it is written before that frame, or before the closing line.
void FrameLogNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends one frame.
void FrameLogWrite(const FrameLogFrame& frame);

// The interval a path without a refresh count paces its frames to, for the closing line: its
// frames are judged against it. The rate the display reports, re-read when it changes.
void FrameLogPacedTo(long long intervalNs);

// A caveat the closing line ends with, for what the counts cannot see ("refreshes are
// Xwayland's clock: ..."); the presenter that knows it sets it, empty clears it.
void FrameLogCaveat(const char* text);

// Appends the closing line, which sums up the frames written (also to standard error when the
// log is standard output), and closes the log. Runs by itself when the process exits normally;
// nothing is written after it.
void FrameLogClose();

// Closes the log for an end that cannot run the orderly close (the display lost, a signal
// while a message box is up): a note "# " cause, then the closing line of the frames written
// so far, and nothing after. write() only, so that a signal handler or another thread may
// call it; it does nothing once the log is closed, or where it was never opened.
void FrameLogCloseAtOnce(const char* cause);

// ---- Counting, for the closing line (pure: the tests feed it frames) -------------------------

struct FrameLogTally {
    long long frames = 0;
    long long onTime = 0;         // on the refresh after the one before (the first frame too)
    long long late = 0;           // on a later refresh than that
    long long mostRefreshes = 0;  // the longest step of a late frame, in refreshes
    long long skipped = 0;        // never seen: replaced first, or sharing a refresh
    long long firstOutUs = 0, lastOutUs = 0;
    long long firstMsc = -1, firstUst = 0;  // frames with a refresh count, for the rate
    long long lastMsc = -1, lastUst = 0;
    long long lastTimerOutUs = 0;  // the last frame of a path without a refresh count
    long long pacedNs = 0;         // what such a path paces to
    // The MSC checked against the UST and the reported refresh, step by step.
    long long checkedSteps = 0, disagreeingSteps = 0;
    bool countedFromTimes = false;   // the MSC disagreed often with the UST
    bool numberedFromTimes = false;  // the display gave no MSC: the log numbers its refreshes
    long long refreshNs = 0;         // the last the display reported with a frame
    long long lastMscStep = 0;       // the last disagreeing step: the MSC's, and the UST's
    double lastTimedStep = 0;        // in refreshes, for the note
    std::string caveat;              // FrameLogCaveat's
};

// Counts one frame; a frame whose display numbers no refreshes (msc 0 with a refresh) gets its
// msc from its time here. True for the one frame at which the MSC is found to disagree with
// the UST often enough that refreshes are counted from the times (tally.countedFromTimes).
bool FrameLogTallyFrame(FrameLogTally& tally, FrameLogFrame* frame);

// The closing line for the tally, without its "# ".
std::string FrameLogClosingText(const FrameLogTally& tally);
