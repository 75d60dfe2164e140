// SPDX-License-Identifier: MIT
// A library's own lines on standard error (Xlib's refusal, Fontconfig's complaints) caught in
// memory while one call runs, so that the program can say them in its own words, or not at all.
// The program's own lines go through the descriptor kept at start-up (diagnostics.h), which a
// capture leaves alone, so they still reach standard error meanwhile. POSIX only.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// Standard error going into memory for as long as it lives; it is put back however the scope
// is left, an exception included. Where the memory cannot be had, nothing is caught.
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        kept_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        caught_ = kept_ >= 0 ? memfd_create("brisvane-stderr", MFD_CLOEXEC) : -1;
        if (caught_ >= 0) {
            dup2(caught_, STDERR_FILENO);
        }
    }
    ~StandardErrorCapture() {
        if (caught_ >= 0) {
            dup2(kept_, STDERR_FILENO);
            close(caught_);
        }
        if (kept_ >= 0) close(kept_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // What has been written there so far (up to 4 KiB).
    std::string Caught() const {
        if (caught_ < 0) return "";
        char text[4096];
        const ssize_t length = pread(caught_, text, sizeof text, 0);
        return std::string(text, size_t(std::max<ssize_t>(length, 0)));
    }

private:
    int kept_ = -1;    // standard error as it was
    int caught_ = -1;  // the memory it goes into meanwhile
};

// Runs run() with standard error going into memory and returns what was written there (up to
// 4 KiB). Where the memory cannot be had, run() writes to standard error as usual.
template <typename Run>
std::string CaptureStandardError(Run&& run) {
    StandardErrorCapture capture;
    run();
    return capture.Caught();
}

// The first line of text that is not blank, without its line break.
inline std::string FirstLineOf(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
}
