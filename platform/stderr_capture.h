// SPDX-License-Identifier: MIT
// A library's own lines on standard error (Xlib's refusal, Fontconfig's complaints) caught in
// memory while one call runs, so that the program can say them in its own words, or not at all.
// POSIX only.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// Runs run() with standard error going into memory and returns what was written there (up to
// 4 KiB). Where the memory cannot be had, run() writes to standard error as usual.
template <typename Run>
std::string CaptureStandardError(Run&& run) {
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int caught = kept >= 0 ? memfd_create("brisvane-stderr", MFD_CLOEXEC) : -1;
    if (caught < 0) {
        if (kept >= 0) close(kept);
        run();
        return "";
    }
    dup2(caught, STDERR_FILENO);
    run();
    dup2(kept, STDERR_FILENO);
    close(kept);
    char text[4096];
    const ssize_t length = pread(caught, text, sizeof text, 0);
    close(caught);
    return std::string(text, size_t(std::max<ssize_t>(length, 0)));
}

// The first line of text that is not blank, without its line break.
inline std::string FirstLineOf(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
}
