// SPDX-License-Identifier: MIT
// Frame half: the frame log's writer (see frame_log.h); tests/support/frame_log.py reads what it
// writes.
#include "platform/frames/frame_log.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/diagnostics.h"
#include "platform/platform_state.h"

namespace {

struct FrameLog {
    bool checked = false;        // BRISVANE_FRAME_LOG was read
    bool closed = false;         // the closing line is out: nothing more is written
    bool open = false;           // a log was asked for and can be written, now or once read
    const char* path = nullptr;  // as BRISVANE_FRAME_LOG names it; "-" is standard output
    int fd = -1;                 // where lines go; -1 while a pipe has no reader
    long long reopenAtNs = 0;    // when a pipe without a reader is opened again
    bool droppingSaid = false;   // standard error has heard that lines are being dropped
    bool begun = false;          // the first frame is written; notes go out as they come
    char note[200] = "";         // the last note, written before the first frame
    FrameLogTally tally;
};

// The closing line made ahead, after each frame, for FrameLogCloseAtOnce, which can only
// write: two copies, the one not being made is whole. Lock-free and outside the record, as a
// signal handler reads it; the record's reset makes it afresh.
struct FrameLogPreparedEnd {
    char line[2][480] = {};
    std::atomic<int> whole{-1};      // the copy to write; -1 before the first frame
    std::atomic<bool> taken{false};  // the closing line is out, or being written
};

FrameLogPreparedEnd s_preparedEnd;

// A log still open is closed without its closing line (only the tests reset).
void ForgetFrameLog(FrameLog& log) {
    if (log.fd > STDERR_FILENO) close(log.fd);
    s_preparedEnd.whole.store(-1);
    s_preparedEnd.taken.store(false);
}

PlatformRecord<FrameLog> s_frameLog(PlatformResetOrder::Reports, ForgetFrameLog);

void FrameLogPrepareEnd();

// How often a pipe that had no reader is opened again while the program runs.
constexpr long long kReopenNs = 1000000000LL;

long long FrameLogNowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Says, once in a run, that lines are being dropped and why.
void FrameLogSayDropping(const char* why) {
    if (!s_frameLog->droppingSaid) {
        s_frameLog->droppingSaid = true;
        PlatformReport(ReportTopic::FrameLog, std::string("the frame log ") + s_frameLog->path +
                                                  " " + why + ": its lines are dropped meanwhile");
    }
}

// Opens the log without waiting: a named pipe without a reader is not waited for (it is tried
// again later), and anything that cannot be opened at all is said once and given up.
void FrameLogOpenFile() {
    FrameLog& log = *s_frameLog;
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

// Writes the line whole, or takes back what a short write left of it (a disk that filled up in
// the middle), so that the next line never runs on from a piece of this one; returns the
// error, 0 once the line is in.
int FrameLogWriteWhole(int fd, const char* line, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, line + done, length - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : ENOSPC;
        const off_t end = done > 0 ? lseek(fd, 0, SEEK_END) : -1;
        if (end >= off_t(done) && ftruncate(fd, end - off_t(done)) != 0) {
            // A file that cannot be cut back keeps the piece; nothing more can be done.
        }
        return error;
    }
    return 0;
}

// Every line goes out here, whole, or not at all, its control characters escaped as on
// standard error: the frame loop never waits for the log.
void FrameLogPutLine(const char* text) {
    FrameLog& log = *s_frameLog;
    if (log.fd < 0 && log.open && FrameLogNowNs() >= log.reopenAtNs) {
        FrameLogOpenFile();
    }
    if (log.fd < 0) {
        return;
    }
    char line[400];
    size_t length = PlatformEscapeControls(text, std::strlen(text), line, sizeof line);
    line[length++] = '\n';
    // A pipe that polls writable has room for a line this short, which then goes in whole.
    pollfd ready = {log.fd, POLLOUT, 0};
    const bool room = poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT);
    const int error = room ? FrameLogWriteWhole(log.fd, line, length) : EAGAIN;
    if (error == 0) {
        return;
    }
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
        FrameLogSayDropping(
            (std::string("cannot be written (") + std::strerror(error) + ")").c_str());
    }
}

// The note held back for the first frame, before it.
void FrameLogPutHeldNote() {
    FrameLog& log = *s_frameLog;
    log.begun = true;
    if (log.note[0]) {
        char line[sizeof log.note + 4];
        std::snprintf(line, sizeof line, "# %.199s", log.note);
        FrameLogPutLine(line);
    }
}

