// SPDX-License-Identifier: MIT
// One-line reports on standard error, "brisvane: TEXT", for what the screen cannot say: why a
// picture was refused, why the display cannot be used or was lost. The program's behaviour on
// the screen is the same with or without them. Written through the backend's BackendReport,
// which for a real display is the one way to standard error below.
#pragma once

#include <cstddef>
#include <string>

// Keeps a descriptor of standard error as it is now, once: every line the program writes there
// goes through it, so a capture of a library's lines (stderr_capture.h), which points fd 2
// elsewhere for a while, cannot take the program's own lines with it. Called at start-up.
void PlatformKeepStandardError();
// The one way to standard error: line and its line break in one write() to the kept descriptor
// (to fd 2 before one is kept), a line break already at its end not doubled, its control
// characters escaped (PlatformEscapeControls); at most 4 KiB of it. Async-signal-safe, so a
// signal handler and the lost-display end use it too.
void PlatformErrorLine(const char* line);
// Text of several lines, each through PlatformErrorLine.
void PlatformErrorText(const char* text);

// Copies length bytes of text to out with every control character, DEL and the C1 controls
// (as UTF-8 spells them) written as a backslash and three octal digits, as ls -b writes them
// ("\033"), so that a file's name or any other text from outside cannot drive a terminal.
// Writes at most room - 1 bytes, never a part of an escape, and a terminating zero; returns the
// bytes written before it. Async-signal-safe.
size_t PlatformEscapeControls(const char* text, size_t length, char* out, size_t room);

// What a report is about. Each topic remembers its last report, so a cause that stays (a
// missing picture looked for at every focus change) is reported once, not once per look.
enum class ReportTopic {
    Picture,      // the picture file and why it could not be read
    PictureName,  // the file taken for a picture's name in another case
    Display,      // the display and the failures the program tells the user about
    FrameLog,     // the frame log (BRISVANE_FRAME_LOG): why it cannot be written, or only in part
    Count,
};

// Reports text as one line (a line break in it becomes a space), unless the topic's last report
// said exactly the same.
void PlatformReport(ReportTopic topic, const std::string& text);
// The topic's cause has gone (the picture was read): its next report is written even if it
// repeats the last one.
void PlatformReportResolved(ReportTopic topic);
