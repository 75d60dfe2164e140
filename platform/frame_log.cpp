// SPDX-License-Identifier: MIT
// The frame log's writer and reader (see frame_log.h): the format is written here and read
// back here for the C++ tests; tests/support/frame_log.py reads it for the Python ones.
#include "platform/frame_log.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/diagnostics.h"

namespace {

// What the closing line sums up, gathered frame by frame.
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
};

struct FrameLog {
    bool checked = false;        // BRISVANE_FRAME_LOG was read
    bool closed = false;         // the closing line is out: nothing more is written
    bool open = false;           // a log was asked for and can be written, now or once read
    const char* path = nullptr;  // as BRISVANE_FRAME_LOG names it; "-" is standard output
    int fd = -1;                 // where lines go; -1 while a pipe has no reader
    long long reopenAtNs = 0;    // when a pipe without a reader is opened again
    bool droppingSaid = false;   // standard error has heard that lines are being dropped
    char note[200] = "";         // the last note, written first when the log opens
    FrameLogTally tally;
};

FrameLog s_frameLog;

// How often a pipe that had no reader is opened again while the program runs.
constexpr long long kReopenNs = 1000000000LL;

long long FrameLogNowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Says, once in a run, that lines are being dropped and why.
void FrameLogSayDropping(const char* why) {
    if (!s_frameLog.droppingSaid) {
        s_frameLog.droppingSaid = true;
        PlatformReport(ReportTopic::FrameLog, std::string("the frame log ") + s_frameLog.path +
                                                  " " + why + ": its lines are dropped meanwhile");
    }
}

// Opens the log without waiting: a named pipe without a reader is not waited for (it is tried
// again later), and anything that cannot be opened at all is said once and given up.
void FrameLogOpenFile() {
    FrameLog& log = s_frameLog;
    log.fd = open(log.path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (log.fd >= 0) {
        return;
    }
    if (errno == ENXIO) {  // a pipe nobody reads
        log.reopenAtNs = FrameLogNowNs() + kReopenNs;
        FrameLogSayDropping("is a pipe with no reader");
        return;
    }
    log.open = false;
    PlatformReport(ReportTopic::FrameLog, std::string("cannot open the frame log ") + log.path +
                                              ": " + std::strerror(errno));
}

// Every line goes out here, whole, or not at all: the frame loop never waits for the log.
void FrameLogPutLine(const char* text) {
    FrameLog& log = s_frameLog;
    if (log.fd < 0 && log.open && FrameLogNowNs() >= log.reopenAtNs) {
        FrameLogOpenFile();
    }
    if (log.fd < 0) {
        return;
    }
    char line[400];
    const int length = std::snprintf(line, sizeof line, "%s\n", text);
    // A pipe that polls writable has room for a line this short, which then goes in whole.
    pollfd ready = {log.fd, POLLOUT, 0};
    const bool room = poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT);
    const ssize_t written =
        room ? write(log.fd, line, size_t(std::clamp(length, 0, int(sizeof line) - 1))) : -1;
    if (written >= 0) {
        return;
    }
    const int error = room ? errno : EAGAIN;
    if (ready.revents & (POLLERR | POLLHUP) || error == EPIPE) {  // the reader went away
        if (log.fd != STDOUT_FILENO) {
            close(log.fd);
            log.fd = -1;
            log.reopenAtNs = FrameLogNowNs() + kReopenNs;
        }
        FrameLogSayDropping("lost its reader");
    } else if (error == EAGAIN || error == EWOULDBLOCK) {  // only a pipe or socket fills up
        FrameLogSayDropping("is full (its reader does not keep up)");
    } else {  // a full device or disk, an I/O error: the file itself refuses
        FrameLogSayDropping((std::string("cannot be written (") + std::strerror(error) + ")").c_str());
    }
}

bool FrameLogOpen() {
    FrameLog& log = s_frameLog;
    if (log.checked || log.closed) {
        return log.open;
    }
    log.checked = true;
    log.path = std::getenv("BRISVANE_FRAME_LOG");
    if (!log.path || !*log.path) {
        return false;
    }
    log.open = true;
    if (std::strcmp(log.path, "-") == 0) {
        log.fd = STDOUT_FILENO;
    } else {
        FrameLogOpenFile();
    }
    if (!log.open) {
        return false;
    }
    std::atexit(FrameLogClose);
    if (log.note[0]) {
        char line[sizeof log.note + 4];
        std::snprintf(line, sizeof line, "# %.199s", log.note);
        FrameLogPutLine(line);
    }
    return true;
}

const char* FrameLogModeName(FrameLogMode mode) {
    switch (mode) {
    case FrameLogMode::Copy: return "Copy";
    case FrameLogMode::Flip: return "Flip";
    case FrameLogMode::Skip: return "Skip";
    case FrameLogMode::Timer: return "Timer";
    case FrameLogMode::Callback: return "Callback";
    }
    return "Timer";
}

void FrameLogCountStep(long long refreshes) {
    FrameLogTally& tally = s_frameLog.tally;
    if (refreshes <= 1) {
        ++tally.onTime;
    } else {
        ++tally.late;
        tally.mostRefreshes = refreshes > tally.mostRefreshes ? refreshes : tally.mostRefreshes;
    }
}