bool FrameLogOpen() {
    FrameLog& log = *s_frameLog;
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
    FrameLogPrepareEnd();  // an end before the first frame still has its closing line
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

// Steps of the MSC that disagree with the UST, and the share of the steps checked they must
// be, before refreshes are counted from the times for good: a counter of the output's
// refreshes agrees with its own times but for a rare late report, while one of a compositor's
// own frames disagrees at every frame it drops (mutter's: one step in eight at 60 Hz).
constexpr long long kDisagreeingSteps = 6;
constexpr long long kDisagreeingShare = 100;  // one step in this many

void FrameLogCountStep(FrameLogTally& tally, long long refreshes) {
    if (refreshes <= 0) {
        ++tally.skipped;  // only one of two frames on one refresh was seen
    } else if (refreshes == 1) {
        ++tally.onTime;
    } else {
        ++tally.late;
        tally.mostRefreshes = std::max(refreshes, tally.mostRefreshes);
    }
}

// The refreshes from the frame before to this one, by the MSC where it agrees with the UST and
// the refresh, else by the UST; true (once) when the disagreements are now too many.
bool FrameLogCheckedStep(FrameLogTally& tally, const FrameLogFrame& frame, long long* step) {
    const long long mscStep = frame.msc - tally.lastMsc;
    *step = mscStep;
    if (frame.refreshNs <= 0 || frame.ust < 0 || tally.lastUst < 0 || frame.ust < tally.lastUst) {
        return false;
    }
    const long long ustNs = (frame.ust - tally.lastUst) * 1000;
    const long long timed = (ustNs + frame.refreshNs / 2) / frame.refreshNs;
    ++tally.checkedSteps;
    if (timed == mscStep) {
        return false;
    }
    *step = timed;
    ++tally.disagreeingSteps;
    tally.lastMscStep = mscStep;
    tally.lastTimedStep = double(ustNs) / double(frame.refreshNs);
    if (tally.countedFromTimes || tally.disagreeingSteps < kDisagreeingSteps ||
        tally.disagreeingSteps * kDisagreeingShare < tally.checkedSteps) {
        return false;
    }
    tally.countedFromTimes = true;
    return true;
}

// The refresh a frame of a display that numbers none landed on: the first by its time, each
// later one the refreshes its time is after the frame before's.
long long FrameLogNumberRefresh(const FrameLogTally& tally, const FrameLogFrame& frame) {
    const long long ustNs = frame.ust * 1000;
    if (tally.lastMsc < 0 || frame.ust < tally.lastUst) {
        return (ustNs + frame.refreshNs / 2) / frame.refreshNs;
    }
    const long long stepNs = (frame.ust - tally.lastUst) * 1000;
    return tally.lastMsc + (stepNs + frame.refreshNs / 2) / frame.refreshNs;
}

}  // namespace

bool FrameLogTallyFrame(FrameLogTally& tally, FrameLogFrame* counted) {
    if (counted->msc == 0 && counted->refreshNs > 0 && counted->ust >= 0 &&
        counted->mode != FrameLogMode::Skip) {
        tally.numberedFromTimes = true;
        counted->msc = FrameLogNumberRefresh(tally, *counted);
    }
    if (counted->refreshNs > 0) {
        tally.refreshNs = counted->refreshNs;
    }
    const FrameLogFrame& frame = *counted;
    if (tally.frames++ == 0) {
        tally.firstOutUs = frame.outUs;
    }
    tally.lastOutUs = frame.outUs;
    bool disagreed = false;
    if (frame.mode == FrameLogMode::Skip) {
        ++tally.skipped;
    } else if (frame.msc >= 0) {
        if (tally.lastMsc < 0 || frame.msc < tally.lastMsc) {  // the first, or a new clock
            ++tally.onTime;
            tally.firstMsc = frame.msc;
            tally.firstUst = frame.ust;
        } else {
            long long step = 0;
            disagreed = FrameLogCheckedStep(tally, frame, &step);
            FrameLogCountStep(tally, step);
        }
        tally.lastMsc = frame.msc;
        tally.lastUst = frame.ust;
    } else {
        const long long stepUs = frame.outUs - tally.lastTimerOutUs;
        const long long pacedUs = tally.pacedNs / 1000;
        const bool first = tally.lastTimerOutUs == 0;
        FrameLogCountStep(tally, first || pacedUs <= 0 ? 1 : (stepUs + pacedUs / 2) / pacedUs);
        tally.lastTimerOutUs = frame.outUs;
    }
    return disagreed;
}

