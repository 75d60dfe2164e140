// SPDX-License-Identifier: MIT
// Frame half: the one end of the process when its display is lost (the X server or the Wayland
// compositor gone, the connection closed): one report line on standard error, "brisvane: ...", and
// exit status 1, with nothing returned into the display's library. The frame log gets its closing
// line first (FrameLogCloseAtOnce), with the report line as its cause. POSIX only.
#pragma once

// Keeps what the end needs, once: standard error (PlatformKeepStandardError; a message box
// silences fd 2 while it is open) and which process this is. Called when a display connection
// is made.
void DisplayLossPrepare();

// Returns only to the first caller in the process that made the connection, which then ends
// it: a later caller (another thread that found the loss too) waits for that end, and a forked
// copy (SDL shows message boxes from one) ends at once, quietly. Async-signal-safe.
void DisplayLossClaim();

// Closes the frame log with line as the cause, writes line (whole, without its line break) as
// the report line and ends the process with status 1. Async-signal-safe; call
// DisplayLossClaim first.
[[noreturn]] void DisplayLossEnd(const char* line);