void FrameLogCount(const FrameLogFrame& frame) {
    FrameLogTally& tally = s_frameLog.tally;
    if (tally.frames++ == 0) {
        tally.firstOutUs = frame.outUs;
    }
    tally.lastOutUs = frame.outUs;
    if (frame.mode == FrameLogMode::Skip) {
        ++tally.skipped;
    } else if (frame.msc >= 0) {
        if (tally.lastMsc < 0 || frame.msc < tally.lastMsc) {  // the first, or a new clock
            ++tally.onTime;
            tally.firstMsc = frame.msc;
            tally.firstUst = frame.ust;
        } else if (frame.msc == tally.lastMsc) {
            ++tally.skipped;  // only one of two frames on one refresh was seen
        } else {
            FrameLogCountStep(frame.msc - tally.lastMsc);
        }
        tally.lastMsc = frame.msc;
        tally.lastUst = frame.ust;
    } else {
        const long long stepUs = frame.outUs - tally.lastTimerOutUs;
        const long long pacedUs = tally.pacedNs / 1000;
        const bool first = tally.lastTimerOutUs == 0;
        FrameLogCountStep(first || pacedUs <= 0 ? 1 : (stepUs + pacedUs / 2) / pacedUs);
        tally.lastTimerOutUs = frame.outUs;
    }
}

}  // namespace

void FrameLogNote(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(s_frameLog.note, sizeof s_frameLog.note, format, arguments);
    va_end(arguments);
    if (s_frameLog.open && !s_frameLog.closed) {
        char line[sizeof s_frameLog.note + 4];
        std::snprintf(line, sizeof line, "# %s", s_frameLog.note);
        FrameLogPutLine(line);
    }
}

void FrameLogWrite(const FrameLogFrame& frame) {
    if (!FrameLogOpen()) {
        return;
    }
    FrameLogCount(frame);
    char line[160];
    int length = 0;
    if (frame.msc >= 0) {
        length = std::snprintf(line, sizeof line, "%lld %lld %s %lld", frame.outUs, frame.msc,
                               FrameLogModeName(frame.mode), frame.ust);
    } else {
        length = std::snprintf(line, sizeof line, "%lld - %s -", frame.outUs,
                               FrameLogModeName(frame.mode));
    }
    if (frame.keyUs) {
        std::snprintf(line + length, sizeof line - size_t(length), " key %lld", frame.keyUs);
    }
    FrameLogPutLine(line);
}

void FrameLogPacedTo(long long intervalNs) { s_frameLog.tally.pacedNs = intervalNs; }

void FrameLogClose() {
    if (!s_frameLog.open || s_frameLog.closed) {
        s_frameLog.closed = true;
        return;
    }
    s_frameLog.closed = true;
    const FrameLogTally& tally = s_frameLog.tally;
    char rate[64] = "";
    if (tally.firstMsc >= 0 && tally.lastMsc > tally.firstMsc && tally.lastUst > tally.firstUst) {
        std::snprintf(
            rate, sizeof rate, " at %.2f Hz measured",
            double(tally.lastMsc - tally.firstMsc) * 1e6 / double(tally.lastUst - tally.firstUst));
    } else if (tally.pacedNs > 0) {
        std::snprintf(rate, sizeof rate, " at %.2f Hz reported", 1e9 / double(tally.pacedNs));
    }
    char late[64] = "";
    if (tally.late > 0) {
        std::snprintf(late, sizeof late, " (most %lld refreshes)", tally.mostRefreshes);
    }
    char line[320];
    std::snprintf(line, sizeof line,
                  "# %lld frame%s over %.2f s%s: %lld on the refresh after the one before "
                  "(%.2f %%), %lld late%s, %lld skipped",
                  tally.frames, tally.frames == 1 ? "" : "s",
                  double(tally.lastOutUs - tally.firstOutUs) / 1e6, rate, tally.onTime,
                  tally.frames ? 100.0 * double(tally.onTime) / double(tally.frames) : 0.0,
                  tally.late, late, tally.skipped);
    FrameLogPutLine(line);
    if (s_frameLog.fd == STDOUT_FILENO) {
        std::fprintf(stderr, "%s\n", line);
    } else if (s_frameLog.fd >= 0) {
        close(s_frameLog.fd);
    }
    s_frameLog.fd = -1;
    s_frameLog.open = false;
}

bool FrameLogRead(const char* path, FrameLogContents* contents) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        return false;
    }
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == '#') {
            const char* text = line[1] == ' ' ? line + 2 : line + 1;
            if (std::isdigit(static_cast<unsigned char>(text[0]))) {
                contents->closing = text;
            } else {
                contents->notes.push_back(text);
            }
            continue;
        }
        FrameLogFrame frame;
        char msc[32], mode[16], ust[32], key[8] = "";
        long long keyUs = 0;
        const int fields = std::sscanf(line, "%lld %31s %15s %31s %7s %lld", &frame.outUs, msc,
                                       mode, ust, key, &keyUs);
        if (fields < 4) {
            continue;
        }
        const FrameLogMode modes[] = {FrameLogMode::Copy, FrameLogMode::Flip, FrameLogMode::Skip,
                                      FrameLogMode::Timer, FrameLogMode::Callback};
        bool known = false;
        for (FrameLogMode candidate : modes) {
            if (std::strcmp(mode, FrameLogModeName(candidate)) == 0) {
                frame.mode = candidate;
                known = true;
            }
        }
        if (!known) {
            continue;
        }
        frame.msc = std::strcmp(msc, "-") == 0 ? -1 : std::atoll(msc);
        frame.ust = std::strcmp(ust, "-") == 0 ? -1 : std::atoll(ust);
        frame.keyUs = fields == 6 && std::strcmp(key, "key") == 0 ? keyUs : 0;
        contents->frames.push_back(frame);
    }
    std::fclose(file);
    return true;
}