std::string FrameLogClosingText(const FrameLogTally& tally) {
    char rate[64] = "";
    // Refreshes counted from the times: the output's refresh, which a counter of the
    // compositor's own frames would give as the frame rate instead.
    if ((tally.countedFromTimes || tally.numberedFromTimes) && tally.refreshNs > 0) {
        std::snprintf(rate, sizeof rate, " at %.2f Hz reported", 1e9 / double(tally.refreshNs));
    } else if (tally.firstMsc >= 0 && tally.lastMsc > tally.firstMsc &&
               tally.lastUst > tally.firstUst) {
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
                  "%lld frame%s over %.2f s%s: %lld on the refresh after the one before "
                  "(%.2f %%), %lld late%s, %lld skipped",
                  tally.frames, tally.frames == 1 ? "" : "s",
                  double(tally.lastOutUs - tally.firstOutUs) / 1e6, rate, tally.onTime,
                  tally.frames ? 100.0 * double(tally.onTime) / double(tally.frames) : 0.0,
                  tally.late, late, tally.skipped);
    std::string text = line;
    if (tally.countedFromTimes) {
        text += "; refreshes counted from the presented times, not the display's frame counter";
    }
    if (!tally.caveat.empty()) {
        text += "; " + tally.caveat;
    }
    return text;
}

namespace {

// Makes the closing line ahead, for an end that cannot make it.
void FrameLogPrepareEnd() {
    FrameLogPreparedEnd& end = s_preparedEnd;
    const int next = end.whole.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    std::snprintf(end.line[next], sizeof end.line[next], "# %s\n",
                  FrameLogClosingText(s_frameLog->tally).c_str());
    end.whole.store(next, std::memory_order_release);
}

}  // namespace

void FrameLogNote(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(s_frameLog->note, sizeof s_frameLog->note, format, arguments);
    va_end(arguments);
    if (s_frameLog->open && s_frameLog->begun && !s_frameLog->closed) {
        char line[sizeof s_frameLog->note + 4];
        std::snprintf(line, sizeof line, "# %s", s_frameLog->note);
        FrameLogPutLine(line);
    }
}

void FrameLogStart() { FrameLogOpen(); }

void FrameLogWrite(const FrameLogFrame& given) {
    if (!FrameLogOpen()) {
        return;
    }
    if (!s_frameLog->begun) {
        FrameLogPutHeldNote();
    }
    FrameLogFrame frame = given;
    if (FrameLogTallyFrame(s_frameLog->tally, &frame)) {
        FrameLogNote(
            "refreshes counted from the presented times and the %.3f ms refresh: the "
            "display's frame counter stepped %lld where they stepped %.2f refreshes",
            double(frame.refreshNs) / 1e6, s_frameLog->tally.lastMscStep,
            s_frameLog->tally.lastTimedStep);
    }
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
    FrameLogPrepareEnd();
}

void FrameLogPacedTo(long long intervalNs) { s_frameLog->tally.pacedNs = intervalNs; }

void FrameLogCaveat(const char* text) { s_frameLog->tally.caveat = text ? text : ""; }

void FrameLogClose() {
    if (!s_frameLog->open || s_frameLog->closed || s_preparedEnd.taken.exchange(true)) {
        s_frameLog->closed = true;
        return;
    }
    if (!s_frameLog->begun) {
        FrameLogPutHeldNote();
    }
    s_frameLog->closed = true;
    const std::string line = "# " + FrameLogClosingText(s_frameLog->tally);
    FrameLogPutLine(line.c_str());
    if (s_frameLog->fd == STDOUT_FILENO) {
        PlatformErrorLine(line.c_str());
    } else if (s_frameLog->fd >= 0) {
        close(s_frameLog->fd);
    }
    s_frameLog->fd = -1;
    s_frameLog->open = false;
}

void FrameLogCloseAtOnce(const char* cause) {
    FrameLogPreparedEnd& end = s_preparedEnd;
    const int fd = s_frameLog->fd;
    const int whole = end.whole.load(std::memory_order_acquire);
    if (!s_frameLog->open || s_frameLog->closed || fd < 0 || whole < 0 ||
        end.taken.exchange(true)) {
        return;
    }
    // One write, so that a reader never sees the note without the closing line.
    char lines[sizeof end.line[0] + 240];
    size_t length = 0;
    const auto append = [&](const char* text) {
        for (; *text && length < sizeof lines - 1; ++text) lines[length++] = *text;
    };
    append("# ");
    append(cause);
    append("\n");
    append(end.line[whole]);
    ssize_t written = write(fd, lines, length);
    if (fd == STDOUT_FILENO) {
        PlatformErrorLine(end.line[whole]);
    }
    (void)written;
}
