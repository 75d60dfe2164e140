// SPDX-License-Identifier: MIT
// What the process settles before anything else runs: standard descriptors that are sure to
// be open, and the signals that ask the program to end turned into one quit request, which
// the message queue delivers as WM_CLOSE and long loads check between rows. POSIX only.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/diagnostics.h"
#include "platform/frames/frame_log.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"

namespace {

std::atomic<bool> s_quitRequested{false};  // set from a signal handler, hence lock-free
std::atomic<bool> s_endAtOnce{false};      // a box is up (PlatformEndAtOnceOnQuit)
pid_t s_processId = 0;                     // this process, not a forked copy of it
char s_childrenPath[64] = "";              // /proc's list of the main thread's children

// Ends every child process of the main thread (the box's helper): the kernel lists them in
// /proc. open, read and kill only.
void EndChildren() {
    const int list = open(s_childrenPath, O_RDONLY | O_CLOEXEC);
    if (list < 0) return;
    char text[512];
    const ssize_t length = read(list, text, sizeof text - 1);
    close(list);
    pid_t child = 0;
    for (ssize_t i = 0; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            child = child * 10 + (text[i] - '0');
        } else {
            if (child > 0) kill(child, SIGTERM);
            child = 0;
        }
    }
}

void OnQuitSignal(int number) {
    s_quitRequested.store(true, std::memory_order_relaxed);
    if (!s_endAtOnce.load(std::memory_order_relaxed)) return;
    if (getpid() != s_processId) _exit(1);  // the box's forked copy: its parent ends too
    EndChildren();
    FrameLogCloseAtOnce(number == SIGINT   ? "ended by SIGINT while a message box was up"
                        : number == SIGHUP ? "ended by SIGHUP while a message box was up"
                                           : "ended by SIGTERM while a message box was up");
    _exit(1);
}

}  // namespace

void PlatformStartProcess() {
    // A descriptor among 0-2 left closed by the caller (`2>&-`) would be the next thing opened,
    // such as the X connection, and report lines would be written into it.
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != standard) {  // a lower one was closed and got it
                dup2(opened, standard);
                close(opened);
            }
        }
    }
    PlatformKeepStandardError();
    // Installed before the display library starts, which then leaves them alone; a closed
    // terminal (SIGHUP) ends the program as an interrupt or a polite kill does.
    s_processId = getpid();
    std::snprintf(s_childrenPath, sizeof s_childrenPath, "/proc/self/task/%d/children",
                  int(s_processId));
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    // With no session bus, libdbus (reached through SDL) would autolaunch one, and that
    // daemon would outlive the program. An address that cannot be used stops the autolaunch;
    // the X screen saver is still held off by X11's own request.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    // A pipe whose reader went away (the frame log's, a closed standard output) fails the
    // write with EPIPE instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
}

bool PlatformEnoughDescriptors() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kDescriptorsNeeded) {
        return true;
    }
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kDescriptorsNeeded) {
        limit.rlim_cur = kDescriptorsNeeded;
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
    }
    const std::string allowed = std::to_string(limit.rlim_cur);
    PlatformReport(ReportTopic::Display,
                   "only " + allowed + " file descriptors may be open (ulimit -n " + allowed +
                       "); brisvane needs " + std::to_string(kDescriptorsNeeded));
    return false;
}

void PlatformRequestQuit() { s_quitRequested.store(true, std::memory_order_relaxed); }

bool PlatformQuitRequested() { return s_quitRequested.load(std::memory_order_relaxed); }

void PlatformEndAtOnceOnQuit(bool atOnce) { s_endAtOnce.store(atOnce, std::memory_order_relaxed); }

namespace {

// The request itself stays outside the record, as a signal handler sets it; the record's reset
// withdraws it.
struct QuitRecord {};
void WithdrawQuitRequest(QuitRecord&) { s_quitRequested.store(false, std::memory_order_relaxed); }
PlatformRecord<QuitRecord> s_quit(PlatformResetOrder::Platform, WithdrawQuitRequest);

}  // namespace
