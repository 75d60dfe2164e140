// SPDX-License-Identifier: MIT
// Frame half: the end of display_loss.h: write() and _exit() only, so that Xlib's I/O error handler
// and a watcher thread may call it.
#include "platform/frames/display_loss.h"

#include "platform/diagnostics.h"
#include "platform/frames/frame_log.h"
#include "platform/platform_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

struct DisplayLoss {
    bool prepared = false;
    pid_t owner = 0;  // the process that opened the display
};

// Lock-free and outside the record, as the finders of a loss may be threads; the record's reset
// withdraws it.
std::atomic<bool> s_lossEnding{false};

void WithdrawLossEnd(DisplayLoss&) { s_lossEnding.store(false); }

PlatformRecord<DisplayLoss> s_loss(PlatformResetOrder::Platform, WithdrawLossEnd);

}  // namespace

void DisplayLossPrepare() {
    if (s_loss->prepared) {
        return;
    }
    PlatformKeepStandardError();  // kept at start-up already, where the program started
    s_loss->owner = getpid();
    s_loss->prepared = true;
}

void DisplayLossClaim() {
    if (s_loss->prepared && getpid() != s_loss->owner) {
        _exit(1);
    }
    if (s_lossEnding.exchange(true)) {
        for (;;) {
            pause();  // the other finder is writing its line and ending the process
        }
    }
}

void DisplayLossEnd(const char* line) {
    constexpr char kOwn[] = "brisvane: ";
    FrameLogCloseAtOnce(std::strncmp(line, kOwn, sizeof kOwn - 1) == 0 ? line + sizeof kOwn - 1
                                                                       : line);
    PlatformErrorLine(line);
    _exit(1);
}
