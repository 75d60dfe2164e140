// SPDX-License-Identifier: MIT
// What the process settles before anything else runs: standard descriptors that are sure to
// be open, and the signals that ask the program to end turned into one quit request, which
// the message queue delivers as WM_CLOSE and long loads check between rows. POSIX only.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/platform_shared.h"
#include "platform/platform_state.h"

namespace {

std::atomic<bool> s_quitRequested{false};  // set from a signal handler, hence lock-free

void OnQuitSignal(int) { s_quitRequested.store(true, std::memory_order_relaxed); }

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
    // Installed before the display library starts, which then leaves them alone; a closed
    // terminal (SIGHUP) ends the program as an interrupt or a polite kill does.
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

void PlatformRequestQuit() { s_quitRequested.store(true, std::memory_order_relaxed); }

bool PlatformQuitRequested() { return s_quitRequested.load(std::memory_order_relaxed); }

namespace {

// The request itself stays outside the record, as a signal handler sets it; the record's reset
// withdraws it.
struct QuitRecord {};
void WithdrawQuitRequest(QuitRecord&) { s_quitRequested.store(false, std::memory_order_relaxed); }
PlatformRecord<QuitRecord> s_quit(PlatformResetOrder::Platform, WithdrawQuitRequest);

}  // namespace
