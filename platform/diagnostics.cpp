// SPDX-License-Identifier: MIT
// The report lines of diagnostics.h: one remembered line per topic, the rest is the backend's;
// and the one descriptor every line to standard error is written through.
#include "platform/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/backend.h"
#include "platform/platform_state.h"

namespace {

// Empty while the topic has nothing outstanding; a report line never is.
struct ReportState {
    std::array<std::string, size_t(ReportTopic::Count)> lastReport;
};

PlatformRecord<ReportState> s_reports(PlatformResetOrder::Reports);

// Kept for the life of the process (a reset does not close it): -1 until kept. Read from signal
// handlers, hence lock-free.
std::atomic<int> s_standardError{-1};

}  // namespace

void PlatformKeepStandardError() {
    if (s_standardError.load() >= 0) return;
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept >= 0) s_standardError.store(kept);
}

size_t PlatformEscapeControls(const char* text, size_t length, char* out, size_t room) {
    size_t used = 0;
    const auto put = [&](unsigned char c) {
        if (used + 4 >= room) return false;
        out[used++] = '\\';
        out[used++] = char('0' + (c >> 6));
        out[used++] = char('0' + ((c >> 3) & 7));
        out[used++] = char('0' + (c & 7));
        return true;
    };
    for (size_t i = 0; i < length && room > 0; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < length &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            if (used + 8 >= room || !put(c) || !put(static_cast<unsigned char>(text[++i]))) break;
        } else if (c < 0x20 || c == 0x7F) {
            if (!put(c)) break;
        } else {
            if (used + 1 >= room) break;
            out[used++] = char(c);
        }
    }
    if (room > 0) out[used] = '\0';
    return used;
}

void PlatformErrorLine(const char* line) {
    char whole[4096];
    size_t given = std::strlen(line);
    if (given > 0 && line[given - 1] == '\n') --given;
    // The zero after the escaped text is where the line break goes.
    size_t length = PlatformEscapeControls(line, given, whole, sizeof whole);
    whole[length++] = '\n';
    const int kept = s_standardError.load(std::memory_order_relaxed);
    const int fd = kept >= 0 ? kept : STDERR_FILENO;
    for (size_t written = 0; written < length;) {
        const ssize_t n = write(fd, whole + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += size_t(n);
    }
}

void PlatformErrorText(const char* text) {
    while (*text) {
        const char* end = std::strchr(text, '\n');
        const std::string line(text, end ? size_t(end - text) : std::strlen(text));
        PlatformErrorLine(line.c_str());
        if (!end) break;
        text = end + 1;
    }
}

void PlatformReport(ReportTopic topic, const std::string& text) {
    std::string line = "brisvane: " + text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::string& last = s_reports->lastReport[size_t(topic)];
    if (last == line) return;
    last = line;
    BackendReport(line.c_str());
}

void PlatformReportResolved(ReportTopic topic) { s_reports->lastReport[size_t(topic)].clear(); }
